// The desktop's recently used files, written the way GTK's recent manager writes them.
#include "platform/RecentFiles.h"

#include "support/TestSupport.h"

#include <QDomDocument>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The namespaces that the bookmark and mime elements must be in for a namespace-aware reader to
// find them.
const QString bookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString mimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
// Written to the list in UTC with six fractional digits, as in the "added" strings compared below.
const QDateTime firstTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
// The suite build (run by the ".suite" test) names itself.
const QString ourName = qgetenv("ZENTROVA_MEDIA_APP_ID") == "com.zentrova.moxtrel.studio" ? QStringLiteral("Moxtrel")
                                                                                          : QStringLiteral("Zentrova Media");
// A second time, later than firstTime, to tell the kept "added" apart from the updated "modified".
const QDateTime laterTime(QDate(2026, 12, 2), QTime(11, 30), Qt::UTC);

// Another application's list, with an entry of its own and one of ours to update.
const QByteArray othersList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<xbel version=\"1.0\"\n"
                              "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                              "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
                              ">\n"
                              "  <bookmark href=\"file:///home/u/report.odt\" added=\"2026-11-01T09:00:00.000000Z\" "
                              "modified=\"2026-11-01T09:00:00.000000Z\" visited=\"2026-11-01T09:00:00.000000Z\">\n"
                              "    <info>\n"
                              "      <metadata owner=\"http://freedesktop.org\">\n"
                              "        <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
                              "        <bookmark:groups><bookmark:group>Office</bookmark:group></bookmark:groups>\n"
                              "        <bookmark:applications>\n"
                              "          <bookmark:application name=\"LibreOffice\" exec=\"&apos;soffice %u&apos;\" "
                              "modified=\"2026-11-01T09:00:00.000000Z\" count=\"3\"/>\n"
                              "        </bookmark:applications>\n"
                              "      </metadata>\n"
                              "    </info>\n"
                              "  </bookmark>\n"
                              "</xbel>\n"
                              "\n";

// The list read as a namespace-aware reader (GTK's) reads it.
QDomDocument readList()
{
    // Gives an empty document if the file is missing or fails to parse; true turns on namespace
    // processing.
    QFile file(RecentFiles::file());
    QDomDocument doc;
    if (file.open(QIODevice::ReadOnly))
        doc.setContent(&file, true);
    return doc;
}

// Looks only at bookmark elements directly under the root and returns a null element when no href
// matches.
QDomElement bookmark(const QDomDocument &doc, const QString &href)
{
    for (QDomElement b = doc.documentElement().firstChildElement(QStringLiteral("bookmark")); !b.isNull();
         b = b.nextSiblingElement(QStringLiteral("bookmark")))
        if (b.attribute(QStringLiteral("href")) == href)
            return b;
    return {};
}

// Finds the application element with this name at any depth under the bookmark, matched by
// namespace; null if none.
QDomElement application(const QDomElement &bookmark, const QString &name)
{
    const QDomNodeList apps = bookmark.elementsByTagNameNS(bookmarkNs, QStringLiteral("application"));
    for (int i = 0; i < apps.size(); ++i)
        if (apps.at(i).toElement().attribute(QStringLiteral("name")) == name)
            return apps.at(i).toElement();
    return {};
}

