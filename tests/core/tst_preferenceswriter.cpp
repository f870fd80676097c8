#include "core/Preferences.h"
#include "support/SlowFilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString resumeKey = QStringLiteral("fx.player.resume");
const QString ratingsKey = QStringLiteral("fx.library.ratings");

// What the file holds now, read past any store.
QJsonObject onDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Adds one entry the way the player saves a resume position: read the whole
// dictionary, change it, write it whole.
void addEntry(Preferences &store, const QString &key, const QString &entry, double value)
{
    QJsonObject dictionary = store.object(key).value_or(QJsonObject());
    dictionary.insert(entry, value);
    store.set(key, dictionary);
}

// "--write-entries FILE PREFIX COUNT": one of the two processes writing resume
// entries at once. It writes as often as it can and now and then picks up the
// other's, so merges meet a file the other has just changed.
int writeEntries(const QStringList &args)
{
    Preferences::setMerge(resumeKey, &Preferences::objectEntries);
    Preferences store(args.value(0));
    store.setCoalescing(1ms, 5ms);
    const int count = args.value(2).toInt();
    for (int i = 0; i < count; ++i) {
        addEntry(store, resumeKey, args.value(1) + QString::number(i), 100 + i);
        if (i % 100 == 99) {
            store.requestReload();
            QCoreApplication::processEvents();
        }
    }
    return store.flush(60s) ? 0 : 1;
}

// "--flush-then-write FILE COUNT": writes COUNT keys, flushes, says so on stdout,
// then goes on writing until killed.
int flushThenWrite(const QStringList &args)
{
    Preferences store(args.value(0));
    store.setCoalescing(1ms, 2ms);
    const int count = args.value(1).toInt();
    for (int i = 0; i < count; ++i)
        store.set(QStringLiteral("kept.%1").arg(i), i);
    if (!store.flush(60s))
        return 1;
    std::puts("flushed");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        store.set(QStringLiteral("later.%1").arg(i % 500), QString(200, QLatin1Char('x')));
        QThread::usleep(200);
    }
}

}  // namespace

class TestPreferencesWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mergeEntries_data();
    void mergeEntries();
    void dictionaryEntriesMerge_data();
    void dictionaryEntriesMerge();
    void readerSeesOwnWriteAtOnce();
    void coalescesIntoOneWrite();
    void writesAfterQuietSpell();
    void neverWritesWithoutTheLock();
    void requestReloadKeepsQueuedChanges();
    void twoProcessesLoseNoEntry();
    void killAfterFlushLosesNothing_data();
    void killAfterFlushLosesNothing();
    void callerNeverTouchesASlowDisk();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("sub/preferences.json")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPreferencesWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    Preferences::setMerge(resumeKey, &Preferences::objectEntries);
    Preferences::setMerge(ratingsKey, &Preferences::dataEntries);
}

void TestPreferencesWriter::mergeEntries_data()
{
    QTest::addColumn<QJsonObject>("theirs");
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("after");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject a {{"a", 1}}, ab {{"a", 1}, {"b", 2}};
    QTest::newRow("they added, I added") << ab << a << QJsonObject {{"a", 1}, {"c", 3}}
                                         << QJsonObject {{"a", 1}, {"b", 2}, {"c", 3}};
    QTest::newRow("they added, I removed another") << ab << a << QJsonObject {} << QJsonObject {{"b", 2}};
    QTest::newRow("they changed, I left it") << QJsonObject {{"a", 5}} << a << a << QJsonObject {{"a", 5}};
    QTest::newRow("both changed: mine wins") << QJsonObject {{"a", 5}} << a << QJsonObject {{"a", 7}}
                                             << QJsonObject {{"a", 7}};
    QTest::newRow("they removed, I left it") << QJsonObject {} << a << a << QJsonObject {};
    QTest::newRow("they removed, I changed it") << QJsonObject {} << a << QJsonObject {{"a", 2}}
                                                << QJsonObject {{"a", 2}};
    QTest::newRow("nothing stored yet") << QJsonObject {} << QJsonObject {} << a << a;
}

void TestPreferencesWriter::mergeEntries()
{
    QFETCH(QJsonObject, theirs);
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    QFETCH(QJsonObject, expected);
    QCOMPARE(Preferences::mergeEntries(theirs, before, after), expected);
}

void TestPreferencesWriter::dictionaryEntriesMerge_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("asData");
    QTest::newRow("object value (resume positions)") << resumeKey << false;
    QTest::newRow("data holding an object (ratings)") << ratingsKey << true;
}

