// The converter window's words and numbers, as tables: sizes, the size line of a
// format cell, the list's header and buttons, and the time the queue has left.
#include "converter/ConverterViewText.h"
#include "platform/ByteCount.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace ConverterViewText;
using Pace = ConverterViewText::RowPace;

// QFETCH and the column types below need these types known to the meta-type system; without them
// the optional sizes, the optional seconds and the row lists could not be test data.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(QList<ConverterViewText::RowPace>)
Q_DECLARE_METATYPE(std::optional<double>)

class TestConverterViewText : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each slot as a test, and each *_data slot fills the rows its same-named test is
    // run once per.
    void bytes_data();
    void bytes();
    void sizeLine_data();
    void sizeLine();
    void words_data();
    void words();
    void waiting_data();
    void waiting();
    void queue_data();
    void queue();
    void clockWords_data();
    void clockWords();
};

// Byte counts use decimal units, where 1 kB is 1,000 bytes and 1 MB is 1,000,000 bytes; the text
// follows with one decimal.
void TestConverterViewText::bytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("one byte") << qint64(1) << "1 byte";
    QTest::newRow("bytes") << qint64(900) << "900 bytes";
    // As GLib writes sizes for the desktop: SI units, "kB", one decimal.
    QTest::newRow("kilobytes") << qint64(12'400) << "12.4 kB";
    // Exactly a thousand bytes still shows its decimal: 1000 / 1000 = 1.0 kB.
    QTest::newRow("a thousand bytes") << qint64(1'000) << "1.0 kB";
    // 999,600 bytes is 999.6 kB and stays in kB; it does not round up into "1.0 MB".
    QTest::newRow("just under a megabyte") << qint64(999'600) << "999.6 kB";
    // 8,260,000 bytes is 8.26 MB, which rounds to one decimal as 8.3 MB.
    QTest::newRow("megabytes") << qint64(8'260'000) << "8.3 MB";
    QTest::newRow("hundreds of megabytes") << qint64(120'400'000) << "120.4 MB";
    QTest::newRow("gigabytes") << qint64(1'240'000'000) << "1.2 GB";
}

void TestConverterViewText::bytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ByteCount::text(bytes), text);
}

void TestConverterViewText::sizeLine_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<std::optional<qint64>>("low");
    QTest::addColumn<std::optional<qint64>>("high");
    // In these rows, any is false only where bytes is 0, and the text then says why there is no
    // size.
    QTest::addColumn<bool>("any");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<qint64>("original");
    QTest::addColumn<bool>("soundOfVideo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<bool>("smaller");
    QTest::addColumn<bool>("spinner");
    // An empty low and high mean there is no measured spread, so the single bytes value is shown
    // as "about".
    const std::optional<qint64> none;
    const qint64 mb = 1'000'000;
    // The change is measured against the original: 80 / 100 gives a 20% drop, so the row is marked
    // smaller.
    QTest::newRow("a fifth smaller, in green")
        << 80 * mb << none << none << true << false << 100 * mb << false << "about 80.0 MB"
        << "20% smaller" << true << false;
    QTest::newRow("a quarter bigger") << 125 * mb << none << none << true << false << 100 * mb << false
                                      << "about 125.0 MB"
                                      << "25% bigger" << false << false;
    // 100.2 MB against 100 MB is a 0.2% change, which is inside the half-percent band, so it reads
    // "same size".
    QTest::newRow("within half a percent is the same size")
        << qint64(100'200'000) << none << none << true << false << 100 * mb << false << "about 100.2 MB"
        << "same size" << false << false;
    // 99.4 MB is 0.6% under 100 MB, which is past half a percent; it shows as 1% and counts as
    // smaller.
    QTest::newRow("just past half a percent is smaller")
        << qint64(99'400'000) << none << none << true << false << 100 * mb << false << "about 99.4 MB"
        << "1% smaller" << true << false;
    QTest::newRow("no originals' size: no comparison")
        << 80 * mb << none << none << true << false << qint64(0) << false << "about 80.0 MB"
        << "" << false << false;
    // While more is pending, the size is only a floor ("at least"), so no comparison with the
    // original is made.
    QTest::newRow("more to come: at least, no comparison")
        << 40 * mb << none << none << true << true << 100 * mb << false << "at least 40.0 MB"
        << "" << false << false;
    QTest::newRow("nothing yet, more to come: spinner")
        << qint64(0) << none << none << false << true << 100 * mb << false << "estimating…"
        << "" << false << true;
    QTest::newRow("a silent video as sound")
        << qint64(0) << none << none << false << false << 100 * mb << true << "no sound to save"
        << "" << false << false;
    QTest::newRow("nothing to tell") << qint64(0) << none << none << false << false << 100 * mb << false << "can't tell"
                                     << "" << false << false;
    // The comparison uses bytes rather than the spread's ends: 125 / 250 gives "50% smaller".
    QTest::newRow("a measured spread in one unit")
        << 125 * mb << std::optional<qint64>(110 * mb) << std::optional<qint64>(140 * mb) << true << false << 250 * mb
        << false << "110.0–140.0 MB"
        << "50% smaller" << true << false;
    // Each end of the spread takes its own unit: 900.0 MB and 1,100 MB shown as 1.1 GB.
    QTest::newRow("a spread across units")
        << 1'000 * mb << std::optional<qint64>(900 * mb) << std::optional<qint64>(1'100 * mb) << true << false
        << 1'000 * mb << false << "900.0 MB–1.1 GB"
        << "same size" << false << false;
    // Both ends round to 120.0 MB, so the spread collapses to one "about" size.
    QTest::newRow("a spread that reads the same is one size")
        << 120 * mb << std::optional<qint64>(120'010'000) << std::optional<qint64>(120'040'000) << true << false
        << 120 * mb << false << "about 120.0 MB"
        << "same size" << false << false;
}

