#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class Preferences;

// What the Open Media panel offers: its type filters and the folder it starts in.
// An instance lives with one panel and remembers the folder of what was chosen.
class OpenMediaPanel : public QObject
{
    Q_OBJECT
    // The panel's QML file has this class's name; QML knows it by its role.
    QML_NAMED_ELEMENT(OpenMediaChoices)
    QML_UNCREATABLE("made with its panel")
    Q_PROPERTY(QStringList filters READ nameFilters CONSTANT)

public:
    explicit OpenMediaPanel(Preferences &preferences, QObject *parent = nullptr)
        : QObject(parent), m_preferences(preferences)
    {}

    // "Media (…)" first, then one filter per kind ("Videos", "Music", "Pictures"),
    // each pattern list sorted, so the panel reads the same on every launch. Nothing
    // else: a file of another kind would open nothing.
    static QStringList filters();
    QStringList nameFilters() const { return filters(); }

    // The folder of the last file opened through the panel while it still exists,
    // else the user's Videos folder, else home.
    static QUrl startFolder(const Preferences &preferences);

    // Remembers `file`'s folder for the next panel.
    static void remember(Preferences &preferences, const QUrl &file);

public slots:
    void chosen(const QUrl &file) { remember(m_preferences, file); }

private:
    Preferences &m_preferences;
};
