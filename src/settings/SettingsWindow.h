#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <memory>

class QQuickWindow;

// The Settings window: one at a time, 600 × 640, a tab each for servers, the
// player and updates. Each feature brings its tab's section (a QML file and the
// objects it needs), handed in by the wiring code; a tab without one shows its
// section's header.
class SettingsWindow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsWindow::show")
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)

public:
    enum class Tab { Servers, Player, Updates };
    Q_ENUM(Tab)

    // Shows the window, made on first use, at `tab`, or else at the tab last shown
    // (in this run or an earlier one; Servers at first); brings it forward when open.
    static void show(std::optional<Tab> tab = std::nullopt);
    // The open window, or null.
    static SettingsWindow *current();
    static void setSection(Tab tab, const QUrl &qml, const QVariantMap &properties);

    ~SettingsWindow() override;

    QQuickWindow *window() const { return m_window.get(); }
    int tab() const { return int(m_tab); }
    void setTab(int tab);

    Q_INVOKABLE QString header(int tab) const;
    Q_INVOKABLE QString label(int tab) const;
    Q_INVOKABLE QString symbol(int tab) const;
    Q_INVOKABLE bool hasSection(int tab) const;
    Q_INVOKABLE QUrl sectionSource(int tab) const;
    Q_INVOKABLE QVariantMap sectionProperties(int tab) const;

signals:
    void tabChanged();

private:
    SettingsWindow();
    void closed();

    std::unique_ptr<QQuickWindow> m_window;
    Tab m_tab = Tab::Servers;
};
