/*
 * Exercises Preferences, a store of JSON values in one file. It covers typed getters, bytes kept
 * as an object holding base64 under "$data", and removal either through remove() or by setting
 * null. It also covers the changed signal, reload picking up another store's keys, and concurrent
 * writers in one process or in two. Damaged or unusable files must read as empty and be set aside
 * at the next write. Each slot gets a fresh temporary folder from init(), and the same executable
 * acts as a second writer when main() sees "--write-keys".
 */
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Run with "--write-keys FILE PREFIX COUNT" this program is the second writer of
// the two-process case: it writes COUNT keys PREFIX0.. one at a time.
static int writeKeys(const QStringList &args)
{
    // Arguments arrive as FILE PREFIX COUNT after main() drops the program and option; a missing
    // COUNT reads as an empty string, toInt() gives 0 and nothing is written.
    Preferences store(args.value(0));
    const int count = args.value(2).toInt();
    for (int i = 0; i < count; ++i)
        store.set(args.value(1) + QString::number(i), i);
    return 0;
}

class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void typedValues_data();
    void typedValues();
    void dataIsStoredAsBase64Object();
    void removeAndNull_data();
    void removeAndNull();
    void changedOnlyOnRealChange();
    void reloadSeesOtherWriter();
    void twoStoresOnOneFileLoseNothing();
    void twoProcessesLoseNothing();
    void damagedFile_data();
    void damagedFile();
    void unusableFile_data();
    void unusableFile();

private:
    // The file sits in a "sub" folder that tests making the store first do not create themselves.
    QString path() const { return m_dir->filePath(QStringLiteral("sub/preferences.json")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPreferences::init()
{
    // init() runs before each test function, and replacing the pointer deletes the previous
    // temporary folder, so no case sees another's file.
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestPreferences::typedValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("type");  // the one getter that reads it

    QTest::newRow("bool") << QJsonValue(true) << "bool";
    // False, zero and the empty string check that a falsy value still counts as present.
    QTest::newRow("false bool") << QJsonValue(false) << "bool";
    QTest::newRow("number") << QJsonValue(2.5) << "number";
    QTest::newRow("zero") << QJsonValue(0) << "number";
    QTest::newRow("string") << QJsonValue(QStringLiteral("näme")) << "string";
    QTest::newRow("empty string") << QJsonValue(QString()) << "string";
    QTest::newRow("array") << QJsonValue(QJsonArray {1, "two"}) << "array";
    QTest::newRow("object") << QJsonValue(QJsonObject {{"a", 1}}) << "object";
}

// Each value reads back with its own getter and as absent through every other one,
// in this store and in a fresh one reading the file.
void TestPreferences::typedValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, type);
    Preferences writer(path());
    writer.set(QStringLiteral("k"), value);
    // Made after the set, so this store knows the value only through the file.
    Preferences reader(path());
    for (Preferences *store : {&writer, &reader}) {
        QCOMPARE(store->value(QStringLiteral("k")), value);
        QCOMPARE(store->boolean(QStringLiteral("k")).has_value(), type == QLatin1String("bool"));
        QCOMPARE(store->number(QStringLiteral("k")).has_value(), type == QLatin1String("number"));
        QCOMPARE(store->string(QStringLiteral("k")).has_value(), type == QLatin1String("string"));
        QCOMPARE(store->array(QStringLiteral("k")).has_value(), type == QLatin1String("array"));
        QCOMPARE(store->object(QStringLiteral("k")).has_value(), type == QLatin1String("object"));
        // Only the base64 object form reads as data, so no plain value does.
        QVERIFY(!store->data(QStringLiteral("k")));
    }
    // The checks above show only presence; these also compare the values read back.
    if (type == QLatin1String("bool"))
        QCOMPARE(*reader.boolean(QStringLiteral("k")), value.toBool());
    if (type == QLatin1String("number"))
        QCOMPARE(*reader.number(QStringLiteral("k")), value.toDouble());
}

void TestPreferences::dataIsStoredAsBase64Object()
{
    // The explicit length of 10 keeps the leading zero byte and everything after it: three raw
    // bytes plus the seven characters " binary".
    const QByteArray bytes("\x00\x01\xfe binary", 10);
    {
        // Destroying the store at the end of this block must leave both writes in the file, which
        // is read directly below.
        Preferences store(path());
        store.setData(QStringLiteral("blob"), bytes);
        // Shaped like stored data, but its "$data" text is not valid base64.
        store.set(QStringLiteral("broken"), QJsonObject {{"$data", "@@not base64@@"}});
    }
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // In the file, the bytes appear as base64 text under "$data" inside an object at the key.
    QCOMPARE(json.value("blob").toObject().value("$data").toString(), QString::fromLatin1(bytes.toBase64()));

    Preferences store(path());
    QCOMPARE(store.data(QStringLiteral("blob")), std::optional(bytes));
    // object() gives nothing for a data entry, so the wrapping object stays hidden.
    QVERIFY(!store.object(QStringLiteral("blob")));
    // A malformed "$data" reads as no data at all rather than as garbled bytes.
    QVERIFY(!store.data(QStringLiteral("broken")));
    QVERIFY(!store.data(QStringLiteral("missing")));
}

