// The converter window's controller without a window: what closing asks while files
// wait, what each answer leaves in the list, folders chosen with Add Folder…, and how
// often a conversion's progress reaches the rows.
#include "converter/ConverterController.h"
#include "converter/ConverterModel.h"
#include "core/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestSupport;
using State = ConverterModel::Status::State;

namespace {

class NoDesktop : public ConverterDesktop
{
public:
    void open(const QString &) override {}
    void showItem(const QString &) override {}
};

QStringList namesOf(const ConverterModel &model)
{
    QStringList names;
    for (const ConverterModel::Item &item : model.items())
        names << QFileInfo(item.path).fileName();
    return names;
}

int countIn(const ConverterModel &model, State state)
{
    return int(std::count_if(model.items().cbegin(), model.items().cend(),
                             [state](const ConverterModel::Item &item) { return item.status.state == state; }));
}

}  // namespace

class TestConverterController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closeQuestion_data();
    void closeQuestion();
    void closeAnywayTakesOnlyWaitingRows();
    void closeAnywayWithNothingRunning();
    void addFolders_data();
    void addFolders();
    void kindsChangeOnlyWithTheKinds();
    void progressIsPaced_data();
    void progressIsPaced();
    void sizeSpinnerOnlyWhileSizesCanCome();

private:
    QString media(const QString &name) const { return m_media.filePath(name); }
    // Names given in the fixture folder, added the way a drop adds them.
    void addMedia(const QStringList &names);
    void waitUntilIdle();

    std::unique_ptr<TempHome> m_home;
    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<ConverterModel> m_model;
    std::unique_ptr<ConverterController> m_controller;
    NoDesktop m_desktop;
};

void TestConverterController::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_media.isValid());
    QVERIFY(!makeMedia(media("song.wav"), {"-f", "lavfi", "-i", "sine=d=2"}).isEmpty());
    QVERIFY(!makeMedia(media("tune.wav"), {"-f", "lavfi", "-i", "sine=d=2:f=880"}).isEmpty());
    QVERIFY(!makeMedia(media("a.png"), {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"}).isEmpty());
    QVERIFY(!makeMedia(media("b.png"), {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"}).isEmpty());
    // Long enough to be converting still when the test stops it.
    for (const QString &name : {QStringLiteral("long1.mkv"), QStringLiteral("long2.mkv")})
        QVERIFY(
            !makeMedia(media(name),
                       {"-f", "lavfi", "-i", "testsrc=d=60:s=640x480:r=25", "-c:v", "libx264", "-preset", "ultrafast"})
                 .isEmpty());
    QVERIFY(!makeMedia(media("clip.mkv"),
                       {"-f", "lavfi", "-i", "testsrc=d=2:s=320x240:r=25", "-c:v", "libx264", "-preset", "ultrafast"})
                 .isEmpty());
    // Its text is read page by page, a progress tick each.
    {
        QPdfWriter pdf(media("pages.pdf"));
        QPainter painter(&pdf);
        for (int page = 1; page <= 12; ++page) {
            if (page > 1)
                QVERIFY(pdf.newPage());
            painter.drawText(QPointF(200, 400), QStringLiteral("Page %1").arg(page));
        }
    }
    // A folder as a user picks one: files at two levels, one deeper, hidden ones
    // and bytes of no kind.
    const QString folder = media("picked");
    QVERIFY(QDir().mkpath(folder + "/sub/deeper"));
    QVERIFY(QFile::copy(media("song.wav"), folder + "/song.wav"));
    QVERIFY(QFile::copy(media("a.png"), folder + "/sub/a.png"));
    QVERIFY(QFile::copy(media("tune.wav"), folder + "/sub/deeper/tune.wav"));
    QVERIFY(QFile::copy(media("b.png"), folder + "/.hidden.png"));
    QFile junk(folder + "/junk.bin");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4096; ++i)
        junk.putChar(char((i * 7919) % 256));
}

void TestConverterController::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_prefs = std::make_unique<Preferences>(m_work->filePath(".prefs.json"));
    m_model = std::make_unique<ConverterModel>(*m_prefs);
    m_model->setFolder(m_work->path());
    m_model->setChoice(QStringLiteral("flac"), ConvertKind::audio);
    m_model->setChoice(QStringLiteral("jpeg"), ConvertKind::image);
    m_controller = std::make_unique<ConverterController>(*m_model, m_desktop);
}

void TestConverterController::cleanup()
{
    m_controller->stopAll();
    waitUntilIdle();
    m_controller.reset();
    m_model.reset();
    m_prefs.reset();
    m_work.reset();
}

void TestConverterController::addMedia(const QStringList &names)
{
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << QUrl::fromLocalFile(media(name));
    QVERIFY(m_controller->add(urls));
}

void TestConverterController::waitUntilIdle()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_model->running(), 0, 60000);
}

// Rows left waiting with nothing running would go with the window; anything
// running carries the waiting rows on, so closing asks nothing.
void TestConverterController::closeQuestion_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("question");
    QTest::newRow("empty list") << QStringList() << ""
                                << "";
    QTest::newRow("one waits") << QStringList {"song.wav"} << ""
                               << "1 file is waiting to be converted.";
    QTest::newRow("three wait") << QStringList {"song.wav", "tune.wav", "a.png"} << ""
                                << "3 files are waiting to be converted.";
    QTest::newRow("one waits while two run") << QStringList {"song.wav", "tune.wav", "a.png"} << "convert"
                                             << "";
    QTest::newRow("all stopped") << QStringList {"song.wav", "a.png"} << "stop"
                                 << "";
}

