/*
 * Tests Converting::convertPDF for its targets: page pictures in a folder, plain text and a Word
 * document. initTestCase builds a three-page and a one-page PDF once, and most slots reuse them.
 * The checks cover page file names, page pixel size at each quality, the order of text, bold
 * headings, and the 50-megapixel page limit. They also cover the exact messages for locked, fake
 * and unwritable cases, which must leave no output and no changed input behind.
 */
#include "support/ConverterFixtures.h"

#include "converter/Converting.h"
#include "engine/ConvertTypes.h"

#include <QtTest>

using namespace ConverterFixtures;

namespace {

// Sorted so that folder listings compare equal whatever order the file system returns them in;
// hidden files are included so that stray temporary files also show.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

}  // namespace

// Shares one temporary folder and two PDFs made in initTestCase across all slots.
class TestConvertPDF : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesToPictures_data();
    void pagesToPictures();
    void onePageIsNamedPage();
    void pagesOverTheCap_data();
    void pagesOverTheCap();
    void plainText();
    void wordDocumentKeepsTextAndHeadings();
    void passwordProtected_data();
    void passwordProtected();
    void notAPDF_data();
    void notAPDF();
    void pageFolderThatCannotBeMade();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    // Pages of 300 x 200, 300 x 200 and 200 x 300 points; the first page's text begins with a
    // heading line.
    QString m_threePages;
    QString m_onePage;
};

// Runs once before every other slot; a failure here stops the whole test class.
void TestConvertPDF::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A leading "#" asks makePDF for a heading line, which the Word test later expects in bold.
    m_threePages = makePDF(path(QStringLiteral("three.pdf")),
                           {{QSizeF(300, 200), QStringLiteral("#Alpha heading\nopening page words")},
                            {QSizeF(300, 200), QStringLiteral("second page words")},
                            {QSizeF(200, 300), QStringLiteral("third page words")}});
    m_onePage = makePDF(path(QStringLiteral("one.pdf")), {{QSizeF(250, 150), QStringLiteral("only page")}});
    QVERIFY(!m_threePages.isEmpty());
    QVERIFY(!m_onePage.isEmpty());
}

// Each quality renders pages at a fixed number of pixels per point: best 3, balanced 2, small
// 1.25.
void TestConvertPDF::pagesToPictures_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<int>("quality");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("loader");
    // At balanced a 300 x 200 point page becomes 600 x 400 pixels.
    QTest::newRow("png, balanced: twice the points") << "pdf-png" << int(ConvertQuality::balanced) << 2.0 << "pngload";
    QTest::newRow("png, best: three times") << "pdf-png" << int(ConvertQuality::best) << 3.0 << "pngload";
    QTest::newRow("jpeg, small: 1.25 times") << "pdf-jpeg" << int(ConvertQuality::small) << 1.25 << "jpegload";
}

void TestConvertPDF::pagesToPictures()
{
    QFETCH(QString, targetID);
    QFETCH(int, quality);
    QFETCH(double, scale);
    QFETCH(QString, loader);
    const QByteArray before = sha256(m_threePages);
    const ConvertTarget t = target(targetID);
    // The folder name has spaces and a nested level that does not exist yet, so convertPDF must
    // create both.
    const QString folder = path(QStringLiteral("pages %1/nested").arg(QTest::currentDataTag()));

    // maxSize does not apply to page pictures.
    QCOMPARE(messageOf(Converting::convertPDF(m_threePages, folder, t, options(480, ConvertQuality::Value(quality)))),
             QString());

    // With several pages, the files are named Page 1, Page 2 and so on, in page order.
    const QString ext = QLatin1Char('.') + t.ext;
    QCOMPARE(entries(folder), QStringList({"Page 1" + ext, "Page 2" + ext, "Page 3" + ext}));
    const QList<QSizeF> points {{300, 200}, {300, 200}, {200, 300}};
    for (int page = 0; page < 3; ++page) {
        const QString picture = QDir(folder).filePath(QStringLiteral("Page %1").arg(page + 1) + ext);
        const std::optional<PictureInfo> info = readPicture(picture);
        QVERIFY(info);
        QCOMPARE(info->loader, loader);
        // Allows one pixel for rounding, e.g. 200 x 1.25 = 250 but scaled sizes need not come out
        // whole.
        QVERIFY2(qAbs(info->width - points[page].width() * scale) <= 1, qPrintable(QString::number(info->width)));
        QVERIFY2(qAbs(info->height - points[page].height() * scale) <= 1, qPrintable(QString::number(info->height)));
        // White paper around the text.
        QVERIFY(near(*pixel(picture, 2, 2), Qt::white));
    }
    // Rendering must not alter the source PDF.
    QCOMPARE(sha256(m_threePages), before);
}

