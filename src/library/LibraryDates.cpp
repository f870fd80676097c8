/*
 * Formats stored times for the views: ages as named relative phrases and lengths as clock-style
 * durations.
 */
#include "library/LibraryDates.h"

#include <QTimeZone>

#include <cmath>

namespace LibraryDates {

namespace {

QString unitsAgo(qint64 count, const char *unit)
{
    // The "s" is left off only for a count of 1, so (3, "day") gives "3 days ago".
    return QStringLiteral("%1 %2%3 ago").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
}

}  // namespace

// Under an hour counts seconds; beyond that, local calendar days decide, so 23:30 to 01:30 the
// next day gives "yesterday", not "2 hours ago".
QString relative(const QDateTime &when, const QDateTime &now)
{
    const qint64 seconds = when.secsTo(now);
    if (seconds < 0)
        return QStringLiteral("in the future");
    if (seconds < 60)
        return QStringLiteral("now");
    if (seconds < 3600)
        return unitsAgo(seconds / 60, "minute");
    const QDate day = when.toLocalTime().date();
    const qint64 days = day.daysTo(now.toLocalTime().date());
    if (days == 0)
        return unitsAgo(seconds / 3600, "hour");
    if (days == 1)
        return QStringLiteral("yesterday");
    if (days < 7)
        return unitsAgo(days, "day");
    if (days < 14)
        return QStringLiteral("last week");
    // For example, 20 days gives "2 weeks ago", 100 days "3 months ago" and 800 days "2 years
    // ago".
    if (days < 31)
        return unitsAgo(days / 7, "week");
    if (days < 62)
        return QStringLiteral("last month");
    if (days < 365)
        return unitsAgo(days / 30, "month");
    if (days < 730)
        return QStringLiteral("last year");
    return unitsAgo(days / 365, "year");
}

QString clock(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("0:00");
    // Negative values clamp to zero and fractions are cut off: 3723.9 gives "1:02:03" and 65 gives
    // "1:05".
    const qint64 total = qint64(std::max(0.0, seconds));
    const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace LibraryDates
