/*
 * Checks that Scrubber swaps personal details in log text for placeholders such as ~, <user>,
 * <mac>, <email> and <number>, and that it cuts web addresses short. The tests use a fixed,
 * made-up identity, so the results do not depend on the machine. A data-driven test runs each
 * message through a new Scrubber built from that identity. A second test checks the order of the
 * find/replace pairs. The last test checks that Log::scrub uses the real current user's home
 * folder.
 */
#include "log/Log.h"
#include "log/Scrubber.h"

#include <QTest>

class TestScrub : public QObject
{
    Q_OBJECT

private slots:
    void scrub_data();
    void scrub();
    void replacementsLongestFirst();
    void currentUserIsScrubbed();
};

namespace {

// Gives the home folder, full name, short name and computer name, in the order that Identity's
// brace initialization takes them. The two-letter short name never shows up among the replacements
// checked in replacementsLongestFirst.
Scrubber::Identity identity()
{
    return {QStringLiteral("/home/tester"), QStringLiteral("Ann Lee"), QStringLiteral("al"),
            QStringLiteral("studio-box")};
}

}  // namespace

void TestScrub::scrub_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("home folder") << "Opened /home/tester/Movies/a.mkv"
                                 << "Opened ~/Movies/a.mkv";
    // The home folder matches without regard to case, so /HOME/Tester is still turned into ~.
    QTest::newRow("home folder, other case") << "Opened /HOME/Tester/a.mkv"
                                             << "Opened ~/a.mkv";
    QTest::newRow("full name") << "Hello Ann Lee!"
                               << "Hello <user>!";
    QTest::newRow("name words in any case") << "ANN met lee"
                                            << "<user> met <user>";
    // Name words are replaced inside longer words as well, not only as whole words: "Ann" in
    // Annabel and "lee" in Fleet both become <user>.
    QTest::newRow("name inside a longer word") << "Annabel Fleet"
                                               << "<user>abel F<user>t";
    QTest::newRow("short name of two letters stays") << "al and AL"
                                                     << "al and AL";
    QTest::newRow("computer name") << "host Studio-Box here"
                                   << "host <mac> here";
    // Folders of other users are found by their /Users/ or /home/ prefix, not by the identity, and
    // only the user part is replaced.
    QTest::newRow("other user's folder") << "/Users/bob/Movies/x.mp4"
                                         << "/Users/<user>/Movies/x.mp4";
    QTest::newRow("other user's home folder") << "/home/bob/Music/y.flac"
                                              << "/home/<user>/Music/y.flac";
    QTest::newRow("e-mail") << "mail bob.smith+tag@example.co.uk now"
                            << "mail <email> now";
    // Web addresses keep their scheme, host and port, and everything after that (path, query and
    // fragment) becomes a single ellipsis. An address with no path still gets the slash and the
    // ellipsis.
    QTest::newRow("https with port, path and query")
        << "GET https://media.example.com:8443/a/b.m3u8?token=x#f done"
        << QStringLiteral("GET https://media.example.com:8443/\u2026 done");
    QTest::newRow("http without path") << "see http://example.org" << QStringLiteral("see http://example.org/\u2026");
    QTest::newRow("phone number") << "call +1 (555) 123-4567 now"
                                  << "call <number> now";
    QTest::newRow("phone number, plain") << "call 555 123 4567 now"
                                         << "call <number> now";
    // A run of digits right after #, right before a full stop, or split into dotted groups is not
    // taken for a phone number.
    QTest::newRow("digits after #") << "ticket #5551234567 open"
                                    << "ticket #5551234567 open";
    QTest::newRow("digits before a full stop") << "id 5551234567.mp4"
                                               << "id 5551234567.mp4";
    QTest::newRow("digits in dotted groups") << "v 555.123.4567 x"
                                             << "v 555.123.4567 x";
    // The digits of the IP address and port are not replaced with <number>.
    QTest::newRow("loopback address kept apart from numbers")
        << "http://127.0.0.1:5000/abc/def.ts" << QStringLiteral("http://127.0.0.1:5000/\u2026");
    QTest::newRow("nothing personal") << "Playback started at 12.5 s"
                                      << "Playback started at 12.5 s";
}

void TestScrub::scrub()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(Scrubber(identity()).scrub(message), expected);
}

void TestScrub::replacementsLongestFirst()
{
    const auto pairs = Scrubber(identity()).replacements();
    QStringList finds;
    for (const auto &pair : pairs)
        finds << pair.first;
    // Equal lengths keep their order: home first, then the names, then the computer.
    QCOMPARE(finds, (QStringList {"/home/tester", "studio-box", "Ann Lee", "Ann", "Lee"}));
}

void TestScrub::currentUserIsScrubbed()
{
    // Reads the identity of the account running the test, not the fixed one above.
    const Scrubber::Identity me = Scrubber::current();
    QVERIFY(!me.home.isEmpty());
    // Log::scrub is expected to scrub with this same current identity, so the real home prefix
    // turns into ~.
    QCOMPARE(Log::scrub(me.home + QStringLiteral("/x.mkv")), QStringLiteral("~/x.mkv"));
}

QTEST_GUILESS_MAIN(TestScrub)
#include "tst_scrub.moc"