// Two stores that read the file before either wrote (as two processes would) each
// change their own entries; the file ends with both sets, and a removal by one
// does not bring back or drop what the other wrote.
void TestPreferencesWriter::dictionaryEntriesMerge()
{
    QFETCH(QString, key);
    QFETCH(bool, asData);
    const auto read = [&](const Preferences &store) {
        if (!asData)
            return store.object(key).value_or(QJsonObject());
        return QJsonDocument::fromJson(store.data(key).value_or(QByteArray())).object();
    };
    const auto write = [&](Preferences &store, const QJsonObject &dictionary) {
        if (asData)
            store.setData(key, QJsonDocument(dictionary).toJson(QJsonDocument::Compact));
        else
            store.set(key, dictionary);
    };
    {
        Preferences seed(path());
        write(seed, QJsonObject {{"shared", 1}, {"gone", 2}});
    }
    Preferences a(path());
    Preferences b(path());
    for (int i = 0; i < 5; ++i) {
        QJsonObject mine = read(a);
        mine.insert(QStringLiteral("a%1").arg(i), i);
        mine.remove(QStringLiteral("gone"));
        write(a, mine);
        QVERIFY(a.flush());
        QJsonObject theirs = read(b);  // b never sees a's entries
        theirs.insert(QStringLiteral("b%1").arg(i), i);
        write(b, theirs);
        QVERIFY(b.flush());
    }
    Preferences check(path());
    const QJsonObject stored = read(check);
    QCOMPARE(stored.size(), 11);
    QVERIFY(stored.contains(QStringLiteral("shared")));
    QVERIFY(!stored.contains(QStringLiteral("gone")));
    for (int i = 0; i < 5; ++i) {
        QVERIFY(stored.contains(QStringLiteral("a%1").arg(i)));
        QVERIFY(stored.contains(QStringLiteral("b%1").arg(i)));
    }
}

void TestPreferencesWriter::readerSeesOwnWriteAtOnce()
{
    Preferences store(path());
    store.setCoalescing(10s, 10s);
    QSignalSpy spy(&store, &Preferences::changed);
    store.set(QStringLiteral("volume"), 0.25);
    QCOMPARE(store.number(QStringLiteral("volume")), std::optional(0.25));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!QFile::exists(path()));  // written behind, not yet
    QVERIFY(store.flush());
    QCOMPARE(onDisk(path()).value("volume").toDouble(), 0.25);
}

// A slider drag, a value every few milliseconds, is one write of the last value.
void TestPreferencesWriter::coalescesIntoOneWrite()
{
    Preferences store(path());
    store.setCoalescing(10s, 10s);
    for (int i = 0; i <= 50; ++i) {
        store.set(QStringLiteral("eq"), i / 10.0);
        QThread::msleep(4);
    }
    store.set(QStringLiteral("preset"), QStringLiteral("Custom"));
    QCOMPARE(store.fileWrites(), 0u);
    QVERIFY(store.flush());
    QCOMPARE(store.fileWrites(), 1u);
    QCOMPARE(onDisk(path()), (QJsonObject {{"eq", 5.0}, {"preset", "Custom"}}));
    QVERIFY(store.flush());  // nothing queued: no second write
    QCOMPARE(store.fileWrites(), 1u);
}

void TestPreferencesWriter::writesAfterQuietSpell()
{
    Preferences store(path());
    store.setCoalescing(50ms, 10s);
    store.set(QStringLiteral("k"), 1);
    QTRY_COMPARE(store.fileWrites(), 1u);
    QCOMPARE(onDisk(path()).value("k").toInt(), 1);
}