// The file is closed, and its bytes written, when it goes out of scope at the end.
void writeList(const QByteArray &bytes)
{
    QFile file(RecentFiles::file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// init gives each test function a new TempHome and cleanup removes it; backgroundNotesAllLand
// counting exactly 20 entries depends on starting with no list.
class TestRecentFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_home = std::make_unique<TestSupport::TempHome>(); }
    void cleanup() { m_home.reset(); }

    void firstFileMakesTheList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("href");
        // The href must be the percent-encoded file name: a space becomes %20 while & stays as it
        // is.
        QTest::newRow("plain") << "clip.mp4"
                               << "clip.mp4";
        QTest::newRow("space and ampersand") << "a & b.mkv"
                                             << "a%20&%20b.mkv";
        // É becomes its UTF-8 bytes %C3%89, and < and > become %3C and %3E.
        QTest::newRow("non-ASCII") << "Été <1>.webm"
                                   << "%C3%89t%C3%A9%20%3C1%3E.webm";
    }

    void firstFileMakesTheList()
    {
        QFETCH(QString, name);
        QFETCH(QString, href);
        const QString path = m_home->path() + QStringLiteral("/Videos/") + name;
        // addNow reports success, so a list that could not be written fails here.
        QVERIFY(RecentFiles::addNow(path, QStringLiteral("video/mp4"), firstTime));

        const QDomDocument doc = readList();
        QCOMPARE(doc.documentElement().tagName(), QStringLiteral("xbel"));
        const QString uri = QStringLiteral("file://") + m_home->path() + QStringLiteral("/Videos/") + href;
        const QDomElement b = bookmark(doc, uri);
        QVERIFY2(!b.isNull(), qPrintable(uri));
        // The new bookmark's "added" is firstTime in the list's time format.
        QCOMPARE(b.attribute(QStringLiteral("added")), QStringLiteral("2026-12-01T10:00:00.000000Z"));
        const QDomNodeList mime = b.elementsByTagNameNS(mimeNs, QStringLiteral("mime-type"));
        QCOMPARE(mime.size(), 1);
        QCOMPARE(mime.at(0).toElement().attribute(QStringLiteral("type")), QStringLiteral("video/mp4"));
        const QDomElement app = application(b, ourName);
        QVERIFY(!app.isNull());
        // The exec attribute is a single-quoted command with %u in place of the URI; a first
        // opening counts 1.
        QCOMPARE(app.attribute(QStringLiteral("exec")), QStringLiteral("'zentrova-media %u'"));
        QCOMPARE(app.attribute(QStringLiteral("count")), QStringLiteral("1"));
    }

    void openingAgainCountsAndRefreshes()
    {
        const QString path = m_home->path() + QStringLiteral("/song.flac");
        QVERIFY(RecentFiles::addNow(path, QStringLiteral("audio/flac"), firstTime));
        // The same path at a later time must update the existing entry, not add a second one.
        QVERIFY(RecentFiles::addNow(path, QStringLiteral("audio/flac"), laterTime));
        const QDomDocument doc = readList();
        QCOMPARE(doc.documentElement().elementsByTagName(QStringLiteral("bookmark")).size(), 1);
        const QDomElement b = bookmark(doc, QUrl::fromLocalFile(path).toString());
        // "added" keeps the first time while "modified" moves to the later one and the count rises
        // to 2.
        QCOMPARE(b.attribute(QStringLiteral("added")), QStringLiteral("2026-12-01T10:00:00.000000Z"));
        QCOMPARE(b.attribute(QStringLiteral("modified")), QStringLiteral("2026-12-02T11:30:00.000000Z"));
        QCOMPARE(application(b, ourName).attribute(QStringLiteral("count")),
                 QStringLiteral("2"));
    }

    void otherApplicationsEntriesStay()
    {
        // The other application's entry must keep its own count, group and "added" time, gain our
        // application with count 1, and the new file must be added beside it.
        writeList(othersList);
        QVERIFY(RecentFiles::addNow(QStringLiteral("/home/u/report.odt"),
                                    QStringLiteral("application/vnd.oasis.opendocument.text"), laterTime));
        QVERIFY(RecentFiles::addNow(QStringLiteral("/home/u/clip.mp4"), QStringLiteral("video/mp4"), laterTime));
        const QDomDocument doc = readList();
        const QDomElement report = bookmark(doc, QStringLiteral("file:///home/u/report.odt"));
        QCOMPARE(application(report, QStringLiteral("LibreOffice")).attribute(QStringLiteral("count")),
                 QStringLiteral("3"));
        QCOMPARE(application(report, ourName).attribute(QStringLiteral("count")),
                 QStringLiteral("1"));
        QCOMPARE(report.elementsByTagNameNS(bookmarkNs, QStringLiteral("group")).at(0).toElement().text(),
                 QStringLiteral("Office"));
        QCOMPARE(report.attribute(QStringLiteral("added")), QStringLiteral("2026-11-01T09:00:00.000000Z"));
        QVERIFY(!bookmark(doc, QStringLiteral("file:///home/u/clip.mp4")).isNull());
    }

    void unreadableListIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The first 300 bytes stop mid-document.
        QTest::newRow("truncated") << othersList.left(300);
        QTest::newRow("not xbel") << QByteArray("<html><body>hello</body></html>");
        // The length is given because the text starts with a NUL, at which a plain C string would
        // end, leaving an empty array.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02garbage", 10);
    }

    void unreadableListIsLeftAlone()
    {
        QFETCH(QByteArray, contents);
        writeList(contents);
        // addNow must report failure and leave the file byte for byte as it was.
        QVERIFY(!RecentFiles::addNow(QStringLiteral("/home/u/clip.mp4"), QStringLiteral("video/mp4"), firstTime));
        QFile file(RecentFiles::file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
    }

    // The background writer keeps notes in order and lands every one.
    void backgroundNotesAllLand()
    {
        // Twenty different paths, /m/0.mp4 to /m/19.mp4, handed to the background writer without
        // waiting.
        for (int i = 0; i < 20; ++i)
            RecentFiles::add(QStringLiteral("/m/%1.mp4").arg(i), QStringLiteral("video/mp4"));
        // Polls until all twenty entries are in the file, failing if they have not arrived before
        // the timeout.
        QTRY_COMPARE(readList().documentElement().elementsByTagName(QStringLiteral("bookmark")).size(), 20);
    }

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
};

QTEST_GUILESS_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
