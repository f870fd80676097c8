/*
 * Lists one local folder as a flat Qt list model for the own chooser and keeps track of which rows
 * are selected. A change of folder, of files shown or of patterns goes through list(). That method
 * reads the folder on the thread pool with listFolder and returns the sorted result through a
 * QFutureWatcher. Each request takes a new generation number, so only the newest result reaches
 * take(). take() rebuilds the rows, clears the selection and the anchor, and stores the folder
 * without a trailing slash. choose() and selectAll() change only the selected flags, and chosen()
 * turns those flags into URLs.
 */
#include "ui/ChooserFolder.h"

#include "ui/ChooserPlace.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// `ok` is false when the folder is missing or unreadable. When `ok` is true and `found` is empty,
// the folder is simply empty.
struct Listing {
    bool ok = false;
    QList<QFileInfo> found;
};

// "Day 2" before "Day 10", whatever the locale (the C locale's collator compares
// code points).
bool naturalLess(const QString &a, const QString &b)
{
    // Walks both names side by side. Where both have a digit, each whole run of digits is compared
    // as one number; other characters are compared one at a time, ignoring case. For "Day 2" and
    // "Day 10", "Day " matches, then the run "2" is shorter than "10", so "Day 2" comes first.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // As numbers of any length: without leading zeros, the longer is larger.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            // Leading zeros are stripped but one digit is always kept, so "007" becomes "7" and
            // "0" stays "0".
            while (x.size() > 1 && x[0] == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y[0] == u'0')
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size();
            // At equal length the digits' code points order the same way as the numbers.
            if (const int order = x.compare(y); order != 0)
                return order < 0;
            // Equal numbers, such as "07" and "7", carry on with the rest of each name.
            i = ei;
            j = ej;
            continue;
        }
        if (const int order = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
            order != 0)
            return order < 0;
        ++i;
        ++j;
    }
    // One name has run out, so the one with less left sorts first, as "Day" before "Day 1". Equal
    // names leave zero on both sides and give false, as a strict ordering needs.
    return a.size() - i < b.size() - j;
}

// Runs on a worker thread and touches no model state. Folders are always listed without a filter;
// files are listed only when wanted, filtered by the patterns, and an empty pattern list lets
// every file through.
Listing listFolder(const QString &path, bool files, const QStringList &patterns)
{
    QDir dir(path);
    if (!dir.exists() || !dir.isReadable())
        return {};
    Listing listing{true, {}};
    listing.found = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    if (files) {
        const QStringList filter = patterns.isEmpty() ? QStringList{QStringLiteral("*")} : patterns;
        dir.setNameFilters(filter);
        listing.found += dir.entryInfoList(QDir::Files, QDir::NoSort);
    }
    std::sort(listing.found.begin(), listing.found.end(), [](const QFileInfo &a, const QFileInfo &b) {
        if (a.isDir() != b.isDir())
            return a.isDir();
        return naturalLess(a.fileName(), b.fileName());
    });
    return listing;
}

}  // namespace

ChooserFolder::ChooserFolder(QObject *parent)
    : QAbstractListModel(parent)
{
}

int ChooserFolder::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows, since the model is flat.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ChooserFolder::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries[index.row()];
    switch (role) {
    case NameRole:
        return entry.info.fileName();
    case UrlRole:
        return QUrl::fromLocalFile(entry.info.absoluteFilePath());
    case FolderRole:
        return entry.info.isDir();
    case SizeRole:
        return entry.info.isDir() ? QString() : QLocale().formattedDataSize(entry.info.size());
    case ModifiedRole:
        return QLocale().toString(entry.info.lastModified(), QLocale::ShortFormat);
    case SelectedRole:
        return entry.selected;
    }
    return {};
}

QHash<int, QByteArray> ChooserFolder::roleNames() const
{
    return {{NameRole, "name"},         {UrlRole, "url"},
            {FolderRole, "isFolder"},   {SizeRole, "size"},
            {ModifiedRole, "modified"}, {SelectedRole, "selected"}};
}

// There is no equality check, so setting the same folder again lists it afresh.
void ChooserFolder::setFolder(const QUrl &folder)
{
    list(folder);
}

void ChooserFolder::setShowFiles(bool show)
{
    if (show == m_showFiles)
        return;
    m_showFiles = show;
    emit shapeChanged();
    list(m_folder);
}

void ChooserFolder::setPatterns(const QStringList &patterns)
{
    if (patterns == m_patterns)
        return;
    m_patterns = patterns;
    emit shapeChanged();
    list(m_folder);
}

