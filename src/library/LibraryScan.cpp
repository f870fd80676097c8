/*
 * Lists library folders and finds recent videos with POSIX directory calls, and turns the entries
 * into library items. listFolder reads one folder's direct entries once. It keeps folders and
 * files whose media kind is known, and sorts each group with sortByName. newestVideos walks two
 * levels down under one shared entry budget and cancel flag, then orders what it found by
 * modification time. Both use DirHandle, so the directory stream is closed on every return. Both
 * use isDirectory or d_type and kindOf, so a stat is made only where the listing cannot answer.
 */
#include "library/LibraryScan.h"

#include "engine/PlaybackTranscoder.h"
#include "media/MediaFile.h"

#include <QCollator>
#include <QFile>
#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace LibraryScan {

namespace {

// Deleter for DirHandle: closedir runs when the handle leaves scope, so each early return in the
// scans still closes its stream.
struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Named like a video, but is it one? Text and empty files are the usual impostors.
bool looksPlayable(const QString &path)
{
    // Built once and reused by every call; MatchContent lets the file's first bytes decide, not
    // only its name.
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // Only a type inheriting text/plain or the zero-size type is refused; any other type passes,
    // including a generic binary one.
    return !type.inherits(QStringLiteral("text/plain")) && type.name() != QLatin1String("application/x-zerosize");
}

QCollator fileManagerCollator()
{
    // The C locale collates by code point, which knows neither numbers nor case.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // A new collator is built from the current default locale on each call, so a locale change
    // applies to the next sort.
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The entry's type from the scan itself where it can; a link or an unknown type
// costs one stat (which follows the link).
bool isDirectory(int dirFd, const dirent *entry, struct stat *info, bool *statted)
{
    *statted = false;
    // d_type comes from readdir itself, so DT_DIR answers with no system call.
    if (entry->d_type == DT_DIR)
        return true;
    // Any other known type, such as a regular file, is not a folder; only a link or an unknown
    // type is worth a stat.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    *statted = fstatat(dirFd, entry->d_name, info, 0) == 0;
    // fstatat with flags 0 follows a link, so a link to a folder counts as a folder here. info is
    // filled only when *statted is true, and listFolder then reuses it for the size.
    return *statted && S_ISDIR(info->st_mode);
}

// The cheap extension lookup comes first, and MediaFile::kind is asked only when the extension
// gives no answer; nullopt means the entry is left out.
std::optional<PlayerMediaKind> kindOf(const QString &folder, const QString &name)
{
    const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + name);
    if (const auto known = MediaFile::kindByExtension(url))
        return known;
    return MediaFile::kind(url);
}

}  // namespace

// Each name's collation key is computed once instead of on every comparison. The items are moved
// into the pairs and back, so items holds moved-from values only until the clear.
void sortByName(QList<Item> &items)
{
    const QCollator collator = fileManagerCollator();
    std::vector<std::pair<QCollatorSortKey, Item>> keyed;
    keyed.reserve(size_t(items.size()));
    for (Item &item : items)
        keyed.emplace_back(collator.sortKey(item.name), std::move(item));
    // Stable, so items whose keys compare equal keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    items.clear();
    for (auto &pair : keyed)
        items.append(std::move(pair.second));
}

// When the folder cannot be opened, there are no items and the error is built from errno's text,
// such as "This folder couldn't be opened. Permission denied." On success the error is nullopt.
Listing listFolder(const QString &folder, const QString &relative)
{
    const QByteArray encoded = QFile::encodeName(folder);
    DirHandle dir {opendir(encoded.constData())};
    if (!dir)
        return {{},
                QStringLiteral("This folder couldn't be opened. ") + QString::fromLocal8Bit(std::strerror(errno))
                    + QLatin1Char('.')};
    const int fd = dirfd(dir.get());
    QList<Item> folders, files;
    errno = 0;
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;  // hidden, and "." and ".."
        const QString name = QFile::decodeName(entry->d_name);
        // An empty relative means the source folder itself is listed: relative "Shows/S1" and name
        // "E1.mkv" give "Shows/S1/E1.mkv", while an empty relative gives "E1.mkv".
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + name);
        struct stat info
        {};
        bool statted = false;
        if (isDirectory(fd, entry, &info, &statted)) {
            // Folders carry no kind, size 0 and no conversion flag, whatever is inside them.
            folders.append(Item {name, path, true, std::nullopt, 0, url, false});
            continue;
        }
        const auto kind = kindOf(folder, name);
        // A file whose kind can't be found is dropped, not listed as unknown.
        if (!kind)
            continue;
        // A stat is still needed only when isDirectory answered from d_type alone; if the stat
        // fails, the size stays 0.
        if (!statted)
            statted = fstatat(fd, entry->d_name, &info, 0) == 0;
        const qint64 size = statted ? qint64(info.st_size) : 0;
        files.append(Item {name, path, false, kind, size, url, PlaybackTranscoder::needsConversion(name)});
    }
    // Each group is sorted on its own and then joined, so every folder comes before every file
    // whatever their names.
    sortByName(folders);
    sortByName(files);
    return {folders + files, std::nullopt};
}

