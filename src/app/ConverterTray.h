#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QQmlEngine;

// The tray icon (a StatusNotifierItem, through the platform's tray) shown while the
// converter's queue runs and no window is open, so the work can be found and
// stopped: its tooltip says how far it is, its menu offers "Show Converter" and
// "Stop All". Without a tray host on the desktop it stays hidden.
class ConverterTray : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY tooltipChanged)

public:
    struct Hooks
    {
        std::function<void()> showConverter;
        std::function<void()> stopAll;
    };

    ConverterTray(QQmlEngine &engine, Hooks hooks, QObject *parent = nullptr);
    ~ConverterTray() override;

    // Shows the icon with `tooltip`, or hides it (an empty tooltip).
    void show(const QString &tooltip);
    void hide() { show({}); }

    bool shown() const { return !m_tooltip.isEmpty(); }
    QString tooltip() const { return m_tooltip; }
    // Whether the platform found a tray host to show the icon in.
    bool available() const;

    // "Converting 3 files — 40 %".
    static QString text(int files, double fraction);

    Q_INVOKABLE void showConverter();
    Q_INVOKABLE void stopAll();

signals:
    void shownChanged();
    void tooltipChanged();

private:
    Hooks m_hooks;
    QString m_tooltip;
    std::unique_ptr<QObject> m_icon;  // the QML tray icon
};
