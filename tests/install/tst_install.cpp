/*
 * Checks a staged install of the program: initTestCase runs cmake --install once into m_dest, and
 * every later test reads or runs files under the /usr prefix it leaves there, so a failed install
 * fails the whole case. prefix() maps relative install paths into that staged tree, and
 * runInstalled() starts the installed binary with its home, XDG folders and working directory all
 * inside m_work. The tests share and change this state in declaration order:
 * estimateUsesTheInstalledTools leaves wrapper scripts in place of the tool links, and
 * picturesUseTheInstalledCodecs moves the codecs module away and back. windowCarriesTheIcon starts
 * its own Xvfb and reads the window's properties with xwininfo and xprop.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// `cmake --install` into a temporary DESTDIR, then the installed program run from
// there: it must find its resources and tools under its own prefix, never in the
// build tree it came from.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void iconSizes_data();
    void iconSizes();
    void nothingPointsIntoTheBuildTree();
    void metainfoListsTheDesktopEntrysTypes();
    void installedTreeValidates();
    void version();
    void estimateUsesTheInstalledTools();
    void picturesUseTheInstalledCodecs();
    void windowCarriesTheIcon();

private:
    // Joins the DESTDIR root, "/usr" and an optional relative path, e.g.
    // prefix("bin/zentrova-media") gives "<dest>/usr/bin/zentrova-media"; with no argument it is
    // the prefix root, with no trailing slash.
    QString prefix(const QString &relative = {}) const;
    // Returns the exit code, or -1 if the run took over 120 s or did not exit normally; out and
    // err must be non-null and are written only when the run finished in time.
    int runInstalled(const QStringList &args, QString *out, QString *err);
    // DESTDIR root; the staged tree lives in its usr subfolder and is deleted with the test
    // object.
    QTemporaryDir m_dest;
    // Home, XDG folders and working directory shared by every run, so files such as tool-calls.txt
    // and still.png stay between tests.
    QTemporaryDir m_work;
};

QString TestInstall::prefix(const QString &relative) const
{
    return m_dest.path() + QStringLiteral("/usr") + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
}

void TestInstall::initTestCase()
{
    QVERIFY(m_dest.isValid() && m_work.isValid());
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR with --prefix /usr stages files under <dest>/usr while the installed files still
    // name /usr, which is the layout prefix() assumes.
    env.insert(QStringLiteral("DESTDIR"), m_dest.path());
    install.setProcessEnvironment(env);
    // Merged channels let the failure message below show cmake's output and errors together
    // through readAll().
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZM_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(ZM_BUILD_DIR), QStringLiteral("--prefix"),
                   QStringLiteral("/usr")});
    // Also fails if cmake cannot be started, since waitForFinished then returns false.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
}

void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    // Compared exactly below, so data files must not carry execute bits and the listed programs
    // and scripts must.
    QTest::addColumn<bool>("executable");

    QTest::newRow("program") << "bin/zentrova-media" << true;
    QTest::newRow("desktop entry") << "share/applications/com.zentrova.media.desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/com.zentrova.media.metainfo.xml" << false;
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/com.zentrova.media.svg" << false;
    QTest::newRow("legal page") << "share/zentrova-media/Legal/terms.html" << false;
    QTest::newRow("symbol icon") << "share/zentrova-media/icons/media-playback-start-symbolic.svg" << false;
    QTest::newRow("ffmpeg") << "share/zentrova-media/ffmpeg/ffmpeg" << true;
    QTest::newRow("ffprobe") << "share/zentrova-media/ffmpeg/ffprobe" << true;
    QTest::newRow("codecs module") << "lib/zentrova-media/zentrova-media-codecs.so" << false;
    QTest::newRow("dolphin menu") << "share/kio/servicemenus/com.zentrova.media.convert.desktop" << false;
    QTest::newRow("nautilus script") << "share/zentrova-media/nautilus-scripts/Convert with Zentrova Media" << true;
    QTest::newRow("manual page") << "share/man/man1/zentrova-media.1.gz" << false;
    QTest::newRow("copyright") << "share/doc/zentrova-media/copyright" << false;
    QTest::newRow("changelog") << "share/doc/zentrova-media/changelog.gz" << false;
}

void TestInstall::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(prefix(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));  // follows links: the tools' must resolve
    // Exact comparison: a data file with an execute bit fails just like a tool without one.
    QCOMPARE(info.isExecutable(), executable);
}

void TestInstall::iconSizes_data()
{
    QTest::addColumn<int>("size");
    // One row per hicolor size, each named like "48x48".
    for (const int size : {16, 22, 24, 32, 48, 64, 96, 128, 256, 512})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestInstall::iconSizes()
{
    QFETCH(int, size);
    // Both %1 take the same argument, so 48 gives the folder "48x48".
    QImageReader reader(prefix(QStringLiteral("share/icons/hicolor/%1x%1/apps/com.zentrova.media.png").arg(size)));
    // format() reads the file's header, so a missing file or a file of another format under a .png
    // name fails here.
    QCOMPARE(reader.format(), QByteArray("png"));
    // The image must be square and exactly the size its folder names.
    QCOMPARE(reader.size(), QSize(size, size));
}

// The build tree's resources are links into the sources; an install must copy.
void TestInstall::nothingPointsIntoTheBuildTree()
{
    QStringList links;
    // Without FollowSymlinks the iterator does not descend through linked folders; System and
    // Hidden make it list dangling links and dot-files too.
    QDirIterator it(prefix(), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isSymLink())
            continue;
        // Links inside the install, such as the tool links, pass as long as their targets lie
        // outside both the build and source trees.
        const QString target = info.symLinkTarget();
        if (target.startsWith(QStringLiteral(ZM_BUILD_DIR)) || target.startsWith(TestSupport::sourceDir()))
            links << info.filePath() + QStringLiteral(" -> ") + target;
    }
    QVERIFY2(links.isEmpty(), qPrintable(links.join(QLatin1Char('\n'))));
    // The desktop resource folder must not be installed at all, whether as a copy or a link.
    QVERIFY(!QFileInfo::exists(prefix(QStringLiteral("share/zentrova-media/desktop"))));
}

// Software centres read the media types from the metainfo, the file manager from the
// desktop entry: the two lists must not drift apart.
void TestInstall::metainfoListsTheDesktopEntrysTypes()
{
    QFile entry(prefix(QStringLiteral("share/applications/com.zentrova.media.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList desktopTypes;
    // A later MimeType= line replaces an earlier one; types keep file order and a trailing ';'
    // adds no empty entry, e.g. "a;b;" gives [a, b].
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("MimeType=")))
            desktopTypes = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // Keeps an entry with no types, compared to a metainfo with none, from passing.
    QVERIFY(desktopTypes.contains(QStringLiteral("video/x-matroska")));

    QFile file(prefix(QStringLiteral("share/metainfo/com.zentrova.media.metainfo.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList metaTypes;
    QString launchable;
    while (!xml.atEnd()) {
        // Only start elements matter; readElementText then consumes up to the matching end
        // element.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("mediatype"))
            metaTypes << xml.readElementText();
        else if (xml.name() == QLatin1String("launchable"))
            launchable = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(launchable, QStringLiteral("com.zentrova.media.desktop"));
    // A QStringList comparison, so both files must list the same types in the same order with the
    // same repeats.
    QCOMPARE(metaTypes, desktopTypes);
}

// appstreamcli checks the metainfo against the desktop entry and icons as installed.
void TestInstall::installedTreeValidates()
{
    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    // Fails rather than skips when the validator is absent.
    QVERIFY2(!appstream.isEmpty(), "appstreamcli (Debian package appstream) is missing");
    QByteArray output;
    const int code = TestSupport::run(
        appstream, {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_dest.path()}, &output);
    QVERIFY2(code == 0, output.constData());
}

int TestInstall::runInstalled(const QStringList &args, QString *out, QString *err)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZENTROVA_MEDIA_RESOURCES"));  // the test runner points it at the build tree
    // Every user folder points into m_work, so runs never touch the real user's files and later
    // runs see earlier runs' settings.
    env.insert(QStringLiteral("HOME"), m_work.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_work.filePath(QStringLiteral(".local/state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_work.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
    // A run that ends at once (its codecs module moved away) leaves its scratch folder.
    const QString scratch = m_work.filePath(QStringLiteral("tmp"));
    // mkpath also succeeds when the folder already exists from a previous call.
    QDir().mkpath(scratch);
    env.insert(QStringLiteral("TMPDIR"), scratch);
    process.setProcessEnvironment(env);
    // Relative arguments such as "clip.mkv" resolve against m_work.
    process.setWorkingDirectory(m_work.path());
    process.start(prefix(QStringLiteral("bin/zentrova-media")), args);
    if (!process.waitForFinished(120000))
        return -1;
    *out = QString::fromUtf8(process.readAllStandardOutput());
    *err = QString::fromUtf8(process.readAllStandardError());
    // A crash also gives -1, so callers cannot tell it from a timeout.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestInstall::version()
{
    QString out, err;
    QCOMPARE(runInstalled({QStringLiteral("--version")}, &out, &err), 0);
    // Exact output including the newline; nothing may go to stderr.
    QCOMPARE(out, QStringLiteral("Zentrova Media 1.0.0\n"));
    QCOMPARE(err, QString());
}

// The installed tool links are swapped for wrappers that note each call, so the
// estimate shows which ffmpeg and ffprobe the program really ran.
void TestInstall::estimateUsesTheInstalledTools()
{
    const QString calls = m_work.filePath(QStringLiteral("tool-calls.txt"));
    const QString toolDir = prefix(QStringLiteral("share/zentrova-media/ffmpeg"));
    for (const QString &tool : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
        const QString link = toolDir + QLatin1Char('/') + tool;
        // Resolves the link chain to the real binary before the link is removed; empty means the
        // link dangles.
        const QString real = QFileInfo(link).canonicalFilePath();
        QVERIFY2(!real.isEmpty(), qPrintable(link));
        // Removing the link first makes the wrapper a new regular file instead of writing through
        // the link into the real tool.
        QVERIFY(QFile::remove(link));
        QFile wrapper(link);
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // Each wrapper appends its own path ($0) to the calls file, then replaces itself with the
        // real tool, passing its arguments on unchanged.
        wrapper.write(QStringLiteral("#!/bin/sh\necho \"$0\" >> '%1'\nexec '%2' \"$@\"\n").arg(calls, real).toUtf8());
        wrapper.close();
        // The wrappers stay in place for the rest of the run.
        QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
    }
    // Two seconds of test pattern at 160x120 with a sine tone, encoded H.264 and AAC into
    // Matroska; an empty result counts as failure.
    const QString clip = TestSupport::makeMedia(m_work.filePath(QStringLiteral("clip.mkv")),
                                                {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-f", "lavfi", "-i",
                                                 "sine=d=2", "-c:v", "libx264", "-c:a", "aac"});
    QVERIFY(!clip.isEmpty());

    QString out, err;
    const int code = runInstalled({QStringLiteral("convert"), QStringLiteral("--estimate"), QStringLiteral("--to"),
                                   QStringLiteral("webm"), QStringLiteral("clip.mkv")},
                                  &out, &err);
    QVERIFY2(code == 0, qPrintable(out + err));
    // Expects a line like "  webm   about 1.2 MB": two spaces, the format, spaces, "about", a
    // number and an optional k, M or G before B.
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\n  webm +about [0-9.]+ [kMG]?B"))), qPrintable(out));

    QFile log(calls);
    // The calls file exists only once some wrapper has run.
    QVERIFY2(log.open(QIODevice::ReadOnly), "the installed tools were never run");
    QSet<QString> used;
    for (const QString &path : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        used << QFileInfo(path).canonicalFilePath();
    QCOMPARE(used,
             QSet<QString>({QFileInfo(toolDir + QStringLiteral("/ffmpeg")).canonicalFilePath(),
                            QFileInfo(toolDir + QStringLiteral("/ffprobe")).canonicalFilePath()}));
}

// Pictures are decoded by the installed codecs module, never the build's; without
// it the program says what is missing rather than call every picture unreadable.
void TestInstall::picturesUseTheInstalledCodecs()
{
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    QVERIFY(still.save(m_work.filePath(QStringLiteral("still.png"))));
    QString out, err;
    int code = runInstalled(
        {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("jpeg"), QStringLiteral("still.png")}, &out,
        &err);
    QVERIFY2(code == 0, qPrintable(out + err));
    // The output name swaps the extension, still.png to still.jpg, and keeps the 64x48 size.
    QCOMPARE(QImageReader(m_work.filePath(QStringLiteral("still.jpg"))).size(), QSize(64, 48));

    const QString module = prefix(QStringLiteral("lib/zentrova-media/zentrova-media-codecs.so"));
    // The module is moved aside for one run only.
    QVERIFY(QFile::rename(module, module + QStringLiteral(".away")));
    code = runInstalled(
        {QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("tiff"), QStringLiteral("still.png")}, &out,
        &err);
    // Restored before any check on the run, so a failing assertion cannot leave the install
    // without its module for later tests.
    QVERIFY(QFile::rename(module + QStringLiteral(".away"), module));
    QVERIFY2(code != 0, qPrintable(out + err));
    // The message must name the missing decoders and suggest reinstalling.
    QVERIFY2(err.contains(QStringLiteral("picture and video decoders")) && err.contains(QStringLiteral("Reinstall")),
             qPrintable(err));
    // A failed conversion must leave no output file behind.
    QVERIFY(!QFileInfo::exists(m_work.filePath(QStringLiteral("still.tiff"))));
}

namespace {

// The first top-level window of zentrova-media wider than 200 pixels on DISPLAY, or "".
QString appWindow(const QProcessEnvironment &env)
{
    QProcess tree;
    tree.setProcessEnvironment(env);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    // A timeout is not checked: empty output simply yields no match.
    tree.waitForFinished(10000);
    // Group 1 is the window id and group 2 the width from "WxH+X+Y"; only rows naming
    // "zentrova-media" match, and widths of 200 or less are skipped.
    static const QRegularExpression row(QStringLiteral(R"(^\s*(0x[0-9a-f]+) .*\("zentrova-media" .* (\d+)x\d+[+-])"));
    for (const QString &line : QString::fromUtf8(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch() && m.captured(2).toInt() > 200)
            return m.captured(1);
    }
    return {};
}

}  // namespace

// The installed program opens its player (its QML found inside the executable) and
// hands the window manager its icon (_NET_WM_ICON), at more than one size.
void TestInstall::windowCarriesTheIcon()
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), TestSupport::xvfbArguments(1, QStringLiteral("1280x800")));
    QVERIFY2(xvfb.waitForStarted(), "Xvfb (Debian package xvfb) is missing");
    // Stops Xvfb on every way out of the test, including a failed check.
    const auto stopXvfb = qScopeGuard([&xvfb] {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    });
    // Waits up to 60 s for Xvfb's first output line or for it to exit; after an exit the empty
    // line fails the number check below and its stderr is shown.
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, 60000);
    bool numbered = false;
    const int display = xvfb.readLine().trimmed().toInt(&numbered);
    QVERIFY2(numbered, xvfb.readAllStandardError().constData());

    const QString clip = TestSupport::makeMedia(m_work.filePath(QStringLiteral("window.mp4")),
                                                {"-f", "lavfi", "-i", "testsrc=d=20:s=320x240", "-c:v", "libx264"});
    QVERIFY(!clip.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZENTROVA_MEDIA_RESOURCES"));
    // With these removed the program connects to the Xvfb DISPLAY rather than any platform or
    // Wayland session the runner set.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    const QString runtime = m_work.filePath(QStringLiteral("window-runtime"));
    QVERIFY(QDir().mkpath(runtime));
    // Owner-only access, as the XDG base directory rules require for the runtime folder.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), m_work.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // No session bus: with a display and none given, D-Bus would start one of its own
    // (dbus-launch) that outlives the test and its portals write into the runtime folder.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + m_work.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_work.filePath(QStringLiteral(".local/state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_work.filePath(QStringLiteral(".cache")));

    QProcess app;
    app.setProcessEnvironment(env);
    // Merged so the failure message below can show everything the program printed.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(prefix(QStringLiteral("bin/zentrova-media")), {clip});
    QVERIFY(app.waitForStarted());
    // Guards run in reverse order, so the program is killed before Xvfb stops.
    const auto stopApp = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished(5000);
    });
    QString window;
    // The assignment keeps the last poll's result; polling ends when a window appears or the
    // program exits, and an exit leaves window empty for the next check.
    QTRY_VERIFY2_WITH_TIMEOUT(!(window = appWindow(env)).isEmpty() || app.state() == QProcess::NotRunning,
                              "no window yet", 30000);
    QVERIFY2(!window.isEmpty(), app.readAll().constData());

    QProcess xprop;
    xprop.setProcessEnvironment(env);
    // Asks for only the icon property of the found window.
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")});
    QVERIFY2(xprop.waitForFinished(10000), "xprop (Debian package x11-utils) is missing");
    const QString icons = QString::fromUtf8(xprop.readAllStandardOutput());
    // xprop prints one "Icon (W x H)" heading per image, so at least two sizes are required.
    QVERIFY2(icons.count(QRegularExpression(QStringLiteral(R"(Icon \(\d+ x \d+\))"))) >= 2, qPrintable(icons));
}

// The windowed program runs as its own process against Xvfb, so the test itself needs no GUI
// application.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
