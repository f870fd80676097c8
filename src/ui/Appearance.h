#pragma once

#include <QObject>
#include <QPalette>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickWindow;

// Light or dark for the whole application, and the one palette that goes with it.
// The desktop's wish decides (the portal's colour scheme, followed live); when it
// has none, the platform theme's palette seen at start does. The palette is the
// application's, so every control, popup, menu and dialog of every window has it.
class Appearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    enum class Wish { none, dark, light };
    Q_ENUM(Wish)

    // `platformDark`: what the platform theme's palette looks like.
    explicit Appearance(bool platformDark, QObject *parent = nullptr);

    // The instance every window follows; it reads the platform palette on first use.
    static Appearance &shared();
    static Appearance *create(QQmlEngine *, QJSEngine *);

    bool dark() const { return m_dark; }
    void setWish(Wish wish);
    Wish wish() const { return m_wish; }

    // The complete palette of a scheme (every role and group set).
    static QPalette palette(bool dark);
    // Whether a palette is a dark one: its window darker than its text.
    static bool isDark(const QPalette &palette);

    // Gives a window this appearance's palette now and after every change. Qt Quick's
    // controls take their palette from the window; the style's own would stay light.
    void paint(QQuickWindow *window);

signals:
    void darkChanged();

private:
    void update();

    bool m_platformDark;
    Wish m_wish = Wish::none;
    bool m_dark;
    // The shared one sets the application's palette; others only answer.
    bool m_global = false;
};
