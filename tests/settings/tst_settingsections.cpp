// The Player and Updates tabs and the updates dialog under Qt Quick Test
// (tests/settings/qml), on real models: the player section over the real stores in
// a temporary home, with GIO reading a desktop entry installed there; the updates
// over PackageKit's D-Bus interface served on a private system bus by a stand-in.
#include "FakePackageKit.h"

#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "library/MediaMarks.h"
#include "library/MediaRecents.h"
#include "platform/DefaultApps.h"
#include "platform/PackageKit.h"
#include "playback/MediaDefaults.h"
#include "playback/MediaPlayerSettings.h"
#include "settings/MediaPlayerSection.h"
#include "settings/MediaUpdates.h"
#include "settings/UpdatesWindow.h"
#include "support/TestSupport.h"
#include "ui/AppCommands.h"
#include "ui/QmlWindows.h"

#include <QDir>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQuickTest>

// Qt's generated registration function for the module's QML types. It is called in
// applicationAvailable before the fixture is published.
void qml_register_types_ZentrovaMedia_Settings();

namespace {
// The desktop id used twice: as the default-app id, and as the name of the entry copied from the
// sources into the temporary home.
const QString ours = QStringLiteral("com.zentrova.media.desktop");

// Creates missing parent folders first. The test aborts on a failed open or a short write, because
// every later check depends on these files.
void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}
}  // namespace

// Published to QML as the singleton Fixture. The two counters are properties, so QML can watch
// hidden-route calls and Check for Updates commands through their change signals.
class SectionFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int hiddenOpened MEMBER m_hiddenOpened NOTIFY hiddenOpenedChanged)
    Q_PROPERTY(int checksAsked MEMBER m_checksAsked NOTIFY checksAskedChanged)

