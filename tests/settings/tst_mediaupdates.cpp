// Update checks against PackageKit's D-Bus interface, served on a private system bus
// by a stand-in (FakePackageKit.h) that knows what is installed and what the
// sources hold.
#include "FakePackageKit.h"

#include "core/Preferences.h"
#include "platform/PackageKit.h"
#include "settings/MediaUpdates.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using State = MediaUpdates::State;
using Sources = FakePackageKit::Sources;

Q_DECLARE_METATYPE(std::optional<FakePackageKit::Sources>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestMediaUpdates : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase and released in cleanupTestCase, so the temporary home exists only
    // while the test functions run.
    std::unique_ptr<TestSupport::TempHome> m_home;
    PrivateSystemBus m_bus;

    // A started model over the stand-in (none when `sources` is empty), settled.
    struct Run
    {
        std::unique_ptr<FakePackageKit> fake;
        std::unique_ptr<PackageKit> packageKit;
        std::unique_ptr<MediaUpdates> updates;
    };
    Run started(const std::optional<Sources> &sources)
    {
        Run run;
        if (sources) {
            run.fake = std::make_unique<FakePackageKit>(*sources);
            if (!run.fake->registered())
                qFatal("the stand-in could not take PackageKit's name");
        }
        run.packageKit = std::make_unique<PackageKit>(QStringLiteral("zentrova-media"));
        run.updates = std::make_unique<MediaUpdates>(Preferences::media(), *run.packageKit);
        run.updates->start();
        // start() sends the probe, and Starting lasts until its answer. The test waits up to 10 s
        // for any other state; any state counts, Absent included.
        if (!QTest::qWaitFor([&] { return run.updates->state() != State::Starting; }, 10000))
            qFatal("no answer to the probe");
        return run;
    }

    // The stored value is seconds since 2001-01-01 UTC, as a double. For example, secondsAgo =
    // 3600 stores now minus an hour. A negative value such as -3 days lands in the future, which
    // is how "clock set back" is modelled. With no value the key is removed, which reads as never
    // checked.
    static void setLastCheck(std::optional<qint64> secondsAgo)
    {
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        if (secondsAgo)
            Preferences::media().set(QString::fromLatin1(MediaUpdates::lastCheckKey),
                                     double(reference.secsTo(QDateTime::currentDateTimeUtc()) - *secondsAgo));
        else
            Preferences::media().remove(QString::fromLatin1(MediaUpdates::lastCheckKey));
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        QVERIFY(m_bus.start());
    }

    // Every test function and data row starts with automatic checks off and no last check, so
    // start() only checks on its own where a test turns this back on.
    void init()
    {
        Preferences::media().set(QString::fromLatin1(MediaUpdates::automaticKey), false);
        setLastCheck(std::nullopt);
    }

    void beforeStartNothingChecks()
    {
        FakePackageKit fake(Sources {QStringLiteral("1.0.0-1"), QStringLiteral("1.1.0-1"), {}, {}, false});
        PackageKit packageKit(QStringLiteral("zentrova-media"));
        // The key is removed rather than set, to show that automatic() falls back to true when
        // nothing is stored.
        Preferences::media().remove(QString::fromLatin1(MediaUpdates::automaticKey));
        MediaUpdates updates(Preferences::media(), packageKit);
        QCOMPARE(updates.state(), State::Starting);
        QVERIFY(!updates.canCheck());
        QVERIFY(updates.automatic());  // on until the user says otherwise
        updates.check();
        QTest::qWait(100);
        QVERIFY(fake.calls.isEmpty());
    }

    // The detail column is matched with contains(), so a row may give only part of the text.
    void checks_data()
    {
        QTest::addColumn<std::optional<Sources>>("sources");
        QTest::addColumn<State>("afterStart");
        QTest::addColumn<State>("afterCheck");
        QTest::addColumn<QString>("newVersion");
        QTest::addColumn<QString>("detail");

        QTest::newRow("absent") << std::optional<Sources>() << State::Absent << State::Absent << QString()
                                << QStringLiteral("Checking for updates is off: this system has no PackageKit");
        // An empty Sources has no installed version, so Resolve answers with a not-installed
        // package (info 2). The model then treats the update check as unavailable.
        QTest::newRow("not installed from a package")
            << std::optional<Sources>(Sources {}) << State::Absent << State::Absent << QString()
            << QStringLiteral("Checking for updates is off: Zentrova Media wasn't installed from a package.");
        QTest::newRow("update found") << std::optional<Sources>(Sources {"1.0.0-1", "1.1.0-1", {}, {}, false})
                                      << State::Idle << State::UpdateFound << QStringLiteral("1.1.0-1")
                                      << QStringLiteral("Version 1.1.0-1 is in your system's software sources");
        QTest::newRow("no update") << std::optional<Sources>(Sources {"1.0.0-1", {}, {}, {}, false}) << State::Idle
                                   << State::UpToDate << QString() << QStringLiteral("is the newest");
        QTest::newRow("error") << std::optional<Sources>(Sources {"1.0.0-1", {}, "Cannot reach the mirror", {}, false})
                               << State::Idle << State::Failed << QString()
                               << QStringLiteral("Cannot reach the mirror");
        // RefreshCache fails but GetUpdates still answers from the cache, so the update is found.
        // A failed refresh does not end the check.
        QTest::newRow("refresh refused, the cache answers")
            << std::optional<Sources>(Sources {"1.0.0-1", "1.1.0-1", {}, "Not authorized", false}) << State::Idle
            << State::UpdateFound << QStringLiteral("1.1.0-1") << QStringLiteral("you have");
    }

    void checks()
    {
        QFETCH(std::optional<Sources>, sources);
        QFETCH(State, afterStart);
        QFETCH(State, afterCheck);
        QFETCH(QString, newVersion);
        QFETCH(QString, detail);

        Run run = started(sources);
        MediaUpdates &updates = *run.updates;
        QCOMPARE(updates.state(), afterStart);
        QCOMPARE(updates.canCheck(), afterStart == State::Idle);
        if (run.fake)
            QCOMPARE(run.fake->calls, QStringList {QStringLiteral("Resolve 4 zentrova-media")});

        // The spy is made after start(), so it counts only the changes caused by check().
        QSignalSpy canCheck(&updates, &MediaUpdates::canCheckChanged);
        updates.check();
        if (afterStart == State::Idle) {
            QCOMPARE(updates.state(), State::Checking);
            QVERIFY(!updates.canCheck());
        }
        QTRY_COMPARE(updates.state(), afterCheck);
        QCOMPARE(updates.newVersion(), newVersion);
        QVERIFY2(updates.detail().contains(detail), qPrintable(updates.detail()));
        QCOMPARE(updates.canCheck(), afterStart == State::Idle);
        // Off while checking, on again after: two changes, or none when it never could.
        QCOMPARE(canCheck.count(), afterStart == State::Idle ? 2 : 0);
        // mid(1) skips the probe. A check is a RefreshCache followed by GetUpdates with filter 2.
        if (afterStart == State::Idle)
            QCOMPARE(run.fake->calls.mid(1),
                     (QStringList {QStringLiteral("RefreshCache"), QStringLiteral("GetUpdates 2")}));
    }

    void checkingHoldsUntilTheAnswer()
    {
        // holdUpdates parks the GetUpdates answer in fake->held. One held entry means the refresh
        // has finished and GetUpdates has arrived.
        Run run = started(Sources {"1.0.0-1", {}, {}, {}, true});
        MediaUpdates &updates = *run.updates;
        updates.check();
        QTRY_COMPARE(run.fake->held.size(), std::size_t(1));
        QCOMPARE(updates.state(), State::Checking);
        QVERIFY(!updates.canCheck());
        updates.check();  // a second ask while checking starts nothing
        QTest::qWait(100);
        // The log must show only one GetUpdates, which proves the second check() made no call of
        // its own.
        QCOMPARE(run.fake->calls.count(QStringLiteral("GetUpdates 2")), 1);
        // release() runs the parked answer, which carries no update, so the model settles in
        // UpToDate.
        run.fake->release();
        QTRY_COMPARE(updates.state(), State::UpToDate);
        QVERIFY(updates.canCheck());
    }

    // The rows place the threshold somewhere between one hour and 25 hours. A last check in the
    // future counts as due, and with automatic off the model never checks at launch.
    void dailyCheckAtLaunch_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<std::optional<qint64>>("lastCheckAgo");
        QTest::addColumn<bool>("checks");
        QTest::newRow("never checked") << true << std::optional<qint64>() << true;
        QTest::newRow("a day ago") << true << std::optional<qint64>(25 * 3600) << true;
        QTest::newRow("an hour ago") << true << std::optional<qint64>(3600) << false;
        QTest::newRow("clock set back") << true << std::optional<qint64>(-3 * 24 * 3600) << true;
        QTest::newRow("switched off") << false << std::optional<qint64>() << false;
    }

    void dailyCheckAtLaunch()
    {
        QFETCH(bool, automatic);
        QFETCH(std::optional<qint64>, lastCheckAgo);
        QFETCH(bool, checks);
        Preferences::media().set(QString::fromLatin1(MediaUpdates::automaticKey), automatic);
        setLastCheck(lastCheckAgo);

        auto fake = std::make_unique<FakePackageKit>(Sources {"1.0.0-1", "1.1.0-1", {}, {}, false});
        PackageKit packageKit(QStringLiteral("zentrova-media"));
        MediaUpdates updates(Preferences::media(), packageKit);
        QSignalSpy found(&updates, &MediaUpdates::updateFoundAutomatically);
        updates.start();
        // Two starts must still send only one probe, as the Resolve count below confirms.
        updates.start();  // a second start does nothing
        if (checks) {
            QTRY_COMPARE(updates.state(), State::UpdateFound);
            QCOMPARE(found.count(), 1);
            QVERIFY(updates.lastCheck());
            // lastCheck() is recorded when the automatic check completes, within a minute of now.
            QVERIFY(qAbs(updates.lastCheck()->secsTo(QDateTime::currentDateTimeUtc())) < 60);
        } else {
            QTRY_COMPARE(updates.state(), State::Idle);
            QTest::qWait(200);
            QCOMPARE(updates.state(), State::Idle);
            QCOMPARE(found.count(), 0);
        }
        QCOMPARE(fake->calls.count(QStringLiteral("GetUpdates 2")), checks ? 1 : 0);
        QCOMPARE(fake->calls.count(QStringLiteral("Resolve 4 zentrova-media")), 1);

        // Asked by the user, an update is shown by the asker, not announced.
        found.clear();
        updates.check();
        QTRY_COMPARE(updates.state(), State::UpdateFound);
        QCOMPARE(found.count(), 0);
    }

    // A run that goes on for days checks again once the last check is a day old,
    // and not before; switched off, it never does.
    void dailyCheckWhileRunning_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<qint64>("agedTo");
        QTest::addColumn<int>("checks");
        // The counts include the launch check: 2 means the launch check plus one daily check, and
        // 1 means only the launch check.
        QTest::newRow("a day passes") << true << qint64(25 * 3600) << 2;
        QTest::newRow("an hour passes") << true << qint64(3600) << 1;
        QTest::newRow("switched off meanwhile") << false << qint64(25 * 3600) << 1;
    }

    void dailyCheckWhileRunning()
    {
        QFETCH(bool, automatic);
        QFETCH(qint64, agedTo);
        QFETCH(int, checks);
        Preferences::media().set(QString::fromLatin1(MediaUpdates::automaticKey), true);
        auto fake = std::make_unique<FakePackageKit>(Sources {"1.0.0-1", {}, {}, {}, false});
        PackageKit packageKit(QStringLiteral("zentrova-media"));
        MediaUpdates updates(Preferences::media(), packageKit);
        // 50 is paired with the 400 ms wait below, which the test counts as several looks.
        // Automatic is on and no last check is stored, so a launch check runs first.
        updates.start(50);
        QTRY_COMPARE(updates.state(), State::UpToDate);  // the launch check
        // The switch is applied only after the launch check, so that check is counted in every
        // row.
        updates.setAutomatic(automatic);
        setLastCheck(agedTo);  // time passes
        QTest::qWait(400);  // several looks
        QTRY_COMPARE(fake->calls.count(QStringLiteral("GetUpdates 2")), checks);
        QTest::qWait(200);
        QCOMPARE(fake->calls.count(QStringLiteral("GetUpdates 2")), checks);  // once, then not again
    }

    void automaticSwitchIsStored()
    {
        PackageKit packageKit(QStringLiteral("zentrova-media"));
        MediaUpdates updates(Preferences::media(), packageKit);
        QSignalSpy spy(&updates, &MediaUpdates::automaticChanged);
        updates.setAutomatic(true);
        QCOMPARE(spy.count(), 1);
        updates.setAutomatic(true);
        QCOMPARE(spy.count(), 1);  // no change, no notification
        updates.setAutomatic(false);
        QCOMPARE(spy.count(), 2);
        // value_or(true) makes the comparison fail if nothing was stored, so the stored false is
        // what passes.
        QCOMPARE(Preferences::media().boolean(QString::fromLatin1(MediaUpdates::automaticKey)).value_or(true), false);
    }

    void daemonGoneBetweenProbeAndCheck()
    {
        Run run = started(Sources {"1.0.0-1", {}, {}, {}, false});
        QCOMPARE(run.updates->state(), State::Idle);
        run.fake.reset();
        run.updates->check();
        QTRY_COMPARE(run.updates->state(), State::Absent);
        QVERIFY(!run.updates->canCheck());
    }

    // Only the home is released here; the private bus stays up until the test object itself is
    // destroyed.
    void cleanupTestCase() { m_home.reset(); }
};

// QTEST_GUILESS_MAIN runs on a QCoreApplication, which is enough for D-Bus and timers.
QTEST_GUILESS_MAIN(TestMediaUpdates)
#include "moc_FakePackageKit.cpp"
#include "tst_mediaupdates.moc"