// A single page is named plain "Page" with no number.
void TestConvertPDF::onePageIsNamedPage()
{
    const QString folder = path(QStringLiteral("one pages"));
    QCOMPARE(messageOf(Converting::convertPDF(m_onePage, folder, target(QStringLiteral("pdf-png")), options(0))),
             QString());
    QCOMPARE(entries(folder), QStringList {QStringLiteral("Page.png")});
    const std::optional<PictureInfo> info = readPicture(QDir(folder).filePath(QStringLiteral("Page.png")));
    QVERIFY(info);
    // 500 x 300 is twice the 250 x 150 point page.
    QCOMPARE(QSize(info->width, info->height), QSize(500, 300));
}

// The limit applies to each page's pixel size at the chosen quality. One page over it refuses the
// whole document.
void TestConvertPDF::pagesOverTheCap_data()
{
    QTest::addColumn<QList<QSizeF>>("pages");  // in points
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("refused");
    // US Letter in points; its pages alone stay well under the limit.
    const QSizeF letter(612, 792);
    // 7,200 points is 100 inches: at best quality 21,600 pixels a side, 466 megapixels.
    QTest::newRow("a 100-inch poster, best") << QList<QSizeF> {{7200, 7200}} << int(ConvertQuality::best) << true;
    QTest::newRow("a 100-inch poster, small") << QList<QSizeF> {{7200, 7200}} << int(ConvertQuality::small) << true;
    // At balanced the poster is 14,400 pixels a side, 207 megapixels, so the letters around it
    // must not be written either.
    QTest::newRow("one poster among letters: nothing written")
        << QList<QSizeF> {letter, {7200, 7200}, letter} << int(ConvertQuality::balanced) << true;
    // 3,000 points: 81 megapixels at best, 14 at small.
    QTest::newRow("a 42-inch page, best") << QList<QSizeF> {{3000, 3000}} << int(ConvertQuality::best) << true;
    QTest::newRow("the same page, small: under the cap")
        << QList<QSizeF> {{3000, 3000}} << int(ConvertQuality::small) << false;
}

// Page pictures obey the pictures' 50-megapixel limit: a page over it is said before
// anything is written, instead of asking for gigabytes.
void TestConvertPDF::pagesOverTheCap()
{
    // Sizes in points; the text on each page does not matter here.
    QFETCH(QList<QSizeF>, pages);
    QFETCH(int, quality);
    QFETCH(bool, refused);
    QList<PdfPage> content;
    for (const QSizeF &size : std::as_const(pages))
        content.append(PdfPage {size, QStringLiteral("words")});
    const QString pdf = makePDF(path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag())), content);
    QVERIFY(!pdf.isEmpty());
    // Per-row folder, so a refused row cannot see a folder made by another row.
    const QString folder = path(QStringLiteral("%1 pages").arg(QTest::currentDataTag()));
    const QString message = messageOf(Converting::convertPDF(pdf, folder, target(QStringLiteral("pdf-jpeg")),
                                                             options(0, ConvertQuality::Value(quality))));
    if (refused) {
        QCOMPARE(message, QStringLiteral("A page of this PDF is too large to make into a picture (over 50 megapixels)."));
        // The page folder itself must not be created when a page is refused.
        QVERIFY(!QFileInfo::exists(folder));
    } else {
        QCOMPARE(message, QString());
        const std::optional<PictureInfo> info = readPicture(QDir(folder).filePath(QStringLiteral("Page.jpg")));
        QVERIFY(info);
        // 3,000 points x 1.25 = 3,750 pixels a side.
        QCOMPARE(QSize(info->width, info->height), QSize(3750, 3750));
    }
}

// Text from all three pages must appear in page order, including the heading.
void TestConvertPDF::plainText()
{
    const QString output = path(QStringLiteral("three.txt"));
    QCOMPARE(messageOf(Converting::convertPDF(m_threePages, output, target(QStringLiteral("pdf-txt")), options(0))),
             QString());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // indexOf gives -1 when missing, so the later greater-than checks also prove each line is
    // present.
    const qsizetype first = text.indexOf(QStringLiteral("opening page words"));
    const qsizetype second = text.indexOf(QStringLiteral("second page words"));
    const qsizetype third = text.indexOf(QStringLiteral("third page words"));
    QVERIFY(first >= 0);
    QVERIFY(second > first);
    QVERIFY(third > second);
    QVERIFY(text.contains(QStringLiteral("Alpha heading")));
}

