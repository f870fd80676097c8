/*
 * Asks PackageKit whether a newer packaged version exists and presents the answer to QML as a set
 * of states. start() probes once whether the package is installed. Only the Installed answer moves
 * to Idle and starts the recheck timer; every other answer stores a reason and settles in Absent.
 * Manual and timed checks both go through runCheck, which sets Checking and then lands in
 * UpdateFound, UpToDate, Failed or Absent from the callback. Only the first two record the time of
 * the check. Every change goes through setState, which emits stateChanged, and also
 * canCheckChanged when canCheck flips.
 */
#include "settings/MediaUpdates.h"

#include "core/MediaApp.h"
#include "core/Preferences.h"
#include "log/Log.h"
#include "platform/PackageKit.h"

namespace {

// The epoch for the stored last-check time, which is kept as seconds since this instant in UTC;
// lastCheck() adds the seconds back onto it.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The package cmake/Package.cmake builds.
constexpr auto packageName = "zentrova-media";

}  // namespace

MediaUpdates::MediaUpdates(Preferences &store, PackageKit &packageKit, QObject *parent)
    : QObject(parent), m_store(store), m_packageKit(packageKit)
{}

MediaUpdates::~MediaUpdates()
{
    // Cancels any request still open with PackageKit; the callbacks for those requests capture
    // this.
    m_packageKit.cancel();
}

MediaUpdates &MediaUpdates::shared()
{
    // The PackageKit object is constructed first, so it is destroyed after the updates object that
    // holds a reference to it.
    static PackageKit packageKit(QString::fromLatin1(packageName));
    static MediaUpdates instance(Preferences::media(), packageKit);
    return instance;
}

void MediaUpdates::start(int recheckEveryMs)
{
    // Keeps a second call from adding another timer connection and sending another probe.
    if (m_started)
        return;
    m_started = true;
    // A run that lasts for days still checks once a day.
    m_recheck.setInterval(recheckEveryMs);
    // A tick checks only when checking is possible, automatic checks are on and a check is due. A
    // tick during Checking does nothing.
    connect(&m_recheck, &QTimer::timeout, this, [this] {
        if (canCheck() && automatic() && due())
            runCheck(true);
    });
    Log::info(Log::Area::app,
              QStringLiteral("Updates: feed packagekit:%1, automatic %2")
                  .arg(m_packageKit.package(), automatic() ? QStringLiteral("true") : QStringLiteral("false")));
    // The timer starts only from the Installed answer, so on a system without PackageKit it never
    // ticks.
    m_packageKit.probe([this](const PackageKit::Answer &answer) {
        switch (answer.outcome) {
        case PackageKit::Outcome::Installed:
            setState(State::Idle);
            m_recheck.start();
            // At launch, checks at once if no check is recorded or the last one is at least a day
            // old.
            if (automatic() && due())
                runCheck(true);
            return;
        case PackageKit::Outcome::Failed:
            Log::info(Log::Area::app, QStringLiteral("Updates: ") + answer.error);
            m_offReason = tr("the system's package manager did not answer.");
            break;
        case PackageKit::Outcome::Absent:
            Log::info(Log::Area::app, QStringLiteral("Updates: no PackageKit on this system"));
            m_offReason = tr("this system has no PackageKit to ask.");
            break;
        // Every outcome not listed above lands here and is reported as the program not having been
        // installed from a package.
        default:
            Log::info(Log::Area::app, QStringLiteral("Updates: not installed from a package"));
            m_offReason = tr("%1 wasn't installed from a package.").arg(MediaApp::name());
            break;
        }
        // m_offReason is filled before this call, so note() already has the reason when
        // stateChanged fires.
        setState(State::Absent);
    });
}

bool MediaUpdates::canCheck() const
{
    // Checking is possible only once PackageKit has answered Installed and no check is running.
    switch (m_state) {
    case State::Idle:
    case State::UpdateFound:
    case State::UpToDate:
    case State::Failed:
        return true;
    case State::Starting:
    case State::Absent:
    case State::Checking:
        break;
    }
    return false;
}

void MediaUpdates::check()
{
    if (canCheck())
        runCheck(false);
}

