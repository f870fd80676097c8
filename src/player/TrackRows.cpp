/*
 * Flattens the subtitle and audio lists of a PlayerTracks into menu rows, rebuilt with a full
 * model reset whenever the track lists change. A selection change only re-reports the chosen role
 * over all rows. Whether a row is ticked is computed on each read, by comparing the row's track
 * index with the current choice. Choosing a row forwards its index to PlayerTracks.
 */
#include "player/TrackRows.h"

#include "player/PlayerTracks.h"

TrackRows::TrackRows(PlayerTracks &tracks, bool subtitles, bool audio)
    : QAbstractListModel(&tracks), m_tracks(tracks), m_subtitles(subtitles), m_audio(audio)
{
    connect(&tracks, &PlayerTracks::tracksChanged, this, &TrackRows::rebuild);
    connect(&tracks, &PlayerTracks::selectionChanged, this, &TrackRows::selectionChanged);
    rebuild();
}

void TrackRows::rebuild()
{
    QList<Row> rows;
    const QStringList subtitles = m_subtitles ? m_tracks.subtitleTracks() : QStringList();
    // One audio track is no choice.
    const QStringList audio = m_audio && m_tracks.audioTracks().size() > 1 ? m_tracks.audioTracks() : QStringList();
    // Headings appear only when both parts have rows. Three subtitles and two audio tracks give
    // Subtitles, Off, three rows, Audio and two rows: eight rows in all.
    const bool headed = !subtitles.isEmpty() && !audio.isEmpty();
    if (headed)
        rows.append({Kind::heading, -1, QStringLiteral("Subtitles")});
    if (!subtitles.isEmpty())
        rows.append({Kind::subtitle, -1, QStringLiteral("Off")});
    for (int i = 0; i < subtitles.size(); ++i)
        rows.append({Kind::subtitle, i, subtitles.at(i)});
    if (headed)
        rows.append({Kind::heading, -1, QStringLiteral("Audio")});
    for (int i = 0; i < audio.size(); ++i)
        rows.append({Kind::audio, i, audio.at(i)});
    // The rows are built before the reset, so the reset covers only the swap.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void TrackRows::selectionChanged()
{
    // With no rows there is no valid index range to report.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ChosenRole});
}

bool TrackRows::chosen(const Row &row) const
{
    if (row.kind == Kind::heading)
        return false;
    return row.track == (row.kind == Kind::audio ? m_tracks.audioTrack() : m_tracks.subtitleTrack());
}

void TrackRows::choose(int row)
{
    // Out-of-range rows are ignored; heading rows match neither branch below.
    if (row < 0 || row >= m_rows.size())
        return;
    const Row &chosen = m_rows.at(row);
    if (chosen.kind == Kind::audio)
        m_tracks.chooseAudio(chosen.track);
    else if (chosen.kind == Kind::subtitle)
        m_tracks.chooseSubtitle(chosen.track);
}

int TrackRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TrackRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case HeadingRole:
        return row.kind == Kind::heading;
    case LabelRole:
        return row.label;
    case ChosenRole:
        return chosen(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackRows::roleNames() const
{
    return {{HeadingRole, "heading"}, {LabelRole, "label"}, {ChosenRole, "chosen"}};
}