// seen counts every non-hidden entry read at both levels, folders included, and is checked before
// counting. With maxEntries 3000, the 3001st entry stops the walk.
QList<Video> newestVideos(const QString &folder, int limit, int maxEntries, const std::atomic_bool *cancelled)
{
    struct Found
    {
        QString path;
        qint64 modified;  // ns since 1970; the distant past when unreadable
    };
    std::vector<Found> found;
    int seen = 0;
    // Depth first, as a file-manager enumerator walks: children (level 1) and their
    // children (level 2); nothing deeper is even read.
    const auto scan = [&](auto &&self, const QString &dirPath, int level) -> void {
        // A folder that can't be opened is skipped silently, and the walk goes on with its
        // siblings.
        DirHandle dir {opendir(QFile::encodeName(dirPath).constData())};
        if (!dir)
            return;
        const int fd = dirfd(dir.get());
        while (const dirent *entry = readdir(dir.get())) {
            if (entry->d_name[0] == '.')
                continue;
            // The return ends only this level's loop. The parent's loop meets the same condition
            // on its next entry, so the whole walk unwinds.
            if (seen >= maxEntries || (cancelled && cancelled->load(std::memory_order_relaxed)))
                return;
            ++seen;
            const QString name = QFile::decodeName(entry->d_name);
            const QString path = dirPath + QLatin1Char('/') + name;
            // Unlike listFolder, a DT_LNK entry is never a folder here, and an unknown type is
            // checked with AT_SYMLINK_NOFOLLOW, so links are never descended.
            if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && [&] {
                    struct stat info
                    {};
                    return fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
                }())) {
                // Level 1 recurses into level 2; a folder at level 2 is counted but never opened.
                if (level < 2)
                    self(self, path, level + 1);
                continue;
            }
            // The optional is compared with the enum: nullopt or any kind other than video is
            // skipped.
            if (kindOf(dirPath, name) != PlayerMediaKind::video)
                continue;
            struct stat info
            {};
            // The lowest qint64 marks an unreadable time; under the descending sort these entries
            // come last.
            qint64 modified = std::numeric_limits<qint64>::min();
            // This stat follows links, so a link to a video takes its target's time.
            if (fstatat(fd, entry->d_name, &info, 0) == 0) {
                if (S_ISDIR(info.st_mode))
                    continue;  // a link to a folder named like a video
                // Seconds and nanoseconds are folded into one count: 1,700,000,000 s and 5 ns give
                // 1,700,000,000,000,000,005.
                modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            }
            found.push_back({path, modified});
        }
    };
    scan(scan, folder, 1);
    // Newest first, and stable: videos with equal times keep the order the walk met them.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.modified > b.modified; });
    QList<Video> result;
    for (const Found &f : found) {
        // Only the first `limit` videos become results, so the content check in looksPlayable runs
        // at most `limit` times. A limit of 0 or less gives an empty list.
        if (result.size() >= limit)
            break;
        QDateTime modified;
        if (f.modified != std::numeric_limits<qint64>::min())
            modified = QDateTime::fromMSecsSinceEpoch(f.modified / 1000000, Qt::UTC);
        result.append(Video {QUrl::fromLocalFile(f.path), modified, looksPlayable(f.path)});
    }
    return result;
}

QSet<QString> existing(const QStringList &paths)
{
    QSet<QString> result;
    for (const QString &path : paths) {
        struct stat info
        {};
        // stat follows links, so a dangling link is reported as missing, and so is a path whose
        // stat fails for any other reason.
        if (stat(QFile::encodeName(path).constData(), &info) == 0)
            result.insert(path);
    }
    return result;
}

}  // namespace LibraryScan