public:
    // m_section is built from references to m_player and m_defaults. It only sees finished objects
    // because those two members are declared, and so constructed, before it.
    SectionFixture()
        : m_player(Preferences::media(), WindowsSettings::shared()), m_defaults(ours),
          m_section(m_defaults, MediaMarks::shared(), m_player, WindowsSettings::shared())
    {
        // The hidden route is replaced with a counter, so QML sees only how often the route was
        // opened.
        MediaPlayerSection::setHiddenRoute([this] {
            ++m_hiddenOpened;
            emit hiddenOpenedChanged();
        });
        // The command both bumps the counter and runs a real check, but only once a model has been
        // made by updates().
        m_commands.setAction(AppCommands::Command::CheckForUpdates, [this] {
            ++m_checksAsked;
            emit checksAskedChanged();
            if (m_updates)
                m_updates->check();
        });
    }

    // A started model in the state `mode` names: "absent", "idle", "checking",
    // "update found", "no update" or "error".
    Q_INVOKABLE MediaUpdates *updates(const QString &mode)
    {
        m_updates.reset();
        m_packageKit.reset();
        m_fake.reset();
        // Automatic checks are switched off so start() never checks by itself. Each state is
        // reached only through the explicit check() below.
        Preferences::media().set(QString::fromLatin1(MediaUpdates::automaticKey), false);
        if (mode != QLatin1String("absent")) {
            // For "checking", holdUpdates keeps the answer parked. The 2 s wait below then times
            // out with the model still in Checking until QML calls releaseCheck().
            FakePackageKit::Sources sources {QStringLiteral("1.0.0-1"), {}, {}, {}, mode == QLatin1String("checking")};
            if (mode == QLatin1String("update found"))
                sources.update = QStringLiteral("1.2.0-1");
            if (mode == QLatin1String("error"))
                sources.updateFailure = QStringLiteral("The mirror did not answer.");
            m_fake = std::make_unique<FakePackageKit>(sources);
        }
        m_packageKit = std::make_unique<PackageKit>(QStringLiteral("zentrova-media"));
        m_updates = std::make_unique<MediaUpdates>(Preferences::media(), *m_packageKit);
        // The model is owned by the unique_ptr, so the QML engine must never delete it.
        QQmlEngine::setObjectOwnership(m_updates.get(), QQmlEngine::CppOwnership);
        m_updates->start();
        (void)QTest::qWaitFor([this] { return m_updates->state() != MediaUpdates::State::Starting; }, 10000);
        // "absent" and "idle" stop after the probe. Every other mode runs one check.
        if (mode != QLatin1String("absent") && mode != QLatin1String("idle")) {
            m_updates->check();
            (void)QTest::qWaitFor([this] { return m_updates->state() != MediaUpdates::State::Checking; }, 2000);
        }
        return m_updates.get();
    }

    Q_INVOKABLE void releaseCheck()
    {
        if (m_fake)
            m_fake->release();
    }

    // The dialog as the Check for Updates… command shows it.
    Q_INVOKABLE QObject *updatesDialog()
    {
        // show() may leave no dialog, in which case QML gets null.
        UpdatesWindow::show(*m_updates);
        if (!UpdatesWindow::current())
            return nullptr;
        // The dialog owns its window; the test's engine only looks at it.
        QQmlEngine::setObjectOwnership(UpdatesWindow::current()->window(), QQmlEngine::CppOwnership);
        return UpdatesWindow::current()->window();
    }
    Q_INVOKABLE bool updatesDialogOpen() const { return UpdatesWindow::current(); }
    Q_INVOKABLE void closeUpdatesDialog()
    {
        if (UpdatesWindow::current())
            UpdatesWindow::current()->window()->close();
    }

    // The link the software centre was started with; empty until it was.
    Q_INVOKABLE QString softwareCenterLink() const
    {
        QFile link(qEnvironmentVariable("HOME") + QStringLiteral("/bin/software-center.link"));
        return link.open(QIODevice::ReadOnly) ? QString::fromUtf8(link.readAll()).trimmed() : QString();
    }

    Q_INVOKABLE AppCommands *commands()
    {
        QQmlEngine::setObjectOwnership(&m_commands, QQmlEngine::CppOwnership);
        return &m_commands;
    }

    // The section over fresh stores: no history, nothing hidden, the desktop's defaults.
    Q_INVOKABLE MediaPlayerSection *playerSection()
    {
        // Every store the section reads is reset: recents, hidden marks, the long-skip setting,
        // and the default application of every type in every group.
        MediaRecents::clear(MediaRecents::Clearing::everything, m_player);
        const auto hidden = MediaMarks::shared().hidden();
        for (const auto &mark : hidden)
            MediaMarks::shared().setHidden(mark, false);
        WindowsSettings::shared().remove(QStringLiteral("player.longSkip"));
        for (MediaDefaults::Group group : MediaDefaults::groups())
            for (const QString &type : MediaDefaults::types(group))
                DefaultApps::resetAssociations(type);
        QQmlEngine::setObjectOwnership(&m_section, QQmlEngine::CppOwnership);
        return &m_section;
    }

    // Videos watched halfway, as the player notes them.
    Q_INVOKABLE void watch(const QStringList &names)
    {
        for (const QString &name : names) {
            // Each name becomes a local video under /videos, noted as watched 300 of 600, with a
            // resume position saved as well.
            MediaEntry entry;
            entry.key = QStringLiteral("/videos/") + name;
            entry.url = QUrl::fromLocalFile(entry.key);
            entry.name = name;
            entry.origin = MediaOrigin::file(entry.key);
            MediaRecents::note(entry, 300, 600);
            m_player.saveResume(entry.key, 300, 600);
        }
    }
    Q_INVOKABLE int resumePositions() const
    {
        // Counts the entries in the stored resume object. A missing key counts as 0.
        return int(Preferences::media().object(QStringLiteral("fx.player.resume")).value_or(QJsonObject()).size());
    }
    Q_INVOKABLE void hide(const QString &name)
    {
        MediaMarks::Mark mark;
        mark.key = QStringLiteral("/videos/") + name;
        mark.name = name;
        mark.kind = QStringLiteral("video");
        mark.origin = MediaOrigin::file(mark.key);
        MediaMarks::shared().setHidden(mark, true);
    }
    // As a file manager's "Open With" would leave it.
    Q_INVOKABLE void makeDefaultOutside(bool videos)
    {
        const auto group = videos ? MediaDefaults::Group::video : MediaDefaults::Group::picture;
        // Only the group's first type is set here. defaultFor() below reads the group's last type.
        DefaultApps::setDefault(ours, MediaDefaults::types(group).first());
    }
    Q_INVOKABLE QString defaultFor(bool videos) const
    {
        return DefaultApps::defaultFor(
            MediaDefaults::types(videos ? MediaDefaults::Group::video : MediaDefaults::Group::picture).last());
    }
    Q_INVOKABLE QVariant windowSetting(const QString &name) const
    {
        return WindowsSettings::shared().value(name).toVariant();
    }

