/*
 * Table-driven check that FailureSentence::of turns ffmpeg's error output into one sentence for a
 * given reader. Each row supplies the raw lines, the reader, whether the run was a rewrap, and the
 * exact expected text. A recognised cause yields a fixed sentence, and output with no known cause
 * yields a line that differs by reader.
 */
#include "core/MediaApp.h"
#include "engine/FailureSentence.h"

#include <QTest>

using Reader = FailureSentence::Reader;
// Registered so the reader enum can be a data-table column.
Q_DECLARE_METATYPE(Reader)

// One failure of ffmpeg read by the window, the terminal and the player: the rules are
// shared, and only what is said when none explains the lines differs. The converter's
// model suite holds the table of ffmpeg's wordings.
class TestFailureSentence : public QObject
{
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
};

void TestFailureSentence::readers_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<bool>("rewrap");
    QTest::addColumn<QString>("expected");
    // Taken from MediaApp so the player rows follow the application's name instead of hard-coding
    // it.
    const QString app = MediaApp::name();
    const QString full = QStringLiteral("Error writing trailer of /media/usb/x.mp4: No space left on device");
    const QString damaged = QStringLiteral("[matroska,webm @ 0x1] EBML header parsing failed\n"
                                           "/home/ana/x.mkv: Invalid data found when processing input");
    const QString damagedSentence = QStringLiteral("This file looks damaged or isn't really a video or audio file.");
    const QString tag = QStringLiteral("[mp4 @ 0x1] Could not find tag for codec theora in stream #0");
    const QString unknown = QStringLiteral("Frobnication unit overheated\nGiving up on pass 2\n");

    QTest::newRow("disk full: window") << full << Reader::window << false << "The disk is full.";
    QTest::newRow("disk full: terminal") << full << Reader::terminal << false << "The disk is full.";
    // Playing, the user chose no folder: the tool's own last line says more.
    QTest::newRow("disk full: player") << full << Reader::player << false
                                       << app + " couldn't play this file. " + full;
    QTest::newRow("damaged: window") << damaged << Reader::window << false << damagedSentence;
    QTest::newRow("damaged: terminal") << damaged << Reader::terminal << false << damagedSentence;
    QTest::newRow("damaged: player") << damaged << Reader::player << false << damagedSentence;
    // The same missing-tag line reads differently by run: a rewrap gets rewrapRefused(), while an
    // encode asks for another format.
    QTest::newRow("a rewrap's missing tag") << tag << Reader::window << true
                                            << FailureSentence::rewrapRefused();
    QTest::newRow("an encode's missing tag")
        << tag << Reader::terminal << false
        << "The chosen format can't hold this file's video or sound. Choose another format.";
    QTest::newRow("unexplained: window") << unknown << Reader::window << false
                                         << "The conversion failed. Show Details has FFmpeg's last words.";
    QTest::newRow("unexplained: terminal") << unknown << Reader::terminal << false << "The conversion failed.";
    // The trailing newline is ignored, and the player quotes the last non-empty line. Setting the
    // rewrap flag leaves the player's sentence for unexplained output unchanged.
    QTest::newRow("unexplained: player") << unknown << Reader::player << true
                                         << app + " couldn't play this file. Giving up on pass 2";
}

void TestFailureSentence::readers()
{
    QFETCH(QString, lines);
    QFETCH(Reader, reader);
    QFETCH(bool, rewrap);
    QFETCH(QString, expected);
    // Every row passes the same path, which is also the file named in the damaged input's second
    // line.
    QCOMPARE(FailureSentence::of(lines, QStringLiteral("/home/ana/x.mkv"), reader, rewrap), expected);
}

QTEST_GUILESS_MAIN(TestFailureSentence)
#include "tst_failuresentence.moc"
