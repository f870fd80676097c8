/*
 * Tests WindowsSettings, which reads and writes settings in a Preferences store under names
 * prefixed with "wx." and falls back to built-in defaults when nothing is stored. Each test gets a
 * new Preferences backed by a JSON file in its own temporary folder, with a WindowsSettings built
 * on it. Typed reads and WindowsSettingBinding are checked against stored, missing and wrongly
 * typed values. WindowsSettingBinding adds a caller's fallback and signals only when its value
 * really changes. The revision counter is checked to rise on every write made through the
 * settings, and on a reload that brings in a changed "wx." key.
 */
#include "core/Preferences.h"
#include "core/WindowsSettings.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestWindowsSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshValues_data();
    void freshValues();
    void typedReads_data();
    void typedReads();
    void setThenRemoveReturnsToDefault();
    void storedUnderPrefixedKey();
    void everyWriteRaisesRevision();
    void otherProcessWriteRaisesRevision();
    void binding_data();
    void binding();
    void bindingWritesAndNotifiesOnlyOnChange();

private:
    // Created fresh by init and destroyed by cleanup for every test function and every data row,
    // so no stored value leaks between cases.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<WindowsSettings> m_settings;
};

void TestWindowsSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("preferences.json")));
    // WindowsSettings is built over *m_prefs, so the store must exist first.
    m_settings = std::make_unique<WindowsSettings>(*m_prefs);
}

void TestWindowsSettings::cleanup()
{
    // Torn down in reverse order of creation, so the settings never outlive the store they were
    // built on, and the store never outlives the folder holding its file.
    m_settings.reset();
    m_prefs.reset();
    m_dir.reset();
}

void TestWindowsSettings::freshValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("end action") << "player.endAction" << QJsonValue(QStringLiteral("next"));
    QTest::newRow("long skip") << "player.longSkip" << QJsonValue(10);
    QTest::newRow("resume") << "player.resume" << QJsonValue(true);
    QTest::newRow("slide seconds") << "player.slideSeconds" << QJsonValue(4);
    // A name with no built-in default and nothing stored reads as an undefined JSON value, not as
    // null.
    QTest::newRow("no default") << "player.unknown" << QJsonValue(QJsonValue::Undefined);
}

void TestWindowsSettings::freshValues()
{
    QFETCH(QString, name);
    QFETCH(QJsonValue, expected);
    QCOMPARE(m_settings->value(name), expected);
}

void TestWindowsSettings::typedReads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonValue>("stored");  // undefined: nothing stored
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<double>("asNumber");
    QTest::addColumn<QString>("asString");

    const QJsonValue none(QJsonValue::Undefined);
    // Typed reads do not convert between types: the number default 10 reads as false through
    // boolean() and as an empty string through string().
    QTest::newRow("default number") << "player.longSkip" << none << false << 10.0 << "";
    QTest::newRow("default string") << "player.endAction" << none << false << 0.0 << "next";
    QTest::newRow("default bool") << "player.resume" << none << true << 0.0 << "";
    // A stored value of the wrong type still hides the default: number() gives 0.0, not 10, while
    // string() returns the stored text.
    QTest::newRow("string where a number is expected")
        << "player.longSkip" << QJsonValue(QStringLiteral("thirty")) << false << 0.0 << "thirty";
    // Whether a value is stored decides the result, not whether it is truthy: a stored false wins
    // over the default true.
    QTest::newRow("stored false beats default true") << "player.resume" << QJsonValue(false) << false << 0.0 << "";
    // An array matches none of the three typed reads, so each gives its empty value, and the
    // default 10 is not used either.
    QTest::newRow("array reads as nothing") << "player.longSkip" << QJsonValue(QJsonArray {1, 2}) << false << 0.0 << "";
    QTest::newRow("unknown name") << "x.y" << none << false << 0.0 << "";
}

void TestWindowsSettings::typedReads()
{
    QFETCH(QString, name);
    QFETCH(QJsonValue, stored);
    QFETCH(bool, asBool);
    QFETCH(double, asNumber);
    QFETCH(QString, asString);

    // Writes straight into the store under the prefixed key, bypassing WindowsSettings::set, so
    // the reads are checked against the raw store layout.
    if (!stored.isUndefined())
        m_prefs->set(QStringLiteral("wx.") + name, stored);
    QCOMPARE(m_settings->boolean(name), asBool);
    QCOMPARE(m_settings->number(name), asNumber);
    QCOMPARE(m_settings->string(name), asString);
}

void TestWindowsSettings::setThenRemoveReturnsToDefault()
{
    const QString name = QStringLiteral("player.longSkip");
    // The built-in default applies before any write.
    QCOMPARE(m_settings->number(name), 10.0);
    m_settings->set(name, 30);
    QCOMPARE(m_settings->number(name), 30.0);
    // Setting an undefined value acts like remove: the stored entry goes and the default 10 shows
    // again.
    m_settings->set(name, QJsonValue::Undefined);
    QCOMPARE(m_settings->number(name), 10.0);
    m_settings->set(name, 45);
    m_settings->remove(name);
    QCOMPARE(m_settings->number(name), 10.0);
}