void TestConverterViewText::sizeLine()
{
    QFETCH(qint64, bytes);
    QFETCH(std::optional<qint64>, low);
    QFETCH(std::optional<qint64>, high);
    QFETCH(bool, any);
    QFETCH(bool, pending);
    QFETCH(qint64, original);
    QFETCH(bool, soundOfVideo);
    const SizeLine line = ConverterViewText::sizeLine(bytes, low, high, any, pending, original, soundOfVideo);
    QTEST(line.text, "text");
    QTEST(line.comparison, "comparison");
    QTEST(line.smaller, "smaller");
    // The spinner is not a field of its own; it is read from the line's look.
    QTEST(line.look == SizeLine::Look::spinner, "spinner");
}

void TestConverterViewText::words_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one file, no plural") << fileCount(1) << "1 file";
    QTest::newRow("two files") << fileCount(2) << "2 files";
    QTest::newRow("no skipped caption") << skippedCaption(0) << "";
    QTest::newRow("skipped caption") << skippedCaption(3) << "· 3 skipped (not a format Zentrova Media converts)";
    QTest::newRow("nothing waits") << convertTitle(0) << "Convert";
    QTest::newRow("three wait") << convertTitle(3) << "Convert 3";
    QTest::newRow("closing asks nothing when none waits") << waitingQuestion(0) << "";
    QTest::newRow("closing asks about one file") << waitingQuestion(1) << "1 file is waiting to be converted.";
    QTest::newRow("closing asks about several") << waitingQuestion(12) << "12 files are waiting to be converted.";
    QTest::newRow("no folder") << folderLabel({}, "/home/ann") << "Save next to the originals";
    QTest::newRow("a folder at home") << folderLabel("/home/ann/Movies", "/home/ann") << "Save to ~/Movies";
    // "/home/anna" begins with the characters "/home/ann" but lies outside it. This row checks
    // that home is matched as a whole folder, not as a bare string prefix.
    QTest::newRow("a neighbour's folder keeps its path")
        << folderLabel("/home/anna/Movies", "/home/ann") << "Save to /home/anna/Movies";
    // 0.429 is 42.9 %, and it is cut down to 42, not rounded up to 43.
    QTest::newRow("progress is cut, not rounded") << percent(0.429) << "42 %";
    // The leading empty line is skipped, and only the first line that has text is kept.
    QTest::newRow("a failure's first line") << failureLine("\nThe disk is full.\nmore") << "The disk is full.";
}

