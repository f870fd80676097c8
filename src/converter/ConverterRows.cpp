/*
 * Presents ConverterModel's items to a view as list rows with named roles, and works out how long
 * the queue has left. The model's signals drive it: itemsChanged resets every row, while
 * itemChanged either sends a progress-only change through m_pacer, which delivers updates at
 * progressInterval, or updates the whole row at once. m_seen holds each row's last state and
 * probed flag, so the two cases can be told apart. m_pace keeps, per row, when it began running
 * and how long it took, measured on the clock, which can be passed in. These times feed
 * updateTimeLeft.
 */
#include "converter/ConverterRows.h"

#include "converter/ConverterViewText.h"
#include "converter/FileIconProvider.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

using State = ConverterModel::Status::State;

// The timer is shared, so every copy of the clock reads the same start. It returns seconds since
// the clock was made.
ConverterRows::Clock steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return double(timer->nsecsElapsed()) / 1e9; };
}

}  // namespace

ConverterRows::ConverterRows(ConverterModel &model, Clock clock, QObject *parent)
    : QAbstractListModel(parent), m_model(model), m_clock(clock ? std::move(clock) : steadyClock()),
      m_pacer(progressInterval, m_clock, [this](const QList<QUuid> &ids) { progressDelivered(ids); })
{
    connect(&model, &ConverterModel::itemsChanged, this, &ConverterRows::reset);
    connect(&model, &ConverterModel::itemChanged, this, &ConverterRows::itemChanged);
    connect(&model, &ConverterModel::estimatesChanged, this, &ConverterRows::estimatesChanged);
    connect(&model, &ConverterModel::choiceChanged, this, &ConverterRows::estimatesChanged);
    // Records the current states, so the first itemChanged for each row can tell progress from a
    // state change.
    rememberStates();
    updateTimeLeft();
}

void ConverterRows::rememberStates()
{
    QHash<QUuid, Seen> seen;
    for (const ConverterModel::Item &item : m_model.items())
        seen.insert(item.id, {item.status.state, item.probed});
    m_seen = std::move(seen);
}

int ConverterRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_model.items().size());
}

QHash<int, QByteArray> ConverterRows::roleNames() const
{
    return {{IdRole, "itemId"},     {NameRole, "name"},       {PathRole, "path"},
            {SymbolRole, "symbol"}, {FileIconRole, "fileIcon"}, {StateRole, "rowState"},  {ProgressRole, "progress"},
            {StatusRole, "status"}, {DetailsRole, "details"}, {OutputRole, "output"}};
}

ConverterRows::RowState ConverterRows::stateOf(const ConverterModel::Item &item)
{
    switch (item.status.state) {
    case State::waiting:
        return RowState::Waiting;
    case State::running:
        return RowState::Running;
    case State::done:
        return RowState::Done;
    case State::failed:
        return RowState::Failed;
    case State::cancelled:
        return RowState::Cancelled;
    }
    // Reached only with a state value outside the enum.
    return RowState::Waiting;
}

QString ConverterRows::statusLine(const ConverterModel::Item &item) const
{
    switch (item.status.state) {
    case State::waiting: {
        const auto target = m_model.target(item.kind);
        const bool sized = item.kind == ConvertKind::video || item.kind == ConvertKind::audio;
        // Size estimates apply only to video and audio rows that have a chosen target.
        const auto estimate = target && sized ? m_model.estimate(item, *target) : std::nullopt;
        const bool estimating = target && sized && m_model.isEstimating(item, *target);
        return ConverterViewText::waitingLine(item.size, target ? target->title : QString(), sized, estimate,
                                              estimating);
    }
    case State::running:
        // Zero progress reads "Converting…" rather than "0%".
        return item.status.progress > 0 ? ConverterViewText::percent(item.status.progress)
                                        : QStringLiteral("Converting…");
    case State::done:
        return QStringLiteral("Saved as ") + QFileInfo(item.status.output).fileName();
    case State::failed:
        return ConverterViewText::failureLine(item.status.message);
    case State::cancelled:
        return QStringLiteral("Stopped");
    }
    return {};
}

QString ConverterRows::details(const QUuid &id) const
{
    const auto item = m_model.item(id);
    // Details exist only for failed rows.
    if (!item || item->status.state != State::failed)
        return {};
    return item->status.details;
}