void TestWindowsSettings::storedUnderPrefixedKey()
{
    m_settings->set(QStringLiteral("player.endAction"), QStringLiteral("stop"));
    // The value lands only under the "wx." key, and nothing is written under the bare name.
    QCOMPARE(m_prefs->string(QStringLiteral("wx.player.endAction")), std::optional<QString>(QStringLiteral("stop")));
    QVERIFY(!m_prefs->contains(QStringLiteral("player.endAction")));
    // A second store on the same file sees the write.
    Preferences again(m_prefs->filePath());
    QCOMPARE(WindowsSettings(again).string(QStringLiteral("player.endAction")), QStringLiteral("stop"));
}

void TestWindowsSettings::everyWriteRaisesRevision()
{
    QSignalSpy spy(m_settings.get(), &WindowsSettings::revisionChanged);
    // A fresh WindowsSettings starts at revision 0.
    QCOMPARE(m_settings->revision(), 0);
    m_settings->set(QStringLiteral("player.longSkip"), 30);
    QCOMPARE(m_settings->revision(), 1);
    m_settings->set(QStringLiteral("player.longSkip"), 30);  // same value
    // Revisions count writes, not changes: writing the same value again still raises the revision,
    // and so does a remove.
    QCOMPARE(m_settings->revision(), 2);
    m_settings->remove(QStringLiteral("player.longSkip"));
    QCOMPARE(m_settings->revision(), 3);
    // revisionChanged is emitted once per increment, three in all.
    QCOMPARE(spy.count(), 3);
}

void TestWindowsSettings::otherProcessWriteRaisesRevision()
{
    // A second store on the same file stands in for another process writing to it.
    Preferences other(m_prefs->filePath());
    other.set(QStringLiteral("wx.player.resume"), false);
    other.set(QStringLiteral("fx.player.volume"), 0.5);
    // The settings make no write here, yet their revision rises once the shared store reloads the
    // file.
    m_prefs->reload();
    QCOMPARE(m_settings->revision(), 1);  // only the "wx." key counts
    QCOMPARE(m_settings->boolean(QStringLiteral("player.resume")), false);
}

void TestWindowsSettings::binding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QVariant>("fallback");
    QTest::addColumn<QVariant>("expected");

    const QJsonValue none(QJsonValue::Undefined);
    // With nothing stored, the built-in default 10 is used because it has the same kind as the
    // fallback 5, a number.
    QTest::newRow("built-in default of the right type") << "player.longSkip" << none << QVariant(5) << QVariant(10);
    // A fallback of another type (bool) makes the binding ignore the numeric built-in default and
    // return the fallback itself.
    QTest::newRow("built-in default of another type") << "player.longSkip" << none << QVariant(true) << QVariant(true);
    QTest::newRow("stored string") << "player.endAction" << QJsonValue(QStringLiteral("loop"))
                                   << QVariant(QStringLiteral("next")) << QVariant(QStringLiteral("loop"));
    // The stored string "x" does not match a numeric fallback, so the binding returns 7.5 and
    // ignores the built-in default 4 as well.
    QTest::newRow("stored string asked as number")
        << "player.slideSeconds" << QJsonValue(QStringLiteral("x")) << QVariant(7.5) << QVariant(7.5);
    // No stored value and no built-in default, so the fallback is returned as is.
    QTest::newRow("nothing at all") << "player.other" << none << QVariant(QStringLiteral("a"))
                                    << QVariant(QStringLiteral("a"));
}

void TestWindowsSettings::binding()
{
    QFETCH(QString, name);
    QFETCH(QJsonValue, stored);
    QFETCH(QVariant, fallback);
    QFETCH(QVariant, expected);

    // Unlike typedReads, the value is stored through WindowsSettings::set, so it also gains the
    // "wx." prefix.
    if (!stored.isUndefined())
        m_settings->set(name, stored);
    WindowsSettingBinding binding(m_settings.get(), name, fallback);
    QCOMPARE(binding.value(), expected);
}

void TestWindowsSettings::bindingWritesAndNotifiesOnlyOnChange()
{
    WindowsSettingBinding binding(m_settings.get(), QStringLiteral("player.longSkip"), QVariant(10));
    QSignalSpy spy(&binding, &WindowsSettingBinding::valueChanged);

    // setValue writes through to the settings, where number() sees it as 30.0.
    binding.setValue(30);
    QCOMPARE(m_settings->number(QStringLiteral("player.longSkip")), 30.0);
    QCOMPARE(binding.value().toDouble(), 30.0);
    QCOMPARE(spy.count(), 1);

    binding.setValue(30);  // a write, but no new value
    QCOMPARE(spy.count(), 1);

    // A write to another setting raises the revision, but the binding emits nothing because its
    // own value did not change.
    m_settings->set(QStringLiteral("player.resume"), false);  // another setting
    QCOMPARE(spy.count(), 1);

    // A remove made directly on the settings still reaches the binding: it falls back to the
    // default 10 and emits valueChanged a second time.
    m_settings->remove(QStringLiteral("player.longSkip"));
    QCOMPARE(binding.value().toDouble(), 10.0);
    QCOMPARE(spy.count(), 2);
}

QTEST_GUILESS_MAIN(TestWindowsSettings)
#include "tst_windowssettings.moc"