signals:
    void hiddenOpenedChanged();
    void checksAskedChanged();

private:
    MediaPlayerSettings m_player;
    MediaDefaults m_defaults;
    MediaPlayerSection m_section;
    AppCommands m_commands;
    std::unique_ptr<FakePackageKit> m_fake;
    std::unique_ptr<PackageKit> m_packageKit;
    std::unique_ptr<MediaUpdates> m_updates;
    int m_hiddenOpened = 0;
    int m_checksAsked = 0;
};

// Quick Test's setup object: applicationAvailable runs once the application exists,
// qmlEngineAvailable runs for each test engine, and cleanupTestCase runs at the end.
class Setup : public QObject
{
    Q_OBJECT

public:
    explicit Setup(const QString &home) : m_home(home) {}

public slots:
    void applicationAvailable()
    {
        // The bus starts before the fixture is made, and with it anything that touches the system
        // bus.
        if (!m_bus.start())
            qFatal("no private system bus");
        qml_register_types_ZentrovaMedia_Settings();
        m_fixture = std::make_unique<SectionFixture>();
        // The instance stays owned by m_fixture; QML only gets the pointer.
        qmlRegisterSingletonInstance("SettingsSectionsFixture", 1, 0, "Fixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { QmlWindows::prepare(*engine); }
    // Closes any open updates dialog while the model it shows still exists.
    void cleanupTestCase() { m_fixture->closeUpdatesDialog(); }

private:
    QString m_home;
    PrivateSystemBus m_bus;
    std::unique_ptr<SectionFixture> m_fixture;
};

// GIO reads the temporary home: our desktop entry installed for the user, its
// program on PATH, no desktop-wide defaults.
void installDesktopEntry(const QString &root)
{
    // Points the system data and config folders into the temporary root, so GIO sees no
    // desktop-wide entries or defaults beyond those written here.
    qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/system-share")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/system-config")).toUtf8());
    write(root + QStringLiteral("/bin/zentrova-media"), "#!/bin/sh\n");
    // Owner read and execute only: just enough for the program to be found as executable on PATH.
    QFile::setPermissions(root + QStringLiteral("/bin/zentrova-media"), QFile::ReadOwner | QFile::ExeOwner);
    qputenv("PATH", (root + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
    // A software centre that notes the link it was started with.
    write(root + QStringLiteral("/bin/software-center-stand-in"),
          "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/software-center.link\"\n");
    QFile::setPermissions(root + QStringLiteral("/bin/software-center-stand-in"), QFile::ReadOwner | QFile::ExeOwner);
    write(root + QStringLiteral("/system-share/applications/org.gnome.Software.desktop"),
          "[Desktop Entry]\nType=Application\nName=Software\nExec=software-center-stand-in %U\n"
          "MimeType=x-scheme-handler/appstream;\n");
    // GIO reads system folders through their caches; a default named here needs none.
    write(root + QStringLiteral("/system-config/mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/appstream=org.gnome.Software.desktop\n");
    // The real desktop entry is copied from the source tree, so GIO reads the one that ships.
    QFile entry(TestSupport::sourceDir() + QStringLiteral("/resources/") + ours);
    if (!entry.open(QIODevice::ReadOnly))
        qFatal("no desktop entry in the sources");
    write(root + QStringLiteral("/.local/share/applications/") + ours, entry.readAll());
}

int main(int argc, char **argv)
{
    // Draw in software: the views are checked, not the GPU.
    qputenv("QT_QUICK_BACKEND", "software");
    // The home is made before the desktop entry is written, since the entry and the environment
    // changes are placed inside it.
    TestSupport::TempHome home;
    installDesktopEntry(home.path());
    // The QML tests are found under ZM_SOURCE_DIR. If that variable is unset, the path starts at
    // /tests.
    const QByteArray dir = qgetenv("ZM_SOURCE_DIR") + "/tests/settings/qml";
    Setup setup(home.path());
    return quick_test_main_with_setup(argc, argv, "settingsections", dir.constData(), &setup);
}

#include "moc_FakePackageKit.cpp"
#include "tst_settingsections.moc"