void TestConverterController::closeQuestion()
{
    QFETCH(QStringList, files);
    QFETCH(QString, then);
    QFETCH(QString, question);
    if (!files.isEmpty())
        addMedia(files);
    if (then == QLatin1String("convert")) {
        m_controller->convertAll();
        QCOMPARE(m_controller->running(), 2);
        QCOMPARE(m_controller->waiting(), 1);
    } else if (then == QLatin1String("stop")) {
        m_controller->stopAll();
    }
    QCOMPARE(m_controller->closeQuestion(), question);
}

void TestConverterController::closeAnywayTakesOnlyWaitingRows()
{
    addMedia({"a.png", "b.png", "song.wav", "tune.wav"});
    m_controller->convertAll();
    QCOMPARE(m_controller->running(), 2);
    m_controller->discardWaiting();
    QCOMPARE(namesOf(*m_model), QStringList({"a.png", "b.png"}));
    QCOMPARE(m_controller->waiting(), 0);
    waitUntilIdle();
    QCOMPARE(countIn(*m_model, State::done), 2);
    QVERIFY(QFileInfo::exists(m_work->filePath("a.jpg")));
    // What was discarded was never converted; the originals stay.
    QVERIFY(!QFileInfo::exists(m_work->filePath("song.flac")));
    QVERIFY(QFileInfo::exists(media("song.wav")));
    m_controller->windowClosed();
    QCOMPARE(m_model->items().size(), 0);
}

void TestConverterController::closeAnywayWithNothingRunning()
{
    addMedia({"song.wav", "a.png"});
    m_controller->stopAll();  // one stopped row stays until the window closes
    addMedia({"tune.wav"});
    QCOMPARE(m_controller->closeQuestion(), QStringLiteral("1 file is waiting to be converted."));
    m_controller->discardWaiting();
    QCOMPARE(m_controller->closeQuestion(), QString());
    QCOMPARE(namesOf(*m_model), QStringList({"song.wav", "a.png"}));
    QCOMPARE(countIn(*m_model, State::cancelled), 2);
    QCOMPARE(m_model->running(), 0);
}

void TestConverterController::addFolders_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("skipped");
    // Two levels deep, hidden files left out, what no format takes counted.
    QTest::newRow("folder") << QStringList {"picked"} << true << QStringList {"song.wav", "a.png"} << 1;
    QTest::newRow("folder with a trailing slash")
        << QStringList {"picked/"} << true << QStringList {"song.wav", "a.png"} << 1;
    QTest::newRow("a file is no folder") << QStringList {"song.wav"} << false << QStringList() << 0;
    QTest::newRow("missing folder") << QStringList {"gone"} << false << QStringList() << 0;
    QTest::newRow("web address") << QStringList {"https://example.org/videos/"} << false << QStringList() << 0;
    // Several chosen at once: those that are folders join.
    QTest::newRow("several, some no folders")
        << QStringList {"gone", "picked", "song.wav"} << true << QStringList {"song.wav", "a.png"} << 1;
}

