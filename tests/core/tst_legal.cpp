/*
 * Checks how Legal resolves its pages: a named page is a local file under the resources folder's
 * Legal subfolder when that file exists, and otherwise an https URL ending in the same file name.
 * The shipped privacy, terms and open-source links must be local HTML files. Support must be a
 * mailto URL to Legal::supportEmail, and the open-source page must name each listed component and
 * hold the licence texts. QTest runs each slot once per row from its matching _data function.
 */
#include "core/Legal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLegal : public QObject
{
    Q_OBJECT

private slots:
    void page_data();
    void page();
    void shippedPages_data();
    void shippedPages();
    void support();
    void acknowledgementsNameEveryComponent_data();
    void acknowledgementsNameEveryComponent();
};

void TestLegal::page_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");

    QTest::newRow("terms present") << "terms" << true;
    // Same name as the first row but with no file written, so only the file's presence decides
    // between the local and the remote result.
    QTest::newRow("terms missing") << "terms" << false;
    QTest::newRow("privacy present") << "privacy" << true;
    QTest::newRow("open source missing") << "open-source" << false;
}

void TestLegal::page()
{
    QFETCH(QString, name);
    QFETCH(bool, present);

    QTemporaryDir resources;
    // The folder exists in every row, so the missing rows test an absent file inside an existing
    // folder.
    QDir(resources.path()).mkpath(QStringLiteral("Legal"));
    const QString file = resources.filePath(QStringLiteral("Legal/") + name + QStringLiteral(".html"));
    if (present) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<html></html>");
    }
    const QUrl url = Legal::page(name, resources.path());
    if (present) {
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), file);
    } else {
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // Only the ending is checked, so any host and path prefix pass as long as the last segment
        // is the page's file name.
        QVERIFY(url.toString().endsWith(QStringLiteral("/") + name + QStringLiteral(".html")));
        QVERIFY(url.isValid());
    }
}

void TestLegal::shippedPages_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("privacy") << Legal::privacy() << "privacy.html";
    QTest::newRow("terms") << Legal::terms() << "terms.html";
    QTest::newRow("open source") << Legal::openSource() << "open-source.html";
}

// The build's resources folder carries the pages, so the links open them offline.
void TestLegal::shippedPages()
{
    QFETCH(QUrl, url);
    QFETCH(QString, fileName);
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    QCOMPARE(url.fileName(), fileName);
    QFile page(url.toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    // Looking for the closing tag makes an empty or truncated page fail.
    QVERIFY(page.readAll().contains("</html>"));
}

void TestLegal::support()
{
    QCOMPARE(Legal::support().scheme(), QStringLiteral("mailto"));
    // For a mailto URL, path() is the bare address with no scheme prefix.
    QCOMPARE(Legal::support().path(), QString::fromLatin1(Legal::supportEmail));
}

void TestLegal::acknowledgementsNameEveryComponent_data()
{
    QTest::addColumn<QString>("text");
    // Each component name is its own row, named after it, so a failure names the component the
    // page lacks.
    for (const char *name : {"Qt 6", "GStreamer", "FFmpeg", "libvips", "Poppler", "LibreOffice", "QtKeychain", "Avahi",
                             "GLib", "Linux-PAM", "OpenSSH"})
        QTest::newRow(name) << QString::fromUtf8(name);
    // The licence texts themselves, not only their names.
    QTest::newRow("LGPL 2.1 text") << "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1";
    // The line break and indentation are part of the text, so the heading and its version line
    // must appear laid out exactly like this.
    QTest::newRow("LGPL 3 text") << "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3";
    QTest::newRow("GPL 2 text") << "GNU GENERAL PUBLIC LICENSE\n                       Version 2";
    QTest::newRow("MPL 2.0 text") << "Mozilla Public License Version 2.0";
}

void TestLegal::acknowledgementsNameEveryComponent()
{
    QFETCH(QString, text);
    QFile page(Legal::openSource().toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(page.readAll()).contains(text));
}

QTEST_GUILESS_MAIN(TestLegal)
#include "tst_legal.moc"
