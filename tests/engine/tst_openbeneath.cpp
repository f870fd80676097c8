/*
 * Builds a temporary tree of files, symlinks, a link loop and a FIFO under a "root" folder, with
 * an "outside" folder beside it. It then opens root as an O_PATH directory descriptor, and every
 * table row asks OpenBeneath::open to resolve a path beneath that descriptor. Each row runs once
 * with the automatic resolver and once with the walk resolver. A row expects either the file's
 * bytes, a FIFO, or no descriptor at all. Two spellings of root are passed with each call: its
 * real path and a sibling link that points at it.
 */
#include "engine/OpenBeneath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Registers Resolver as a metatype so that it can be a QTest data column.
Q_DECLARE_METATYPE(OpenBeneath::Resolver)

namespace {

// Creates the parent folders first, then returns true only if the file opens and every byte is
// written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads until read() returns 0 at end or -1 on error, returning whatever came before; on a
// negative descriptor the first read fails, so the result is empty.
QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    return bytes;
}

}  // namespace

class TestOpenBeneath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void open_data();
    void open();

private:
    // Root sits one level below the temporary folder so that "../outside" from root reaches a real
    // sibling that must stay unreachable.
    QString root() const { return m_dir.path() + u"/root"_s; }
    QTemporaryDir m_dir;
    int m_root = -1;
};

void TestOpenBeneath::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString r = root();
    QVERIFY(writeFile(r + u"/f"_s, "inside f"));
    QVERIFY(writeFile(r + u"/sub/g"_s, "inside g"));
    QVERIFY(writeFile(m_dir.path() + u"/outside/o"_s, "outside"));
    // The absolute link points back inside root, so resolving it must map the leading root path
    // onto the descriptor rather than the real filesystem.
    QVERIFY(QFile::link(r + u"/f"_s, r + u"/absolute"_s));
    QVERIFY(QFile::link(u"sub/g"_s, r + u"/relative"_s));
    QVERIFY(QFile::link(u"sub"_s, r + u"/folder"_s));
    // ::symlink stores the target text exactly as given, here one that climbs out of "sub" but
    // stays inside root.
    QVERIFY(::symlink("../f", QFile::encodeName(r + u"/sub/up"_s).constData()) == 0);
    QVERIFY(::symlink("../outside/o", QFile::encodeName(r + u"/escape"_s).constData()) == 0);
    QVERIFY(::symlink("..", QFile::encodeName(r + u"/parent"_s).constData()) == 0);
    QVERIFY(QFile::link(m_dir.path() + u"/outside/o"_s, r + u"/absolute-out"_s));
    // The target is absolute and names root, but its "/.." then leaves root for "outside".
    QVERIFY(QFile::link(r + u"/../outside/o"_s, r + u"/absolute-dotdot-out"_s));
    // This target goes through /proc/self/root, the process's root directory link, to reach the
    // outside file.
    QVERIFY(QFile::link(u"/proc/self/root"_s + m_dir.path() + u"/outside/o"_s, r + u"/magic"_s));
    QVERIFY(::symlink("loop", QFile::encodeName(r + u"/loop"_s).constData()) == 0);
    QVERIFY(::symlink("/", QFile::encodeName(r + u"/slash"_s).constData()) == 0);
    // linked-root is a second name for root that lives outside it; through-linked-root is inside
    // only when that name is accepted as a spelling of root.
    QVERIFY(QFile::link(r, m_dir.path() + u"/linked-root"_s));
    QVERIFY(QFile::link(m_dir.path() + u"/linked-root/f"_s, r + u"/through-linked-root"_s));
    QVERIFY(::mkfifo(QFile::encodeName(r + u"/fifo"_s).constData(), 0600) == 0);
    // O_PATH gives a descriptor that serves as a lookup base without opening root for reading.
    m_root = ::open(QFile::encodeName(r).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(m_root >= 0);
}

void TestOpenBeneath::open_data()
{
    QTest::addColumn<OpenBeneath::Resolver>("resolver");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");  // "-" when it must not open; "fifo" for the FIFO

    const struct
    {
        const char *name;
        QByteArray path;
        QByteArray expected;
    } rows[] = {
        {"file", "f", "inside f"},
        {"in a folder", "sub/g", "inside g"},
        {"dot dot inside", "sub/../f", "inside f"},
        {"absolute link inside", "absolute", "inside f"},
        {"relative link inside", "relative", "inside g"},
        {"through a folder link", "folder/g", "inside g"},
        {"link up, still inside", "sub/up", "inside f"},
        {"link through the root as linked", "through-linked-root", "inside f"},
        {"FIFO opens without blocking", "fifo", "fifo"},
        {"missing", "nothing", "-"},
        {"dot dot out", "../outside/o", "-"},
        {"dot dot out from a folder", "sub/../../outside/o", "-"},
        {"relative link out", "escape", "-"},
        {"link to the parent", "parent/outside/o", "-"},
        {"absolute link out", "absolute-out", "-"},
        {"absolute link with dot dot out", "absolute-dotdot-out", "-"},
        {"magic link out", "magic", "-"},
        {"link to /", "slash/etc/hostname", "-"},
        {"link loop", "loop", "-"},
        {"file as a folder", "f/x", "-"},
        {"absolute path", "/etc/hostname", "-"},
        {"empty", "", "-"},
    };
    // Every row is added twice, prefixed "automatic: " or "walk: ", so both resolvers must agree
    // on every case.
    for (const auto resolver : {OpenBeneath::Resolver::automatic, OpenBeneath::Resolver::walk}) {
        const char *how = resolver == OpenBeneath::Resolver::walk ? "walk: " : "automatic: ";
        for (const auto &row : rows)
            QTest::addRow("%s%s", how, row.name) << resolver << row.path << row.expected;
    }
}

void TestOpenBeneath::open()
{
    QFETCH(OpenBeneath::Resolver, resolver);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);

    // The second spelling lets the absolute target ".../linked-root/f" count as inside root.
    const QByteArrayList spellings {QFile::encodeName(root()), QFile::encodeName(m_dir.path() + u"/linked-root"_s)};
    const int fd = OpenBeneath::open(m_root, path, spellings, resolver);
    if (expected == "-") {
        // If an open succeeds that should not, the file's contents become the failure message.
        QVERIFY2(fd < 0, readAll(fd).constData());
        return;
    }
    QVERIFY2(fd >= 0, strerror(errno));
    struct stat info
    {};
    QCOMPARE(::fstat(fd, &info), 0);
    // Nothing writes to the FIFO, so only its type is checked, through fstat.
    if (expected == "fifo")
        QVERIFY(S_ISFIFO(info.st_mode));
    else
        QCOMPARE(readAll(fd), expected);
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestOpenBeneath)
#include "tst_openbeneath.moc"