QVariant ConverterRows::data(const QModelIndex &index, int role) const
{
    // Rows past the model's end give nothing.
    if (!index.isValid() || index.row() >= m_model.items().size())
        return {};
    const ConverterModel::Item &item = m_model.items().at(index.row());
    switch (role) {
    case IdRole:
        return item.id.toString(QUuid::WithoutBraces);
    case NameRole:
        return QFileInfo(item.path).fileName();
    case PathRole:
        return item.path;
    case SymbolRole:
        return item.kind.symbol();
    case FileIconRole:
        return FileIconProvider::source(item.path);
    case StateRole:
        return QVariant::fromValue(int(stateOf(item)));
    case ProgressRole:
        return item.status.progress;
    case StatusRole:
        return statusLine(item);
    case DetailsRole:
        return item.status.state == State::failed ? item.status.details : QString();
    case OutputRole:
        return item.status.output;
    default:
        return {};
    }
}

int ConverterRows::rowOf(const QUuid &id) const
{
    const QList<ConverterModel::Item> &items = m_model.items();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).id == id)
            return i;
    }
    return -1;
}

void ConverterRows::reset()
{
    beginResetModel();
    // Rows gone take their pace with them.
    QHash<QUuid, Pace> kept;
    // Pace is kept only for rows still present.
    for (const ConverterModel::Item &item : m_model.items()) {
        if (m_pace.contains(item.id))
            kept.insert(item.id, m_pace.value(item.id));
    }
    m_pace = std::move(kept);
    rememberStates();
    endResetModel();
    emit countChanged();
    updateTimeLeft();
}

void ConverterRows::itemChanged(const QUuid &id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    const ConverterModel::Item &item = m_model.items().at(row);
    const Seen now {item.status.state, item.probed};
    const auto seen = m_seen.constFind(id);
    // The state and probed flag are unchanged, so only the progress moved. The row waits for the
    // pacer's next delivery rather than redrawing now.
    if (seen != m_seen.cend() && *seen == now) {
        // Only the progress moved.
        if (item.status.state == State::running && m_pace.value(id).began < 0)
            m_pace[id].began = m_clock();
        m_pacer.changed(id);
        return;
    }
    m_seen.insert(id, now);
    // A pending progress update is dropped because the full row update below covers it.
    m_pacer.drop(id);
    Pace &pace = m_pace[id];
    const double time = m_clock();
    if (item.status.state == State::running && pace.began < 0)
        pace.began = time;
    else if (item.status.state == State::waiting)
        pace = {};
    else if (item.status.finished() && pace.began >= 0 && pace.took == 0)
        pace.took = std::max(time - pace.began, 1e-3);
    emit dataChanged(index(row), index(row));
    updateTimeLeft();
    emit rowChanged();
}

void ConverterRows::progressDelivered(const QList<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        if (const int row = rowOf(id); row >= 0)
            emit dataChanged(index(row), index(row), {ProgressRole, StatusRole});
    }
    updateTimeLeft();
}

void ConverterRows::estimatesChanged()
{
    // Estimates only change the status text of the rows.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {StatusRole});
}

void ConverterRows::updateTimeLeft()
{
    using Row = ConverterViewText::RowPace;
    QList<Row> rows;
    bool running = false;
    const double now = m_clock();
    for (const ConverterModel::Item &item : m_model.items()) {
        const auto pace = m_pace.value(item.id);
        switch (item.status.state) {
        case State::waiting:
            rows << Row {Row::State::waiting, 0, 0};
            break;
        case State::running:
            running = true;
            // A running row gives its progress and the seconds since it began, or 0 if no start
            // was recorded.
            rows << Row {Row::State::running, item.status.progress, pace.began < 0 ? 0 : now - pace.began};
            break;
        case State::done:
            // Only real conversions tell how long a row takes.
            rows << Row {Row::State::finished, 1, pace.took};
            break;
        case State::failed:
        case State::cancelled:
            break;
        }
    }
    // A time is only worth showing while the queue is converting.
    const auto seconds = running ? ConverterViewText::queueSecondsLeft(rows, ConverterModel::maxRunning) : std::nullopt;
    const QString text = seconds ? ConverterViewText::timeLeft(*seconds) : QString();
    // timeLeftChanged is emitted only when the text changes.
    if (text == m_timeLeft)
        return;
    m_timeLeft = text;
    emit timeLeftChanged();
}
