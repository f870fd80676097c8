// Which software centre opens, and with what: GIO reads a temporary home whose
// system folders hold stand-in centres that note how they were started.
#include "platform/SoftwareCenter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

class TestSoftwareCenter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;

    QString root() const { return m_home->path(); }
    QString noted() const { return root() + QStringLiteral("/bin/started"); }
    QString startedWith() const
    {
        QFile file(noted());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    // GIO reads the data folders once per process: one home for the whole suite,
    // holding an application that is no centre and a known centre that opens no
    // appstream links. (A centre that opens them is the updates dialog's test.)
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        write(root() + QStringLiteral("/bin/center-stand-in"),
              "#!/bin/sh\necho \"$*\" > \"$(dirname \"$0\")/started\"\n");
        QFile::setPermissions(root() + QStringLiteral("/bin/center-stand-in"), QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", (root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
        const QString share = root() + QStringLiteral("/system-share/applications/");
        for (const char *id : {"org.example.Editor.desktop", "org.kde.discover.desktop"})
            write(share + QString::fromLatin1(id),
                  QByteArray("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=center-stand-in ") + id + " %U\n");
        qputenv("XDG_DATA_DIRS", (root() + QStringLiteral("/system-share")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root() + QStringLiteral("/system-config")).toUtf8());
    }

    void knownCentreStartsOnItsOwn()
    {
        QCOMPARE(SoftwareCenter::available(), QStringLiteral("org.kde.discover.desktop"));
        QVERIFY(SoftwareCenter::open(QStringLiteral("com.zentrova.media")));
        // Started by its entry, without a link it would not understand.
        QTRY_COMPARE(startedWith(), QStringLiteral("org.kde.discover.desktop"));
    }

    void cleanupTestCase() { m_home.reset(); }
};

QTEST_GUILESS_MAIN(TestSoftwareCenter)
#include "tst_softwarecenter.moc"
