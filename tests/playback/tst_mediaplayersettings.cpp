/*
 * Tests MediaPlayerSettings, which reads and writes player options through the two stores it is
 * given. The window settings use names such as player.endAction and keep them in the preferences
 * under a "wx." prefix; the media Preferences use keys under fx.player. One settings object is
 * built over the shared stores in initTestCase, and init clears the window settings and most
 * fx.player keys, so values left by earlier tests do not carry over. The rows fix how values are
 * read back: wrong types fall to a default or to none, low numbers are raised to a minimum,
 * per-file dictionaries keep their size, and saves keep another program's entries.
 */
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "playback/MediaPlayerSettings.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

using S = MediaPlayerSettings;

class TestMediaPlayerSettings : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so the home lasts from initTestCase until cleanupTestCase.
    std::unique_ptr<TestSupport::TempHome> m_home;
    // Built once over the shared stores that prefs() and windows() return.
    std::unique_ptr<MediaPlayerSettings> m_settings;
    MediaPlayerSettings &settings() { return *m_settings; }
    Preferences &prefs() { return Preferences::media(); }
    WindowsSettings &windows() { return WindowsSettings::shared(); }

    // A missing key reads as an empty object, so value() on it gives Undefined, which is how the
    // rows express "removed".
    QJsonObject dictionary(const QString &key) { return prefs().object(key).value_or(QJsonObject()); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_settings = std::make_unique<MediaPlayerSettings>(prefs(), windows());
    }
    void cleanupTestCase() { m_home.reset(); }

    void init()
    {
        // The audio and subtitle track dictionaries are not cleared here; the tests that read them
        // set them first.
        for (const char *name : {"player.endAction", "player.longSkip", "player.resume", "player.slideSeconds"})
            windows().remove(QString::fromLatin1(name));
        for (const char *key : {"fx.player.eqOn", "fx.player.eqBands", "fx.player.eqPreset", "fx.player.keepPitch",
                                "fx.player.resume", "fx.player.rotation", "fx.player.barPosition"})
            prefs().remove(QString::fromLatin1(key));
    }

    // A second pair of stores: the player reads and writes only the ones it was given.
    void readsTheStoresItIsGiven()
    {
        // A second pair of stores in its own file, kept apart from the shared ones.
        Preferences other(m_home->path() + QStringLiteral("/other-preferences.json"));
        WindowsSettings otherWindows(other);
        MediaPlayerSettings given(other, otherWindows);
        otherWindows.set(QStringLiteral("player.endAction"), QStringLiteral("stop"));
        other.set(QStringLiteral("fx.player.eqOn"), true);
        QCOMPARE(given.endAction(), QStringLiteral("stop"));
        QVERIFY(given.eqOn());
        // The shared stores still read the defaults, so the writes above went only to the given
        // pair.
        QCOMPARE(settings().endAction(), QStringLiteral("next"));
        QVERIFY(!settings().eqOn());
        given.saveRotation(QStringLiteral("k"), 90);
        QCOMPARE(given.rotation(QStringLiteral("k")), 90);
        QCOMPARE(settings().rotation(QStringLiteral("k")), 0);
        // object() returns no value, so the rotation was written only to the given store.
        QVERIFY(!prefs().object(QStringLiteral("fx.player.rotation")));
    }

    // Two programs share the file: each one's entries of a dictionary survive the
    // other's saves, though neither reloads.
    void twoProgramsKeepEachOthersEntries_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"resume", "rotation", "audio track", "subtitle track"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void twoProgramsKeepEachOthersEntries()
    {
        QFETCH(QString, kind);
        // Saves one entry of the row's kind under the key; saved below checks that the value reads
        // back.
        const auto save = [&](MediaPlayerSettings &player, const QString &key) {
            if (kind == QLatin1String("resume"))
                player.saveResume(key, 60, 600);
            else if (kind == QLatin1String("rotation"))
                player.saveRotation(key, 90);
            else if (kind == QLatin1String("audio track"))
                player.saveAudioTrack(key, 1);
            else
                player.saveSubtitleTrack(key, 2);
        };
        const auto saved = [&](const MediaPlayerSettings &player, const QString &key) {
            if (kind == QLatin1String("resume"))
                return player.resumePosition(key) == 60;
            if (kind == QLatin1String("rotation"))
                return player.rotation(key) == 90;
            if (kind == QLatin1String("audio track"))
                return player.audioTrack(key) == 1;
            return player.subtitleTrack(key) == 2;
        };
        // One file per row, so the rows do not see each other's entries.
        const QString file = m_home->path() + QStringLiteral("/shared-") + kind + QStringLiteral(".json");
        // Two Preferences over the same file stand for two programs. Neither reloads between the
        // saves below.
        Preferences one(file), two(file);
        WindowsSettings oneWindows(one), twoWindows(two);
        MediaPlayerSettings first(one, oneWindows), second(two, twoWindows);
        // Each program saves and flushes in turn, three times. Every flush has to keep the entries
        // the other program flushed earlier.
        for (int i = 0; i < 3; ++i) {
            save(first, QStringLiteral("first%1").arg(i));
            QVERIFY(one.flush());
            save(second, QStringLiteral("second%1").arg(i));
            QVERIFY(two.flush());
        }
        // A third reader loads the file from disk and has to find all six entries.
        Preferences check(file);
        WindowsSettings checkWindows(check);
        const MediaPlayerSettings reader(check, checkWindows);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(saved(reader, QStringLiteral("first%1").arg(i)), qPrintable(QString::number(i)));
            QVERIFY2(saved(reader, QStringLiteral("second%1").arg(i)), qPrintable(QString::number(i)));
        }
    }

    // One row per window setting: what is stored (undefined = nothing) and what reads back.
    void userSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QJsonValue>("expected");
        // Undefined in the stored column means nothing is stored.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("endAction default") << "player.endAction" << none << QJsonValue("next");
        QTest::newRow("endAction stop") << "player.endAction" << QJsonValue("stop") << QJsonValue("stop");
        // A number where a string belongs reads as an empty string, not as the default.
        QTest::newRow("endAction wrong type") << "player.endAction" << QJsonValue(3) << QJsonValue("");
        QTest::newRow("longSkip default") << "player.longSkip" << none << QJsonValue(10);
        // Values below the minimum read as 5, and a string also reads as 5, not as 30.
        QTest::newRow("longSkip 3 is 5") << "player.longSkip" << QJsonValue(3) << QJsonValue(5);
        QTest::newRow("longSkip 20") << "player.longSkip" << QJsonValue(20) << QJsonValue(20);
        QTest::newRow("longSkip string is 5") << "player.longSkip" << QJsonValue("30") << QJsonValue(5);
        QTest::newRow("resume default") << "player.resume" << none << QJsonValue(true);
        QTest::newRow("resume off") << "player.resume" << QJsonValue(false) << QJsonValue(false);
        // A non-boolean reads as false, not as the default true.
        QTest::newRow("resume wrong type") << "player.resume" << QJsonValue(1) << QJsonValue(false);
        QTest::newRow("slideSeconds default") << "player.slideSeconds" << none << QJsonValue(4);
        // 0.5 is raised to 1.
        QTest::newRow("slideSeconds 0.5 is 1") << "player.slideSeconds" << QJsonValue(0.5) << QJsonValue(1);
        QTest::newRow("slideSeconds 6") << "player.slideSeconds" << QJsonValue(6) << QJsonValue(6);
    }

    void userSettings()
    {
        QFETCH(QString, name);
        QFETCH(QJsonValue, stored);
        QFETCH(QJsonValue, expected);
        windows().set(name, stored);
        // A window setting lands in the preferences under the "wx." prefix.
        if (!stored.isUndefined())
            QCOMPARE(prefs().value(QStringLiteral("wx.") + name), stored);
        QJsonValue actual;
        if (name == QLatin1String("player.endAction"))
            actual = settings().endAction();
        else if (name == QLatin1String("player.longSkip"))
            actual = settings().longSkip();
        else if (name == QLatin1String("player.resume"))
            actual = settings().resume();
        else
            actual = settings().slideSeconds();
        QCOMPARE(actual, expected);
    }

    void skipSymbols_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("forward");
        QTest::addColumn<QString>("help");
        // Per the rows, lengths 5, 10 and 45 have numbered symbols while 20 and 12.5 get the plain
        // ones. 3 acts as 5 because of the minimum, and the help text shows 12.5 as 12.
        QTest::newRow("3 acts as 5") << 3.0 << "gobackward.5"
                                     << "goforward.5"
                                     << "5 seconds";
        QTest::newRow("10") << 10.0 << "gobackward.10"
                            << "goforward.10"
                            << "10 seconds";
        QTest::newRow("45 has a symbol") << 45.0 << "gobackward.45"
                                         << "goforward.45"
                                         << "45 seconds";
        QTest::newRow("20 plain") << 20.0 << "gobackward"
                                  << "goforward"
                                  << "20 seconds";
        QTest::newRow("12.5 plain") << 12.5 << "gobackward"
                                    << "goforward"
                                    << "12 seconds";
    }

    void skipSymbols()
    {
        QFETCH(double, stored);
        QFETCH(QString, back);
        QFETCH(QString, forward);
        QFETCH(QString, help);
        // The length is stored as a double, so a fractional value reaches the readers.
        windows().set(QStringLiteral("player.longSkip"), stored);
        QCOMPARE(settings().skipSymbol(false), back);
        QCOMPARE(settings().skipSymbol(true), forward);
        QCOMPARE(settings().skipHelp(), help);
    }

    // Each row saves over an older position of 30 s, so "removed" is visible.
    void saveResume_data()
    {
        // For example, the 600 s rows keep 584.9, which leaves 15.1 s, but remove 590, which
        // leaves 10 s. At 120 s, 60 is kept and 106 is removed.
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QJsonValue>("stored");
        const QJsonValue removed(QJsonValue::Undefined);
        QTest::newRow("119 s video never kept") << 119.0 << 60.0 << removed;
        QTest::newRow("120 s video at 60 kept") << 120.0 << 60.0 << QJsonValue(60.0);
        QTest::newRow("120 s video at 106 removed") << 120.0 << 106.0 << removed;
        QTest::newRow("10 min at 7 kept") << 600.0 << 7.0 << QJsonValue(7.0);
        QTest::newRow("10 min at 9:50 removed") << 600.0 << 590.0 << removed;
        QTest::newRow("10 min at 5 removed") << 600.0 << 5.0 << removed;
        QTest::newRow("10 min at 584.9 kept") << 600.0 << 584.9 << QJsonValue(584.9);
    }

    void saveResume()
    {
        QFETCH(double, duration);
        QFETCH(double, seconds);
        QFETCH(QJsonValue, stored);
        const QString key = QStringLiteral("/videos/a.mp4");
        // The earlier 30 s entry means a removal shows up as a missing key rather than a key that
        // was never written.
        settings().saveResume(key, 30, 600);
        QCOMPARE(settings().resumePosition(key), std::optional<double>(30));
        settings().saveResume(key, seconds, duration);
        // Compares the raw stored JSON, which is Undefined when the entry was removed.
        QCOMPARE(dictionary(QStringLiteral("fx.player.resume")).value(key), stored);
    }

    void resumePosition_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<double>("expected");  // -1: none
        // Exactly 5 reads as no position while 5.5 is returned, so a position has to be above 5.
        QTest::newRow("exactly 5 ignored") << QJsonValue(5) << -1.0;
        QTest::newRow("5.5 read") << QJsonValue(5.5) << 5.5;
        QTest::newRow("string ignored") << QJsonValue("100") << -1.0;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << -1.0;
    }

    void resumePosition()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(double, expected);
        QJsonObject positions;
        if (!stored.isUndefined())
            positions.insert(QStringLiteral("k"), stored);
        // Replaces the whole dictionary; it is empty in the absent row.
        prefs().set(QStringLiteral("fx.player.resume"), positions);
        const auto position = settings().resumePosition(QStringLiteral("k"));
        // value_or(-1) turns "no position" into the column's -1.
        QCOMPARE(position.value_or(-1), expected);
    }

    void dictionariesCapped_data()
    {
        QTest::addColumn<QString>("prefKey");
        QTest::newRow("resume") << "fx.player.resume";
        QTest::newRow("rotation") << "fx.player.rotation";
        QTest::newRow("audio track") << "fx.player.audioTrack";
        QTest::newRow("subtitle track") << "fx.player.subtitleTrack";
    }

    void dictionariesCapped()
    {
        QFETCH(QString, prefKey);
        QJsonObject full;
        // 300 entries keyed /a/000.mp4 to /a/299.mp4, with values the readers accept: 100 for
        // resume and 90 for the others.
        for (int i = 0; i < 300; ++i)
            full.insert(QStringLiteral("/a/%1.mp4").arg(i, 3, 10, QLatin1Char('0')),
                        prefKey.endsWith("resume") ? 100.0 : 90);
        prefs().set(prefKey, full);
        // '-' sorts before '.', so this key comes before every existing one. A cap that dropped
        // keys by their order would drop it.
        const QString last = QStringLiteral("/a/000-new.mp4");  // sorts among the first
        if (prefKey.endsWith("rotation"))
            settings().saveRotation(last, 180);
        else if (prefKey.endsWith("resume"))
            settings().saveResume(last, 50, 600);
        else if (prefKey.endsWith("audioTrack"))
            settings().saveAudioTrack(last, 2);
        else
            settings().saveSubtitleTrack(last, -1);
        const QJsonObject stored = dictionary(prefKey);
        // The size stays at 300 while the new key is present, so one older entry made room for it.
        QCOMPARE(stored.size(), 300);
        QVERIFY(stored.contains(last));
        if (prefKey.endsWith("rotation"))
            QCOMPARE(settings().rotation(last), 180);
        else if (prefKey.endsWith("resume"))
            QCOMPARE(settings().resumePosition(last), std::optional<double>(50));
        else if (prefKey.endsWith("audioTrack"))
            QCOMPARE(settings().audioTrack(last), std::optional<int>(2));
        else
            QCOMPARE(settings().subtitleTrack(last), std::optional<int>(-1));
    }

    // A chosen track reads back; anything odd stored reads as no choice.
    void tracks_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<std::optional<int>>("audio");
        QTest::addColumn<std::optional<int>>("subtitle");
        QTest::newRow("second") << QJsonValue(1) << std::optional<int>(1) << std::optional<int>(1);
        // -1 is a valid choice for subtitles but reads as none for audio.
        QTest::newRow("off is for subtitles only") << QJsonValue(-1) << std::optional<int>() << std::optional<int>(-1);
        QTest::newRow("below off") << QJsonValue(-2) << std::optional<int>() << std::optional<int>();
        QTest::newRow("fraction") << QJsonValue(1.5) << std::optional<int>() << std::optional<int>();
        QTest::newRow("string") << QJsonValue("1") << std::optional<int>() << std::optional<int>();
        // 1e12 is outside the int range and reads as none, like the fractions and strings above.
        QTest::newRow("absurd") << QJsonValue(1e12) << std::optional<int>() << std::optional<int>();
    }
    void tracks()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(std::optional<int>, audio);
        QFETCH(std::optional<int>, subtitle);
        prefs().set(QStringLiteral("fx.player.audioTrack"), QJsonObject {{"k", stored}});
        prefs().set(QStringLiteral("fx.player.subtitleTrack"), QJsonObject {{"k", stored}});
        QCOMPARE(settings().audioTrack(QStringLiteral("k")), audio);
        QCOMPARE(settings().subtitleTrack(QStringLiteral("k")), subtitle);
        // A key with no entry reads as no choice.
        QVERIFY(!settings().audioTrack(QStringLiteral("other")));
    }

    void forgetResume()
    {
        settings().saveResume(QStringLiteral("a"), 50, 600);
        settings().saveResume(QStringLiteral("b"), 60, 600);
        // A set removes only the named entries; nullopt removes the whole dictionary key.
        settings().forgetResume(QSet<QString> {QStringLiteral("a")});
        QVERIFY(!settings().resumePosition(QStringLiteral("a")));
        QCOMPARE(settings().resumePosition(QStringLiteral("b")), std::optional<double>(60));
        settings().forgetResume(std::nullopt);
        QVERIFY(!prefs().contains(QStringLiteral("fx.player.resume")));
    }

    void rotations_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("90") << QJsonValue(90) << 90;
        // A fraction or a string reads as 0, the same as an absent entry.
        QTest::newRow("fraction reads 0") << QJsonValue(90.5) << 0;
        QTest::newRow("string reads 0") << QJsonValue("90") << 0;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 0;
    }

    void rotations()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, expected);
        QJsonObject rotations;
        if (!stored.isUndefined())
            rotations.insert(QStringLiteral("k"), stored);
        prefs().set(QStringLiteral("fx.player.rotation"), rotations);
        QCOMPARE(settings().rotation(QStringLiteral("k")), expected);
    }

    void rotationBackToZeroRemoves()
    {
        settings().saveRotation(QStringLiteral("k"), 270);
        QCOMPARE(dictionary(QStringLiteral("fx.player.rotation")).value(QStringLiteral("k")), QJsonValue(270));
        // Saving 0 removes the entry, so the dictionary holds only rotated files.
        settings().saveRotation(QStringLiteral("k"), 0);
        QVERIFY(!dictionary(QStringLiteral("fx.player.rotation")).contains(QStringLiteral("k")));
    }

    void eqBands_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<float>("third");  // band 2 as read
        // Exactly ten numbers are needed. Nine values, or any value that is not a number, give
        // all-flat bands.
        QTest::newRow("ten numbers") << QJsonValue(QJsonArray {0, 0, 4.5, 0, 0, 0, 0, 0, 0, 1}) << 4.5f;
        QTest::newRow("nine numbers are flat") << QJsonValue(QJsonArray {0, 0, 4.5, 0, 0, 0, 0, 0, 0}) << 0.f;
        QTest::newRow("a string is flat") << QJsonValue(QJsonArray {0, 0, 4.5, 0, 0, "x", 0, 0, 0, 1}) << 0.f;
        QTest::newRow("not an array") << QJsonValue(3) << 0.f;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 0.f;
    }

    void eqBands()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(float, third);
        prefs().set(QStringLiteral("fx.player.eqBands"), stored);
        const auto bands = settings().eqBands();
        QCOMPARE(bands[2], third);
        // A flat third band in the row means the whole array has to equal the zero-initialised
        // Bands.
        if (third == 0.f)
            QCOMPARE(bands, S::Bands {});
    }

    void audioKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QJsonValue>("expected");
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("eqOn default") << "fx.player.eqOn" << none << QJsonValue(false);
        QTest::newRow("eqOn on") << "fx.player.eqOn" << QJsonValue(true) << QJsonValue(true);
        // Wrong types fall back to the defaults: false for eqOn, and true for keepPitch, since 0
        // is not a boolean.
        QTest::newRow("eqOn wrong type") << "fx.player.eqOn" << QJsonValue("yes") << QJsonValue(false);
        QTest::newRow("eqPreset default") << "fx.player.eqPreset" << none << QJsonValue("Flat");
        QTest::newRow("eqPreset Rock") << "fx.player.eqPreset" << QJsonValue("Rock") << QJsonValue("Rock");
        QTest::newRow("keepPitch default") << "fx.player.keepPitch" << none << QJsonValue(true);
        QTest::newRow("keepPitch off") << "fx.player.keepPitch" << QJsonValue(false) << QJsonValue(false);
        QTest::newRow("keepPitch wrong type") << "fx.player.keepPitch" << QJsonValue(0) << QJsonValue(true);
    }

    void audioKeys()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(QJsonValue, expected);
        prefs().set(key, stored);
        QJsonValue actual;
        if (key.endsWith(QLatin1String("eqOn")))
            actual = settings().eqOn();
        else if (key.endsWith(QLatin1String("eqPreset")))
            actual = settings().eqPreset();
        else
            actual = settings().keepPitch();
        QCOMPARE(actual, expected);
    }

    void audioWritesRoundTrip()
    {
        settings().setEqOn(true);
        settings().setKeepPitch(false);
        settings().setEqPreset(QStringLiteral("Custom"));
        S::Bands bands {};
        bands[3] = 7.5f;
        bands[9] = -12.f;
        settings().setEqBands(bands);
        QCOMPARE(prefs().value(QStringLiteral("fx.player.eqOn")), QJsonValue(true));
        QCOMPARE(prefs().value(QStringLiteral("fx.player.keepPitch")), QJsonValue(false));
        // The bands are stored as a 10-element array.
        QCOMPARE(prefs().array(QStringLiteral("fx.player.eqBands"))->size(), 10);
        QCOMPARE(settings().eqBands(), bands);
        QCOMPARE(settings().eqPreset(), QStringLiteral("Custom"));
    }

    void barPosition()
    {
        QVERIFY(!settings().barPosition());
        settings().setBarPosition(QPointF(12, 340));
        QCOMPARE(settings().barPosition(), std::optional<QPointF>(QPointF(12, 340)));
        // An array holding a single number is not a position and reads as none.
        prefs().set(QStringLiteral("fx.player.barPosition"), QJsonArray {1});
        QVERIFY(!settings().barPosition());
    }

    void rateLabels_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << 1.f << QStringLiteral("1×");
        QTest::newRow("1.5") << 1.5f << QStringLiteral("1.5×");
        QTest::newRow("0.25") << 0.25f << QStringLiteral("0.25×");
        // The label rounds to two decimals and drops trailing zeros, so 1 reads "1×", not "1.00×".
        QTest::newRow("1.234 rounds") << 1.234f << QStringLiteral("1.23×");
        QTest::newRow("0.1") << 0.1f << QStringLiteral("0.1×");
    }

    void rateLabels()
    {
        QFETCH(float, rate);
        QFETCH(QString, label);
        QCOMPARE(S::rateLabel(rate), label);
    }

    void fixedTables()
    {
        // The tables have to match exactly, in this order.
        QCOMPARE(S::rates(), (QList<float> {0.1f, 0.25f, 0.5f, 0.75f, 1.f, 1.25f, 1.5f, 1.75f, 2.f, 2.5f, 3.f, 4.f}));
        QCOMPARE(S::skipLengths(), (QList<int> {5, 10, 15, 30, 60}));
        QCOMPARE(S::slideIntervals(), (QList<int> {2, 3, 4, 6, 10}));
    }
};

QTEST_GUILESS_MAIN(TestMediaPlayerSettings)
#include "tst_mediaplayersettings.moc"
