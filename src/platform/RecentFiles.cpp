/*
 * Records local files in the shared XBEL list of recently used files. add() takes the current time
 * and queues addNow() on a single-thread pool. addNow() parses the whole list, or starts an empty
 * one when there is no file, then updates or creates the file's bookmark with note(). It writes
 * the result through QSaveFile, so the list is replaced in one commit. note() changes only the
 * bookmark's times, its MIME type in the freedesktop.org metadata and this application's entry;
 * every other element is kept as read.
 */
#include "platform/RecentFiles.h"

#include "core/MediaApp.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

namespace {

// Exec value as stored in application entries, quotes included; %u stands for the file's URL.
const QString appExec = QStringLiteral("'zentrova-media %u'");

// Milliseconds are padded with three literal zeros: 12:30:05.123 local time becomes
// "...T12:30:05.123000Z" in UTC.
QString stamp(const QDateTime &when)
{
    // GTK writes microseconds and UTC.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

// The document a missing list starts from: an XML declaration and an xbel root declaring the
// bookmark and mime prefixes that note() uses.
QDomDocument emptyList()
{
    QDomDocument doc;
    doc.appendChild(
        doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("xbel"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    root.setAttribute(QStringLiteral("xmlns:bookmark"),
                      QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks"));
    root.setAttribute(QStringLiteral("xmlns:mime"),
                      QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    doc.appendChild(root);
    return doc;
}

// Returns the first child element of that name, appending an empty one when there is none, so
// callers can set attributes on it directly.
QDomElement child(QDomElement parent, const QString &name)
{
    QDomElement found = parent.firstChildElement(name);
    if (found.isNull())
        found = parent.appendChild(parent.ownerDocument().createElement(name)).toElement();
    return found;
}

// Bookmarks are matched by exact href; only a newly created one gets `added`, so an existing entry
// keeps its first added time.
QDomElement bookmarkFor(QDomElement root, const QString &href, const QString &when)
{
    for (QDomElement b = root.firstChildElement(QStringLiteral("bookmark")); !b.isNull();
         b = b.nextSiblingElement(QStringLiteral("bookmark")))
        if (b.attribute(QStringLiteral("href")) == href)
            return b;
    QDomElement b = root.ownerDocument().createElement(QStringLiteral("bookmark"));
    b.setAttribute(QStringLiteral("href"), href);
    b.setAttribute(QStringLiteral("added"), when);
    return root.appendChild(b).toElement();
}

// Our application's line under the bookmark: its count goes up by one.
void noteApplication(QDomElement metadata, const QString &when)
{
    QDomElement apps = child(metadata, QStringLiteral("bookmark:applications"));
    QDomElement app;
    for (QDomElement a = apps.firstChildElement(QStringLiteral("bookmark:application")); !a.isNull();
         a = a.nextSiblingElement(QStringLiteral("bookmark:application")))
        if (a.attribute(QStringLiteral("name")) == MediaApp::name())
            app = a;
    // A new entry has no count attribute; toInt() of the empty string gives 0, so its count starts
    // at 1.
    if (app.isNull()) {
        app = apps.appendChild(apps.ownerDocument().createElement(QStringLiteral("bookmark:application"))).toElement();
        app.setAttribute(QStringLiteral("name"), MediaApp::name());
        app.setAttribute(QStringLiteral("exec"), appExec);
    }
    app.setAttribute(QStringLiteral("modified"), when);
    app.setAttribute(QStringLiteral("count"), app.attribute(QStringLiteral("count")).toInt() + 1);
}

void note(QDomDocument &doc, const QString &path, const QString &mimeType, const QString &when)
{
    // The href is the percent-encoded file URL, so the same path always yields the same string to
    // match against existing bookmarks.
    const QString href = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    QDomElement bookmark = bookmarkFor(doc.documentElement(), href, when);
    bookmark.setAttribute(QStringLiteral("modified"), when);
    bookmark.setAttribute(QStringLiteral("visited"), when);
    QDomElement metadata;
    QDomElement info = child(bookmark, QStringLiteral("info"));
    // Only the metadata block owned by freedesktop.org is edited; blocks of other owners stay as
    // they are.
    for (QDomElement m = info.firstChildElement(QStringLiteral("metadata")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("metadata")))
        if (m.attribute(QStringLiteral("owner")) == u"http://freedesktop.org")
            metadata = m;
    if (metadata.isNull()) {
        metadata = info.appendChild(doc.createElement(QStringLiteral("metadata"))).toElement();
        metadata.setAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
    }
    child(metadata, QStringLiteral("mime:mime-type")).setAttribute(QStringLiteral("type"), mimeType);
    noteApplication(metadata, when);
}

// Created on first use and kept for the rest of the process.
QThreadPool &writer()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);  // one writer: notes land in order
        p->setObjectName(QStringLiteral("Moxtrel.recentFiles"));
        return p;
    }();
    return *pool;
}

}  // namespace

QString RecentFiles::file()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("recently-used.xbel"));
}

bool RecentFiles::addNow(const QString &path, const QString &mimeType, const QDateTime &when)
{
    const QString name = file();
    QDomDocument doc;
    QFile in(name);
    if (in.exists()) {
        // A list we cannot read is another program's to mend, never ours to replace.
        if (!in.open(QIODevice::ReadOnly) || in.size() > 64 * 1024 * 1024 || !doc.setContent(&in)
            || doc.documentElement().tagName() != u"xbel")
            return false;
        in.close();
    } else {
        doc = emptyList();
    }
    note(doc, path, mimeType, stamp(when));
    // The data directory may not exist yet, for instance on a fresh account.
    QDir().mkpath(QFileInfo(name).absolutePath());
    // QSaveFile writes to a temporary file and replaces the list only on commit; a failed write
    // leaves the old list in place.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(doc.toByteArray(2));
    return out.commit();
}

void RecentFiles::add(const QString &path, const QString &mimeType)
{
    // The time is taken on the calling thread, so the stamp records the call, not the moment the
    // queued write runs; addNow()'s result is discarded.
    const QDateTime when = QDateTime::currentDateTimeUtc();
    writer().start([path, mimeType, when] { addNow(path, mimeType, when); });
}
