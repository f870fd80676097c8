#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// Stored dates are seconds since 2001-01-01 00:00:00 UTC, the form the suite's own
// files hold, so records written by either program read the same in both.
namespace LibraryDates {

inline constexpr qint64 referenceMSecs = 978307200000;  // 2001-01-01 in ms since 1970

inline double toStored(const QDateTime &when)
{
    return double(when.toMSecsSinceEpoch() - referenceMSecs) / 1000.0;
}

inline QDateTime fromStored(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(referenceMSecs + qint64(seconds * 1000.0), Qt::UTC);
}

// "yesterday", "last week", "2 hours ago": the named, wide, relative form.
QString relative(const QDateTime &when, const QDateTime &now = QDateTime::currentDateTimeUtc());

// "0:42", "12:05", "1:02:03"; "0:00" for a time that is not finite.
QString clock(double seconds);

}  // namespace LibraryDates