// Another process holding the lock longer than any patience: the store keeps
// the change in memory and waits, and writes only once the lock is free.
void TestPreferencesWriter::neverWritesWithoutTheLock()
{
    QDir().mkpath(QFileInfo(path()).path());
    QLockFile held(path() + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    Preferences store(path());
    store.set(QStringLiteral("k"), 1);
    QCOMPARE(store.number(QStringLiteral("k")), std::optional(1.0));
    QVERIFY(!store.flush(6s));
    QVERIFY(!QFile::exists(path()));
    held.unlock();
    QVERIFY(store.flush());
    QCOMPARE(onDisk(path()).value("k").toInt(), 1);
}

// Picking up another process's entries keeps the changes still queued here, and
// later changes here count from what was picked up: an entry the other process
// removes afterwards is not brought back.
void TestPreferencesWriter::requestReloadKeepsQueuedChanges()
{
    Preferences mine(path());
    Preferences theirs(path());
    addEntry(theirs, resumeKey, QStringLiteral("theirs"), 200);
    QVERIFY(theirs.flush());
    mine.setCoalescing(10s, 10s);
    addEntry(mine, resumeKey, QStringLiteral("mine"), 300);
    QSignalSpy spy(&mine, &Preferences::changed);
    mine.requestReload();
    // Once the reload's write is done and before its result is taken in (this
    // thread's events), one more change waits in the queue.
    for (int waited = 0; mine.fileWrites() < 1 && waited < 10000; waited += 5)
        QThread::msleep(5);
    QCOMPARE(mine.fileWrites(), 1u);
    addEntry(mine, resumeKey, QStringLiteral("queued"), 400);
    QVERIFY(spy.wait());
    QCOMPARE(spy.last().at(0).toString(), resumeKey);
    QCOMPARE(mine.object(resumeKey).value_or(QJsonObject()),
             (QJsonObject {{"mine", 300}, {"queued", 400}, {"theirs", 200}}));

    QJsonObject without = theirs.object(resumeKey).value_or(QJsonObject());
    without.remove(QStringLiteral("theirs"));
    theirs.set(resumeKey, without);
    QVERIFY(theirs.flush());
    addEntry(mine, resumeKey, QStringLiteral("later"), 500);
    QVERIFY(mine.flush());
    QCOMPARE(onDisk(path()).value(resumeKey).toObject(),
             (QJsonObject {{"mine", 300}, {"queued", 400}, {"later", 500}}));
}

void TestPreferencesWriter::twoProcessesLoseNoEntry()
{
    constexpr int count = 1000;
    QDir().mkpath(QFileInfo(path()).path());
    const QString self = QCoreApplication::applicationFilePath();
    QProcess first, second;
    first.start(self, {"--write-entries", path(), "first.", QString::number(count)});
    second.start(self, {"--write-entries", path(), "second.", QString::number(count)});
    QVERIFY(first.waitForFinished(240000) && second.waitForFinished(240000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    const QJsonObject stored = onDisk(path()).value(resumeKey).toObject();
    int lost = 0;
    for (int i = 0; i < count; ++i)
        for (const QString &prefix : {QStringLiteral("first."), QStringLiteral("second.")})
            lost += stored.value(prefix + QString::number(i)).toInt() == 100 + i ? 0 : 1;
    QCOMPARE(lost, 0);
    QCOMPARE(stored.size(), 2 * count);
}

void TestPreferencesWriter::killAfterFlushLosesNothing_data()
{
    QTest::addColumn<int>("writingFor");  // ms of further writes before the kill
    QTest::newRow("at once") << 0;
    QTest::newRow("while writing on") << 300;
}

// SIGKILL, most likely in the middle of a later write, leaves a sound file with
// everything flushed before it.
void TestPreferencesWriter::killAfterFlushLosesNothing()
{
    QFETCH(int, writingFor);
    constexpr int count = 300;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--flush-then-write", path(), QString::number(count)});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    while (!said.contains("flushed") && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    QVERIFY2(said.contains("flushed"), said.constData());
    QTest::qWait(writingFor);
    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error {};
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (int i = 0; i < count; ++i)
        QCOMPARE(stored.value(QStringLiteral("kept.%1").arg(i)).toInt(-1), i);
}

// On a disk where every call takes 100 ms, changes and a reload made on this
// thread leave every file-system call to the writer: only the first read, when
// the store is made, happens here.
void TestPreferencesWriter::callerNeverTouchesASlowDisk()
{
    SlowFilesystem slow(100ms, true);
    if (!slow.error().isEmpty())
        QSKIP(qPrintable(slow.error()));
    Preferences store(slow.path() + QStringLiteral("/preferences.json"));
    const qsizetype first = slow.calls().size();
    for (int i = 0; i < 20; ++i)
        addEntry(store, resumeKey, QStringLiteral("e%1").arg(i), i);
    store.requestReload();
    QTRY_COMPARE_WITH_TIMEOUT(store.fileWrites(), 1u, 60000);
    QTest::qWait(50);  // the reload's result taken in on this thread
    const QList<SlowFilesystem::Call> calls = slow.calls().mid(first);
    QVERIFY(!calls.isEmpty());
    for (const SlowFilesystem::Call &call : calls)
        QVERIFY2(call.thread != ::gettid(), qPrintable(call.name + u' ' + call.path));
    QCOMPARE(onDisk(slow.source() + QStringLiteral("/preferences.json")).value(resumeKey).toObject().size(), 20);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--write-entries"))
        return writeEntries(args.mid(2));
    if (args.value(1) == QLatin1String("--flush-then-write"))
        return flushThenWrite(args.mid(2));
    TestPreferencesWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferenceswriter.moc"
