#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class ConverterModel;
class DesktopNotifications;

// Tells the user through a desktop notification when the converter's queue ends
// while its window is not in front (hidden, minimised or without the focus): how
// many files converted and failed, with an action that shows the last output in the
// file manager, or the converter window when nothing converted.
class ConversionNotices : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<bool()> windowInFront;
        std::function<void(const QString &path)> showFile;
        std::function<void()> showConverter;
    };

    ConversionNotices(const ConverterModel &model, DesktopNotifications &notifications, Hooks hooks,
                      QObject *parent = nullptr);

    struct Text
    {
        QString title, body, action;
        friend bool operator==(const Text &, const Text &) = default;
    };
    // What the notification says for the outputs and the names of the failed files.
    static Text text(const QStringList &outputs, const QStringList &failed);

private:
    void itemChanged(const QUuid &id);
    void schedule();
    void queueChanged();
    void act(const QString &key);

    const ConverterModel &m_model;
    DesktopNotifications &m_notifications;
    Hooks m_hooks;
    bool m_busy = false;
    bool m_scheduled = false;
    QStringList m_outputs;  // of this run of the queue
    QStringList m_failed;  // the failed files' names
    QString m_shownOutput;  // what the notification's action shows; empty: the window
};
