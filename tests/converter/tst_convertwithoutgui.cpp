/*
 * Runs conversions under a plain QCoreApplication to check that picture and PDF page conversions
 * succeed without a display, while text-to-document conversions return a fixed message and write
 * nothing. Each row builds its input in a temporary directory with the fixture helpers and calls
 * the Converting functions directly. PDF rows first turn a generated picture into a PDF, so that
 * step must succeed before the conversion under test runs.
 */
#include "support/ConverterFixtures.h"

#include "converter/Converting.h"
#include "engine/ConvertTypes.h"

#include <QtTest>

using namespace ConverterFixtures;

// The command-line converter may run with a plain QCoreApplication (over SSH, no
// display): what needs no text layout must work there, and what does must fail
// with a message instead of aborting the process.
class TestConvertWithoutGUI : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Confirms no QGuiApplication exists, as QTEST_GUILESS_MAIN below provides; with one, the
        // rows would not run in the display-less setting they are meant to check.
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    }
    void picturesAndPagesWork_data();
    void picturesAndPagesWork();
    void textLayoutIsRefused_data();
    void textLayoutIsRefused();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestConvertWithoutGUI::picturesAndPagesWork_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::newRow("picture to jpeg") << "jpeg";
    QTest::newRow("picture to pdf") << "pdf";
    QTest::newRow("pdf to png pages") << "pdf-png";
    QTest::newRow("pdf to text") << "pdf-txt";
}

void TestConvertWithoutGUI::picturesAndPagesWork()
{
    QFETCH(QString, targetID);
    // byID is dereferenced unchecked, so every row's ID must name a known target.
    const ConvertTarget target = *ConvertTarget::byID(targetID);
    const QString output = path(QStringLiteral("out-") + targetID + QLatin1Char('.') + target.ext);
    std::optional<ConvertError> error;
    if (targetID.startsWith(QLatin1String("pdf-"))) {
        // A PDF made by libvips' picture path, as QPdfWriter's text needs fonts.
        const QString picture = makePicture(path(QStringLiteral("page.png")), 200, 100, Qt::red);
        const QString pdf = path(QStringLiteral("page.pdf"));
        // Empty options; any error here fails the row before the PDF step runs.
        QVERIFY(!Converting::convertImage(picture, pdf, *ConvertTarget::byID(QStringLiteral("pdf")), {}));
        error = Converting::convertPDF(pdf, output, target, {});
    } else {
        const QString picture = makePicture(path(QStringLiteral("in.png")), 300, 200, Qt::blue);
        error = Converting::convertImage(picture, output, target, {});
    }
    // Comparing descriptions, with an empty string for success, puts the converter's message in
    // the failure output instead of a bare false.
    QCOMPARE(error ? error->description() : QString(), QString());
    QVERIFY(QFileInfo::exists(output));
}

void TestConvertWithoutGUI::textLayoutIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("targetID");
    QTest::newRow("text to pdf") << "note.txt"
                                 << "doc-pdf";
    QTest::newRow("markdown to docx") << "note.md"
                                      << "docx";
}

void TestConvertWithoutGUI::textLayoutIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, targetID);
    const QString input = writeFile(path(name), "Some *words*.\n");
    const ConvertTarget target = *ConvertTarget::byID(targetID);
    const QString output = path(QStringLiteral("refused.") + target.ext);
    const std::optional<ConvertError> error = Converting::convertDocument(input, output, target);
    QVERIFY(error);
    QCOMPARE(
        error->description(),
        QStringLiteral("This conversion lays out text, which needs a graphical session or QT_QPA_PLATFORM=offscreen."));
    // A refused conversion must leave no partial output file behind.
    QVERIFY(!QFileInfo::exists(output));
}

QTEST_GUILESS_MAIN(TestConvertWithoutGUI)
#include "tst_convertwithoutgui.moc"