void TestConverterViewText::words()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestConverterViewText::waiting_data()
{
    QTest::addColumn<bool>("sized");
    QTest::addColumn<std::optional<qint64>>("estimate");
    QTest::addColumn<bool>("estimating");
    QTest::addColumn<QString>("text");
    QTest::newRow("estimated") << true << std::optional<qint64>(8'000'000) << false << "12.0 MB → MP3, about 8.0 MB";
    QTest::newRow("being estimated") << true << std::optional<qint64>() << true << "12.0 MB → MP3 · estimating size…";
    QTest::newRow("no estimate") << true << std::optional<qint64>() << false << "12.0 MB → MP3";
    // When the row is not sized, both the estimate and the estimating flag are ignored.
    QTest::newRow("pictures have no estimate") << false << std::optional<qint64>(1) << true << "12.0 MB → MP3";
}

void TestConverterViewText::waiting()
{
    QFETCH(bool, sized);
    QFETCH(std::optional<qint64>, estimate);
    QFETCH(bool, estimating);
    QTEST(waitingLine(12'000'000, QStringLiteral("MP3"), sized, estimate, estimating), "text");
    // With no target format the arrow points to "?", and with nothing sized there is no estimate
    // part.
    QCOMPARE(waitingLine(1'000, {}, false, {}, false), QStringLiteral("1.0 kB → ?"));
}

void TestConverterViewText::queue_data()
{
    QTest::addColumn<QList<Pace>>("rows");
    QTest::addColumn<std::optional<double>>("seconds");
    using S = Pace::State;
    // Each pace reads as {state, fraction done, seconds spent}; a row that is already finished
    // leaves 0 seconds.
    QTest::newRow("nothing left") << QList<Pace> {{S::finished, 1, 30}} << std::optional<double>(0);
    // After 2 s a row still at 0 gives no rate, and no finished row gives a pace, so no time can
    // be told.
    QTest::newRow("just started: no speed yet")
        << QList<Pace> {{S::running, 0, 2}, {S::waiting, 0, 0}} << std::optional<double>();
    // Half done in 10 s: 10 s to go.
    QTest::newRow("one row half done") << QList<Pace> {{S::running, 0.5, 10}} << std::optional<double>(10);
    // Two lanes: 10 s left in each running row, then the waiting row takes 20 s in one lane.
    QTest::newRow("two running, one waiting")
        << QList<Pace> {{S::running, 0.5, 10}, {S::running, 0.5, 10}, {S::waiting, 0, 0}} << std::optional<double>(20);
    // A finished row says how long one takes: 40 s; the fresh running row counts as a whole one.
    QTest::newRow("pace from a finished row")
        << QList<Pace> {{S::finished, 1, 40}, {S::running, 0, 0}, {S::waiting, 0, 0}} << std::optional<double>(40);
}

void TestConverterViewText::queue()
{
    QFETCH(QList<Pace>, rows);
    QFETCH(std::optional<double>, seconds);
    // The 2 is the number of lanes that rows run side by side in, which the row comments count on.
    const auto left = queueSecondsLeft(rows, 2);
    // Whether a time exists is compared first, so an empty result is never dereferenced.
    QCOMPARE(left.has_value(), seconds.has_value());
    if (seconds)
        QCOMPARE(*left, *seconds);
}

void TestConverterViewText::clockWords_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("under a minute") << 42.0 << "less than a minute left";
    // 185 s is 3 min 5 s; the seconds are dropped and it reads "about 3 min".
    QTest::newRow("minutes") << 185.0 << "about 3 min left";
    // 3900 s is 65 min, which is shown as 1 h 5 min.
    QTest::newRow("hours") << 3900.0 << "about 1 h 5 min left";
}

void TestConverterViewText::clockWords()
{
    QFETCH(double, seconds);
    QTEST(timeLeft(seconds), "text");
}

// The functions under test need no window, so a core application is enough to run them.
QTEST_GUILESS_MAIN(TestConverterViewText)
#include "tst_converterviewtext.moc"