void TestPreferences::removeAndNull_data()
{
    QTest::addColumn<bool>("useRemove");
    QTest::newRow("remove") << true;
    QTest::newRow("set null") << false;
}

void TestPreferences::removeAndNull()
{
    QFETCH(bool, useRemove);
    Preferences store(path());
    store.set(QStringLiteral("a"), 1);
    store.set(QStringLiteral("b"), 2);
    if (useRemove)
        store.remove(QStringLiteral("a"));
    else
        store.set(QStringLiteral("a"), QJsonValue(QJsonValue::Null));
    QVERIFY(!store.contains(QStringLiteral("a")));
    Preferences fresh(path());
    QVERIFY(!fresh.contains(QStringLiteral("a")));
    // Removing one key leaves the other; numbers come back as double, so 2 compares as 2.0.
    QCOMPARE(fresh.number(QStringLiteral("b")), std::optional(2.0));
}

void TestPreferences::changedOnlyOnRealChange()
{
    Preferences store(path());
    QSignalSpy spy(&store, &Preferences::changed);
    store.set(QStringLiteral("a"), 1);
    QCOMPARE(spy.count(), 1);
    // The signal's first argument is the key that changed.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("a"));
    // Setting an equal value is no change and emits nothing, as is removing an absent key below.
    store.set(QStringLiteral("a"), 1);
    QCOMPARE(spy.count(), 1);
    store.set(QStringLiteral("a"), 2);
    QCOMPARE(spy.count(), 2);
    store.remove(QStringLiteral("missing"));
    QCOMPARE(spy.count(), 2);
}

void TestPreferences::reloadSeesOtherWriter()
{
    Preferences mine(path());
    mine.set(QStringLiteral("mine"), true);
    Preferences other(path());
    other.set(QStringLiteral("theirs"), QStringLiteral("x"));
    QSignalSpy spy(&mine, &Preferences::changed);
    // mine does not see the other store's write until it reloads.
    QVERIFY(!mine.contains(QStringLiteral("theirs")));
    mine.reload();
    QCOMPARE(mine.string(QStringLiteral("theirs")), std::optional(QStringLiteral("x")));
    // Reload signals only keys whose value differs, here just "theirs", since "mine" is unchanged.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("theirs"));
}

void TestPreferences::twoStoresOnOneFileLoseNothing()
{
    Preferences a(path());
    Preferences b(path());
    for (int i = 0; i < 20; ++i) {
        a.set(QStringLiteral("a%1").arg(i), i);
        b.set(QStringLiteral("b%1").arg(i), i);  // b has not reloaded: it must not drop a's keys
    }
    // A fresh store, so it sees only what reached the file.
    Preferences check(path());
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(check.number(QStringLiteral("a%1").arg(i)), std::optional(double(i)));
        QCOMPARE(check.number(QStringLiteral("b%1").arg(i)), std::optional(double(i)));
    }
}

void TestPreferences::twoProcessesLoseNothing()
{
    constexpr int count = 60;
    QDir().mkpath(QFileInfo(path()).path());
    QProcess first, second;
    const QString self = QCoreApplication::applicationFilePath();
    // Both children run this executable in its --write-keys mode and start together, so their
    // writes to the one file overlap.
    first.start(self, {"--write-keys", path(), "first.", QString::number(count)});
    second.start(self, {"--write-keys", path(), "second.", QString::number(count)});
    QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    Preferences check(path());
    for (int i = 0; i < count; ++i) {
        // The index is the failure message, so a lost key is named.
        QVERIFY2(check.contains(QStringLiteral("first.%1").arg(i)), qPrintable(QString::number(i)));
        QVERIFY2(check.contains(QStringLiteral("second.%1").arg(i)), qPrintable(QString::number(i)));
    }
}

void TestPreferences::damagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated JSON") << QByteArray(R"({"fx.player.volume": 0.5, "fx.libr)");
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n garbage");
    // Valid JSON whose top level is not an object counts as damaged too.
    QTest::newRow("JSON array, not an object") << QByteArray("[1, 2, 3]");
}

