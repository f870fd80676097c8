// The rows' file icons: the icon theme's picture for a file's type, found by the
// type's icon name or its generic one, and nothing when the theme has neither. A
// theme made here stands for the desktop's.
#include "converter/FileIconProvider.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestFileIconProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconOfTheFilesType_data();
    void iconOfTheFilesType();

private:
    QTemporaryDir m_dir;
};

void TestFileIconProvider::initTestCase()
{
    // A theme holding a Matroska icon and the generic audio icon, nothing else.
    const QDir theme(m_dir.filePath(QStringLiteral("icons/Test")));
    QVERIFY(theme.mkpath(QStringLiteral("48x48/mimetypes")));
    QFile index(theme.filePath(QStringLiteral("index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Test\nDirectories=48x48/mimetypes\n\n"
                "[48x48/mimetypes]\nSize=48\nContext=MimeTypes\nType=Fixed\n");
    index.close();
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (const char *name : {"video-x-matroska", "audio-x-generic"})
        QVERIFY(picture.save(theme.filePath(QStringLiteral("48x48/mimetypes/%1.png").arg(QLatin1String(name)))));
    QIcon::setThemeSearchPaths({m_dir.filePath(QStringLiteral("icons"))});
    QIcon::setThemeName(QStringLiteral("Test"));
}

void TestFileIconProvider::iconOfTheFilesType_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("source");  // empty: the row shows the kind's symbol
    QTest::newRow("its own type's icon") << "film.mkv" << "image://fileicon/video-x-matroska/video-x-generic";
    QTest::newRow("the generic icon of its family") << "song.flac" << "image://fileicon/audio-flac/audio-x-generic";
    QTest::newRow("no icon in the theme") << "notes.pdf" << "";
}

void TestFileIconProvider::iconOfTheFilesType()
{
    QFETCH(QString, file);
    QFETCH(QString, source);
    const QString path = m_dir.filePath(file);
    QCOMPARE(FileIconProvider::source(path), source);
    if (source.isEmpty())
        return;
    FileIconProvider provider;
    QSize size;
    const QString id = source.mid(QStringLiteral("image://fileicon/").size());
    const QImage image = provider.requestImage(id, &size, QSize(48, 48));
    QVERIFY(!image.isNull());
    QCOMPARE(size, image.size());
    QCOMPARE(image.pixelColor(24, 24), QColor(Qt::red));
}

QTEST_MAIN(TestFileIconProvider)
#include "tst_fileiconprovider.moc"