// A URL that is not a local file is ignored without any signal. The watcher is a child of the
// model and deletes itself after finishing.
void ChooserFolder::list(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    // Example: two quick calls make generations 1 and 2. If generation 1 finishes first, it
    // returns at once and `loading` stays true until generation 2 arrives.
    const int generation = ++m_generation;
    m_loading = true;
    emit loadingChanged();
    auto *watcher = new QFutureWatcher<Listing>(this);
    connect(watcher, &QFutureWatcher<Listing>::finished, this, [this, watcher, folder, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        m_loading = false;
        emit loadingChanged();
        const Listing listing = watcher->result();
        if (listing.ok)
            take(folder, listing.found);
        else
            emit refused(folder);
    });
    // The file setting and the patterns are copied into the task when it starts. A later change
    // therefore needs a new listing, which their setters start.
    watcher->setFuture(QtConcurrent::run(listFolder, folder.toLocalFile(), m_showFiles, m_patterns));
}

void ChooserFolder::take(const QUrl &folder, const QList<QFileInfo> &found)
{
    const bool moved = folder.adjusted(QUrl::StripTrailingSlash) != m_folder;
    beginResetModel();
    m_entries.clear();
    for (const QFileInfo &info : found)
        m_entries.append({info, false});
    m_anchor = -1;
    endResetModel();
    m_folder = folder.adjusted(QUrl::StripTrailingSlash);
    // Stripping the trailing slash from the root leaves an empty path, so "/" is put back.
    if (m_folder.path().isEmpty())
        m_folder.setPath(QStringLiteral("/"));
    if (moved)
        emit folderChanged();
    emit selectionChanged();
}

QString ChooserFolder::title() const
{
    const QString name = QFileInfo(m_folder.toLocalFile()).fileName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

QUrl ChooserFolder::parentFolder() const
{
    QDir dir(m_folder.toLocalFile());
    // cdUp fails at the root, which gives the empty URL that atTop tests for.
    return dir.cdUp() ? QUrl::fromLocalFile(dir.absolutePath()) : QUrl();
}

QVariantList ChooserFolder::crumbs() const
{
    QVariantList list;
    QDir dir(m_folder.toLocalFile());
    // Each step is prepended while climbing, so the list runs from the root down. The root is
    // always included, named "/", and no crumb carries a symbol.
    do {
        const QString name = dir.isRoot() ? QStringLiteral("/") : dir.dirName();
        list.prepend(QVariant::fromValue(ChooserPlace{name, QUrl::fromLocalFile(dir.absolutePath()), {}}));
    } while (!dir.isRoot() && dir.cdUp());
    return list;
}

int ChooserFolder::selectedCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) { return e.selected; }));
}

bool ChooserFolder::isFolder(int row) const
{
    return row >= 0 && row < m_entries.size() && m_entries[row].info.isDir();
}

bool ChooserFolder::selectable(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return false;
    return isFolder(row) ? m_foldersSelectable : m_filesSelectable;
}

QUrl ChooserFolder::urlAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? QUrl::fromLocalFile(m_entries[row].info.absoluteFilePath()) : QUrl();
}

void ChooserFolder::choose(int row, bool toggle, bool extend)
{
    if (row < 0 || row >= m_entries.size())
        return;
    // Without `multiple`, Ctrl and Shift clicks act as plain clicks.
    const bool several = m_multiple && (toggle || extend);
    if (!several) {
        // A plain click clears every other row. If the row's kind is not selectable, nothing is
        // left selected.
        for (int i = 0; i < m_entries.size(); ++i)
            m_entries[i].selected = i == row && selectable(i);
    } else if (extend && m_anchor >= 0) {
        // Shift adds rows and never removes any: anchor 2 and row 5 mark the selectable rows 2 to
        // 5. With no anchor yet, the click falls through to the toggle below.
        const auto [first, last] = std::minmax(m_anchor, row);
        for (int i = first; i <= last; ++i)
            m_entries[i].selected = m_entries[i].selected || selectable(i);
    } else if (selectable(row)) {
        m_entries[row].selected = !m_entries[row].selected;
    }
    // A Shift click keeps the anchor, so successive Shift clicks extend from the same row.
    if (!extend)
        m_anchor = row;
    // Every row is reported, because a plain click can clear any of them.
    emit dataChanged(index(0), index(int(m_entries.size()) - 1), {SelectedRole});
    emit selectionChanged();
}

void ChooserFolder::selectAll()
{
    if (!m_multiple)
        return;
    for (int i = 0; i < m_entries.size(); ++i)
        m_entries[i].selected = selectable(i);
    emit dataChanged(index(0), index(int(m_entries.size()) - 1), {SelectedRole});
    emit selectionChanged();
}

QList<QUrl> ChooserFolder::chosen() const
{
    QList<QUrl> urls;
    for (const Entry &entry : m_entries) {
        if (entry.selected)
            urls.append(QUrl::fromLocalFile(entry.info.absoluteFilePath()));
    }
    // A folder-only chooser with nothing selected hands over the folder shown, so opening a folder
    // and accepting chooses that folder.
    if (urls.isEmpty() && m_foldersSelectable && !m_filesSelectable && m_folder.isLocalFile())
        urls.append(m_folder);
    return urls;
}