// A damaged file reads as empty, and is renamed aside (never overwritten) at the next write.
void TestPreferences::damagedFile()
{
    QFETCH(QByteArray, content);
    // The folder is made here because the test writes the damaged file itself.
    QDir().mkpath(QFileInfo(path()).path());
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    Preferences store(path());
    // Neither contains() nor a typed getter sees anything from the damaged content.
    QVERIFY(!store.contains(QStringLiteral("fx.player.volume")));
    QVERIFY(!store.number(QStringLiteral("fx.player.volume")));
    store.set(QStringLiteral("fresh"), 1);
    QVERIFY(store.flush());

    const QDir dir(QFileInfo(path()).path());
    // Exactly one file named preferences.json.damaged- plus a suffix must hold the old content.
    const QStringList aside = dir.entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The set-aside file keeps the damaged bytes unchanged.
    QCOMPARE(kept.readAll(), content);
    QCOMPARE(Preferences(path()).number(QStringLiteral("fresh")), std::optional(1.0));
    store.set(QStringLiteral("again"), 2);  // a sound file is not set aside again
    QCOMPARE(dir.entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::Files).size(), 1);
}

void TestPreferences::unusableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");  // empty: the file is sound and kept
    // why is the reason text the notice callback must receive; an empty why marks the row whose
    // file is kept.
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "it is not a regular file";
    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "it is not a regular file";
    QTest::newRow("past the size limit") << "huge"
                                         << "it is larger than 16 MB";
    QTest::newRow("link to a sound file") << "link"
                                          << "";
}

// Neither a device, a FIFO nor a huge file is read whole (or blocks the start):
// each reads as empty and its name is moved aside at the next write, which the
// application is told of so that it logs it. The link's target is untouched.
void TestPreferences::unusableFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QStringList notices;
    // The notice callback is set through a static and records each notice as "reason|aside file
    // name".
    Preferences::setSetAsideNotice([&](const QString &reason, const QString &aside) {
        notices << reason + QLatin1Char('|') + QFileInfo(aside).fileName();
    });
    const QDir dir(QFileInfo(path()).path());
    QDir().mkpath(dir.path());
    // mkfifo takes the path in the file system's encoding, not as a QString.
    const QByteArray native = QFile::encodeName(path());
    const QString sound = m_dir->filePath(QStringLiteral("sound.json"));
    if (kind == QLatin1String("zero")) {
        // A symlink at the store's own path to a device whose content never ends.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path()));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == QLatin1String("folder")) {
        // A folder takes the file's name.
        QVERIFY(dir.mkdir(QStringLiteral("preferences.json")));
    } else if (kind == QLatin1String("huge")) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"k\": 1}");
        QVERIFY(f.resize(Preferences::sizeLimit + 1));  // sparse: costs no disk
    } else {
        QFile f(sound);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"k\": 1}");
        f.close();
        // A link to a regular file with sound JSON, which is read through the link and left in
        // place.
        QVERIFY(QFile::link(sound, path()));
    }

    Preferences store(path());
    // k is readable only in the link row, the one with an empty why.
    QCOMPARE(store.contains(QStringLiteral("k")), why.isEmpty());
    store.set(QStringLiteral("fresh"), 1);
    QVERIFY(store.flush());
    // Cleared before the checks, since a failing check returns early and would leave the callback
    // holding a reference to notices after this frame ends.
    Preferences::setSetAsideNotice({});

    const QStringList aside = dir.entryList({QStringLiteral("preferences.json.damaged-*")},
                                            QDir::AllEntries | QDir::System);
    if (why.isEmpty()) {
        QVERIFY(aside.isEmpty());
        QVERIFY(notices.isEmpty());
        // The link's target still holds k.
        QCOMPARE(Preferences(path()).number(QStringLiteral("k")), std::optional(1.0));
        return;
    }
    QCOMPARE(aside.size(), 1);
    QCOMPARE(notices, QStringList {why + QLatin1Char('|') + aside.first()});
    if (kind == QLatin1String("zero"))
        QCOMPARE(QFileInfo(dir.filePath(aside.first())).symLinkTarget(), QStringLiteral("/dev/zero"));
    const QFileInfo fresh(path());
    // The new file is a regular file, not a link, so the write did not go through to the old
    // target.
    QVERIFY(fresh.isFile() && !fresh.isSymLink());
    QCOMPARE(Preferences(path()).number(QStringLiteral("fresh")), std::optional(1.0));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A child started with --write-keys only writes keys and never runs the tests.
    if (args.value(1) == QLatin1String("--write-keys"))
        return writeKeys(args.mid(2));
    TestPreferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences.moc"