void TestConverterController::addFolders()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, accepted);
    QFETCH(QStringList, rows);
    QFETCH(int, skipped);
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.startsWith(QLatin1String("https:")) ? QUrl(path) : QUrl::fromLocalFile(media(path)));
    QCOMPARE(m_controller->addFolders(urls), accepted);
    QStringList names = namesOf(*m_model);
    QCOMPARE(names, rows);
    QCOMPARE(m_model->skipped(), skipped);
    if (!accepted)
        return;
    // The same rows a drop of the chosen folders gives.
    QList<QUrl> folders;
    for (const QUrl &url : std::as_const(urls)) {
        if (QFileInfo(url.toLocalFile()).isDir())
            folders << url;
    }
    ConverterModel dropped(*m_prefs);
    ConverterController dropController(dropped, m_desktop);
    QVERIFY(dropController.add(folders));
    QCOMPARE(namesOf(dropped), names);
    QCOMPARE(dropped.skipped(), skipped);
    // Adding it again adds nothing twice.
    QVERIFY(m_controller->addFolders(urls));
    QCOMPARE(namesOf(*m_model), rows);
}

// Every new list of kinds rebuilds the window's format grids: progress, probes and
// more files of a kind already there must not send one.
void TestConverterController::kindsChangeOnlyWithTheKinds()
{
    QList<QVariantList> sent;
    connect(m_controller.get(), &ConverterController::kindsChanged, this, [&] { sent << m_controller->kinds(); });
    QSignalSpy summary(m_controller.get(), &ConverterController::summaryChanged);
    addMedia({"song.wav"});
    QCOMPARE(sent, QList<QVariantList>({{int(ConvertKind::audio)}}));
    addMedia({"tune.wav"});
    QTRY_VERIFY(std::all_of(m_model->items().cbegin(), m_model->items().cend(),
                            [](const ConverterModel::Item &item) { return item.probed; }));
    QCOMPARE(sent.size(), 1);
    addMedia({"a.png"});
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.last(), QVariantList({int(ConvertKind::audio), int(ConvertKind::image)}));
    const int summaries = int(summary.count());
    m_controller->convertAll();
    waitUntilIdle();
    QVERIFY(summary.count() > summaries + 3);
    // Finished rows have no format to choose: each kind leaves once, in whatever
    // order its conversions end.
    QVERIFY2(sent.size() <= 4, qPrintable(QString::number(sent.size())));
    QCOMPARE(sent.last(), QVariantList());
    for (qsizetype i = 1; i < sent.size(); ++i)
        QVERIFY(sent.at(i) != sent.at(i - 1));
}

// Each progress tick would redraw the window: ticks reach the rows at most once per
// interval, the held one when it is over; a new state goes out at once and takes a
// held tick's place. Counts and sizes are not asked again for progress alone.
void TestConverterController::progressIsPaced_data()
{
    QTest::addColumn<double>("step");  // how far the rows' clock moves at each reading
    QTest::newRow("ticks faster than the interval") << 0.0;
    QTest::newRow("ticks slower than the interval") << 10.0;
}