void MediaUpdates::runCheck(bool automatically)
{
    // Setting Checking first turns canCheck false, which blocks check() and timer ticks until the
    // callback answers.
    setState(State::Checking);
    m_packageKit.checkForUpdate([this, automatically](const PackageKit::Answer &answer) {
        switch (answer.outcome) {
        case PackageKit::Outcome::UpdateAvailable:
            setState(State::UpdateFound, answer.version);
            break;
        case PackageKit::Outcome::UpToDate:
            setState(State::UpToDate);
            break;
        case PackageKit::Outcome::Absent:
            // The daemon went away between the probe and the check.
            m_offReason = tr("this system has no PackageKit to ask.");
            // Stopped because an Absent state never passes canCheck again, so further ticks would
            // do nothing.
            m_recheck.stop();
            setState(State::Absent);
            return;
        default:
            Log::info(Log::Area::app, QStringLiteral("Updates: ") + answer.error);
            // Failures return before the time is stored, so the next hourly tick retries instead
            // of waiting a day.
            setState(State::Failed, {}, answer.error);
            return;
        }
        // Stores seconds since referenceDate as a double; a check made one day after that instant
        // stores 86400.
        m_store.set(QString::fromLatin1(lastCheckKey), double(referenceDate.secsTo(QDateTime::currentDateTimeUtc())));
        // Only checks started by start() or by the timer emit this, and only when a newer version
        // was found.
        if (automatically && m_state == State::UpdateFound)
            emit updateFoundAutomatically();
    });
}

void MediaUpdates::setState(State state, const QString &newVersion, const QString &failure)
{
    // Taken before the fields change, so the comparison at the end sees the old answer.
    const bool couldCheck = canCheck();
    // An identical state, version and failure returns early, so an answer repeated, such as
    // UpToDate twice, emits nothing.
    if (state == m_state && newVersion == m_newVersion && failure == m_failure)
        return;
    m_state = state;
    m_newVersion = newVersion;
    m_failure = failure;
    emit stateChanged();
    if (couldCheck != canCheck())
        emit canCheckChanged();
}

bool MediaUpdates::automatic() const
{
    // With no stored value, automatic checks count as on.
    return m_store.boolean(QString::fromLatin1(automaticKey)).value_or(true);
}

void MediaUpdates::setAutomatic(bool on)
{
    // Skips both the write and the signal when nothing would change.
    if (on == automatic())
        return;
    m_store.set(QString::fromLatin1(automaticKey), on);
    emit automaticChanged();
}

std::optional<QDateTime> MediaUpdates::lastCheck() const
{
    const auto seconds = m_store.number(QString::fromLatin1(lastCheckKey));
    if (!seconds)
        return std::nullopt;
    return referenceDate.addSecs(qint64(*seconds));
}

bool MediaUpdates::due() const
{
    const auto last = lastCheck();
    // A last check in the future (a clock set back) does not stop checking for ever.
    const qint64 age = last ? last->secsTo(QDateTime::currentDateTimeUtc()) : -1;
    // With a last check 3600 s ago, the age is 3600 and nothing is due. At 90000 s it is due,
    // being past 86400. A last check 600 s in the future gives an age of −600, which also counts
    // as due.
    return !last || age < 0 || age >= automaticIntervalSeconds;
}

QString MediaUpdates::version() const
{
    return MediaApp::versionWithBuild();
}

QString MediaUpdates::headline() const
{
    switch (m_state) {
    case State::Starting:
        return tr("Looking for the system's package manager…");
    case State::Absent:
        return tr("Updates aren't checked here");
    case State::Idle:
        return tr("Check for Updates");
    case State::Checking:
        return tr("Checking for Updates…");
    case State::UpdateFound:
        return tr("A new version of %1 is available").arg(MediaApp::name());
    case State::UpToDate:
        return tr("%1 is up to date").arg(MediaApp::name());
    case State::Failed:
        return tr("Couldn't check for updates");
    }
    // Reached only if m_state holds a value outside the enum.
    return {};
}

QString MediaUpdates::detail() const
{
    switch (m_state) {
    case State::Starting:
    case State::Absent:
        return note();
    case State::Idle:
        return tr("Version %1 is installed.").arg(version());
    case State::Checking:
        return tr("Asking your system's software sources for a newer version of %1.").arg(MediaApp::name());
    case State::UpdateFound:
        return tr("Version %1 is in your system's software sources; you have %2. Install it with your software "
                  "center or package manager.")
            .arg(m_newVersion, version());
    case State::UpToDate:
        return tr("Version %1 is the newest in your system's software sources.").arg(version());
    case State::Failed:
        return m_failure.isEmpty() ? tr("The system's package manager could not answer.") : m_failure;
    }
    return {};
}

QString MediaUpdates::note() const
{
    // The reason, a full sentence from start() or runCheck, follows the colon.
    if (m_state == State::Absent)
        return tr("Checking for updates is off: %1 Updates come from your system's software sources.")
            .arg(m_offReason);
    if (m_state == State::Starting)
        return tr("Updates come from your system's software sources.");
    return tr("Updates come from your system's software sources and are verified by its package manager.");
}

QString MediaUpdates::symbol() const
{
    switch (m_state) {
    case State::UpToDate:
        return QStringLiteral("checkmark.circle.fill");
    case State::Absent:
    case State::Failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case State::Starting:
    case State::Idle:
    case State::Checking:
    case State::UpdateFound:
        break;
    }
    // Starting, Idle, Checking and UpdateFound share the refresh symbol.
    return QStringLiteral("arrow.triangle.2.circlepath");
}
