#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class PlayerTracks;

// The rows of one tracks menu, in order: the subtitle tracks (Off first) and the
// audio tracks of the item, under their headings when the menu shows both, each
// row ticked while its track plays.
class TrackRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player's tracks")

public:
    enum Role { HeadingRole = Qt::UserRole + 1, LabelRole, ChosenRole };

    // The rows of `tracks`' subtitle part, audio part, or both.
    TrackRows(PlayerTracks &tracks, bool subtitles, bool audio);

    // Plays the row's track; headings do nothing.
    Q_INVOKABLE void choose(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    enum class Kind { heading, subtitle, audio };
    struct Row
    {
        Kind kind;
        int track;  // -1: Off, or a heading
        QString label;
    };
    bool chosen(const Row &row) const;
    void rebuild();
    void selectionChanged();

    PlayerTracks &m_tracks;
    const bool m_subtitles;
    const bool m_audio;
    QList<Row> m_rows;
};
