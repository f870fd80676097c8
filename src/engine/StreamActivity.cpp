/*
 * Counts the open requests per folder and the steady-clock time the last one ended, all under one
 * mutex shared by the server thread and any asker. A Mark calls begin() when made and end() when
 * destroyed or overwritten. A moved-from Mark holds no activity and ends nothing, so each begin()
 * gets one end().
 */
#include "engine/StreamActivity.h"

#include <chrono>
#include <limits>
#include <utility>

namespace {

qint64 nowMs()
{
    using namespace std::chrono;
    // The steady clock ignores wall-clock changes; only differences between these values mean
    // anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

StreamActivity::Mark::Mark(StreamActivity &activity, const QByteArray &folder)
    : m_activity(&activity), m_folder(folder)
{
    m_activity->begin(m_folder);
}

StreamActivity::Mark::Mark(Mark &&other) noexcept
    : m_activity(std::exchange(other.m_activity, nullptr)), m_folder(std::move(other.m_folder))
{}

StreamActivity::Mark &StreamActivity::Mark::operator=(Mark &&other) noexcept
{
    if (this != &other) {
        if (m_activity)
            m_activity->end(m_folder);
        m_activity = std::exchange(other.m_activity, nullptr);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

StreamActivity::Mark::~Mark()
{
    if (m_activity)
        m_activity->end(m_folder);
}

void StreamActivity::begin(const QByteArray &folder)
{
    std::lock_guard guard(m_lock);
    ++m_folders[folder].open;
}

void StreamActivity::end(const QByteArray &folder)
{
    std::lock_guard guard(m_lock);
    State &state = m_folders[folder];
    // The count never drops below 0, and an end() for an unseen folder creates its entry.
    state.open = std::max(state.open - 1, 0);
    state.lastEnded = nowMs();
}

qint64 StreamActivity::quietMs(const QByteArray &folder) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_folders.constFind(folder);
    if (it == m_folders.cend())
        return std::numeric_limits<qint64>::max();
    return it->open > 0 ? 0 : std::max<qint64>(nowMs() - it->lastEnded, 0);
}