void TestConverterController::progressIsPaced()
{
    QFETCH(double, step);
    m_model->setChoice(QStringLiteral("pdf-txt"), ConvertKind::pdf);
    addMedia({"pages.pdf"});
    QCOMPARE(m_model->items().size(), 1);
    const QUuid id = m_model->items().first().id;

    struct Change
    {
        State state;
        bool progressOnly;
        QList<QList<int>> shown;  // the roles of each change the rows sent for it
        qsizetype summaries, estimates;
    };
    QList<Change> changes;
    State last = State::waiting;
    double now = 0;
    // Rows and a controller made between the two handlers below, which see each
    // change of the queue before and after them.
    std::unique_ptr<ConverterRows> rows;
    std::unique_ptr<ConverterController> controller;
    std::unique_ptr<QSignalSpy> shown, summaries, estimates;
    connect(m_model.get(), &ConverterModel::itemChanged, this, [&] {
        shown->clear();
        summaries->clear();
        estimates->clear();
    });
    rows = std::make_unique<ConverterRows>(*m_model, [&] { return now += step; });
    controller = std::make_unique<ConverterController>(*m_model, m_desktop);
    shown = std::make_unique<QSignalSpy>(rows.get(), &QAbstractItemModel::dataChanged);
    summaries = std::make_unique<QSignalSpy>(controller.get(), &ConverterController::summaryChanged);
    estimates = std::make_unique<QSignalSpy>(controller.get(), &ConverterController::estimatesChanged);
    bool deliveredByHand = false;
    connect(m_model.get(), &ConverterModel::itemChanged, this, [&] {
        const ConverterModel::Item item = *m_model->item(id);
        Change change {item.status.state,
                       item.status.state == State::running && last == State::running,
                       {},
                       summaries->count(),
                       estimates->count()};
        for (const QList<QVariant> &signal : std::as_const(*shown))
            change.shown << signal.at(2).value<QList<int>>();
        changes << change;
        last = item.status.state;
        // A held tick, sent by hand: the row then reads the queue's progress.
        if (change.progressOnly && change.shown.isEmpty() && !deliveredByHand) {
            deliveredByHand = true;
            shown->clear();
            rows->deliverProgress();
            QCOMPARE(shown->count(), qsizetype(1));
            QCOMPARE(rows->data(rows->index(0), ConverterRows::ProgressRole).toDouble(), item.status.progress);
        }
    });
    m_controller->convertAll();
    QTRY_COMPARE_WITH_TIMEOUT(m_model->items().first().status.state, State::done, 60000);

    const QList<int> progressRoles {ConverterRows::ProgressRole, ConverterRows::StatusRole};
    qsizetype ticks = 0;
    for (const Change &change : std::as_const(changes)) {
        if (!change.progressOnly) {
            // Running, then done: each at once, the whole row.
            QCOMPARE(change.shown, QList<QList<int>>({{}}));
            continue;
        }
        QCOMPARE(change.summaries, qsizetype(0));
        QCOMPARE(change.estimates, qsizetype(0));
        // The first tick goes out at once; with the clock standing still, no other.
        const bool atOnce = step > 0 || ticks == 0;
        QCOMPARE(change.shown, atOnce ? QList<QList<int>>({progressRoles}) : QList<QList<int>>());
        ++ticks;
    }
    QVERIFY2(ticks >= 2, qPrintable(QStringLiteral("%1 progress ticks").arg(ticks)));
    QCOMPARE(deliveredByHand, step == 0);
    QCOMPARE(changes.first().state, State::running);
    QCOMPARE(changes.last().state, State::done);
    // The done row took the held tick's place: nothing is left to send.
    shown->clear();
    rows->deliverProgress();
    QCOMPARE(shown->count(), qsizetype(0));
    QCOMPARE(rows->data(rows->index(0), ConverterRows::StateRole).toInt(), int(ConverterRows::RowState::Done));
}

// Sizes are sampled only while nothing converts, and every file waiting then is
// converted before a measurement could run: a spinner or "estimating" for it would
// promise what never comes, and redraw the window all the while.
void TestConverterController::sizeSpinnerOnlyWhileSizesCanCome()
{
    const int video = int(ConvertKind::video);
    m_model->setChoice(QStringLiteral("mp4"), ConvertKind::video);
    addMedia({"long1.mkv", "long2.mkv"});
    QTRY_VERIFY(std::all_of(m_model->items().cbegin(), m_model->items().cend(),
                            [](const ConverterModel::Item &item) { return item.probed; }));
    m_controller->convertAll();
    QCOMPARE(m_controller->running(), 2);
    // Added while both convert: no spinner, before its probe or after.
    addMedia({"clip.mkv"});
    const ConvertTarget mp4 = *m_model->target(ConvertKind::video);
    QVERIFY(!m_model->isEstimating(m_model->items().last(), mp4));
    QCOMPARE(m_controller->sizeLine(video).spinner, false);
    QTRY_VERIFY(m_model->items().last().probed);
    QCOMPARE(m_controller->running(), 2);
    QVERIFY(!m_model->isEstimating(m_model->items().last(), mp4));
    QCOMPARE(m_controller->sizeLine(video).spinner, false);
    // Once nothing converts, a file that waits is measured again: the spinner is back.
    m_model->cancelAll();
    QTRY_COMPARE(m_controller->running(), 0);
    addMedia({"clip.mkv"});
    QVERIFY(m_model->isEstimating(m_model->items().last(), mp4));
    QCOMPARE(m_controller->sizeLine(video).spinner, true);
}

QTEST_MAIN(TestConverterController)
#include "tst_convertercontroller.moc"