// The heading must come out bold and the body text not. Both are found by scanning the runs in the
// document XML.
void TestConvertPDF::wordDocumentKeepsTextAndHeadings()
{
    const QString output = path(QStringLiteral("three.docx"));
    QCOMPARE(messageOf(Converting::convertPDF(m_threePages, output, target(QStringLiteral("pdf-docx")), options(0))),
             QString());

    // LibreOffice reads the words back in order.
    const QString text = officeText(output);
    QVERIFY2(text.indexOf(QStringLiteral("opening page words")) > text.indexOf(QStringLiteral("Alpha heading")),
             qPrintable(text));
    QVERIFY(text.indexOf(QStringLiteral("third page words")) > text.indexOf(QStringLiteral("second page words")));

    // The larger type comes out bold and larger; the body text does not.
    const QString xml = QString::fromUtf8(zipMember(output, QStringLiteral("word/document.xml")));
    QVERIFY(!xml.isEmpty());
    // Matches one run up to its first text element; the tempered dot keeps a match from spilling
    // into the next run.
    const QRegularExpression run(QStringLiteral("<w:r>(?:(?!</w:r>).)*?<w:t[^>]*>([^<]*)</w:t>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    bool headingBold = false, bodyBold = false;
    for (auto match = run.globalMatch(xml); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        // Bold may be written in either form, so both count.
        const bool bold = m.captured(0).contains(QStringLiteral("<w:b/>"))
            || m.captured(0).contains(QStringLiteral("<w:b w:val=\"true\"/>"));
        // If several runs hold the text, the last one decides.
        if (m.captured(1).contains(QStringLiteral("Alpha heading")))
            headingBold = bold;
        if (m.captured(1).contains(QStringLiteral("second page words")))
            bodyBold = bold;
    }
    QVERIFY2(headingBold, qPrintable(xml.left(3000)));
    QVERIFY(!bodyBold);
}

void TestConvertPDF::passwordProtected_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::newRow("pdf-png") << "pdf-png";
    QTest::newRow("pdf-txt") << "pdf-txt";
    QTest::newRow("pdf-docx") << "pdf-docx";
}

// Each target must reject the locked PDF with the same message, leave no output and leave the file
// unchanged.
void TestConvertPDF::passwordProtected()
{
    QFETCH(QString, targetID);
    const QString locked = encryptPDF(m_onePage, path(QStringLiteral("locked.pdf")));
    QVERIFY(!locked.isEmpty());
    QVERIFY(!openPDF(locked));  // the fixture is really locked
    // Checked afterwards to show the converter did not rewrite the locked file.
    const QByteArray before = sha256(locked);
    const ConvertTarget t = target(targetID);
    const QString output = path(QStringLiteral("locked-out.") + t.ext);

    QCOMPARE(messageOf(Converting::convertPDF(locked, output, t, options(0))),
             QStringLiteral("This PDF is password-protected."));
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(sha256(locked), before);
}

void TestConvertPDF::notAPDF_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text named .pdf") << QByteArray("just some words, no PDF here\n");
    QTest::newRow("empty file") << QByteArray();
    // A real PDF header with nothing after it still counts as unopenable.
    QTest::newRow("truncated header") << QByteArray("%PDF-1.4\n1 0 obj\n<<");
}

// Each fake PDF must be refused as unopenable, and no page folder may be made for it.
void TestConvertPDF::notAPDF()
{
    QFETCH(QByteArray, content);
    const QString input = writeFile(path(QStringLiteral("fake.pdf")), content);
    // Named as a folder because page pictures go into one.
    const QString output = path(QStringLiteral("fake pages"));
    QCOMPARE(messageOf(Converting::convertPDF(input, output, target(QStringLiteral("pdf-png")), options(0))),
             QStringLiteral("This PDF couldn't be opened."));
    QVERIFY(!QFileInfo::exists(output));
}

// The error text for a page folder that cannot be created comes from the system. A text output in
// the same locked folder must also fail with some description.
void TestConvertPDF::pageFolderThatCannotBeMade()
{
    ReadOnlyFolder locked(path(QStringLiteral("read-only")));
    if (!locked.usable())
        QSKIP("cannot make a read-only folder here");
    // The page folder would be created inside the locked folder, which must fail.
    const QString output = locked.path() + QStringLiteral("/three pages");
    const std::optional<ConvertError> error = Converting::convertPDF(m_threePages, output,
                                                                     target(QStringLiteral("pdf-png")), options(0));
    QVERIFY(error);
    // The system's own words, e.g. "Read-only file system" or "Permission denied".
    QVERIFY2(error->description().contains(QStringLiteral("Read-only file system"))
                 || error->description().contains(QStringLiteral("Permission denied")),
             qPrintable(error->description()));
    QVERIFY(!QFileInfo::exists(output));

    // A single output file in the same folder must fail as well.
    const QString text = locked.path() + QStringLiteral("/three.txt");
    const std::optional<ConvertError> textError = Converting::convertPDF(m_threePages, text,
                                                                         target(QStringLiteral("pdf-txt")), options(0));
    QVERIFY(textError);
    // Only a non-empty description is required, since the wording comes from the system.
    QVERIFY(!textError->description().isEmpty());
    QVERIFY(!QFileInfo::exists(text));
}

// Provides main(), which runs every private slot in order with its _data rows.
QTEST_MAIN(TestConvertPDF)
#include "tst_convertpdf.moc"
