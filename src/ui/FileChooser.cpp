/*
 * Carries one choose request for a QML item, either through the portal's chooser or through the
 * application's own chooser window, and answers with accepted or rejected. open() raises an own
 * window that is already shown and ignores the call while the portal is busy. Otherwise it asks
 * the portal, unless the portal has failed during this run or the mode wants files and folders
 * together. The own window is built from QML with this object as its `chooser` property and reads
 * the ChooserFolder listing that showOwn() configures. accept() and reject() close that window
 * through closeOwn(), which hides it and deletes it later.
 */
#include "ui/FileChooser.h"

#include "log/Log.h"
#include "platform/PortalFileChooser.h"
#include "ui/ChooserFolder.h"
#include "ui/ChooserPlace.h"
#include "ui/Places.h"
#include "ui/QmlWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QUrl ownQml(QStringLiteral("qrc:/qt/qml/ZentrovaMedia/Controls/ChooserWindow.qml"));

// Once the portal has failed, this run asks it no more.
bool portalWanted = true;

// Splits "Videos (*.mp4 *.mkv)" into the title "Videos" and the patterns "*.mp4" and "*.mkv". Text
// without a closing parenthesised part is used as both title and single pattern, so "*.txt" gives
// "*.txt" twice.
PortalFileChooser::Filter parse(const QString &nameFilter)
{
    static const QRegularExpression shape(QStringLiteral("^(.*?)\\s*\\(([^)]*)\\)\\s*$"));
    const QRegularExpressionMatch match = shape.match(nameFilter);
    if (!match.hasMatch())
        return {nameFilter, {nameFilter}};
    return {match.captured(1), match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
}

}  // namespace

FileChooser::FileChooser(QQuickItem *parent)
    : QQuickItem(parent)
    , m_listing(new ChooserFolder(this))
{
}

FileChooser::~FileChooser()
{
    // Before this object goes: its window's bindings read it.
    delete m_own;
    // A QPointer reads null once its window is gone, so either delete is then a no-op.
    delete m_closed;
}

void FileChooser::usePortal(bool use)
{
    portalWanted = use;
}

void FileChooser::open()
{
    if (m_own) {
        m_own->raise();
        m_own->requestActivate();
        return;
    }
    // While a portal request is in flight, a second open does nothing, so each answer belongs to
    // one request.
    if (m_portal && m_portal->busy())
        return;
    // The portal's choosers pick files or folders, never both at once.
    if (portalWanted && m_mode != FilesAndFolders)
        askPortal();
    else
        showOwn();
}

void FileChooser::askPortal()
{
    // The portal object is made once and kept. Its `unavailable` signal clears the shared flag, so
    // this open and every later one use the own chooser.
    if (!m_portal) {
        m_portal = new PortalFileChooser(QDBusConnection::sessionBus(), this);
        connect(m_portal, &PortalFileChooser::chosen, this, &FileChooser::accepted);
        connect(m_portal, &PortalFileChooser::cancelled, this, &FileChooser::rejected);
        connect(m_portal, &PortalFileChooser::unavailable, this, [this](const QString &why) {
            Log::info(Log::Area::app, QStringLiteral("File chooser: the desktop's is not available (%1); "
                                                     "showing our own").arg(why));
            portalWanted = false;
            showOwn();
        });
    }
    PortalFileChooser::Question question;
    // The parent is passed in the portal's x11 form with a hexadecimal window id, and only while
    // that window is shown.
    if (QQuickWindow *parent = window(); parent && parent->isVisible())
        question.parentWindow = QStringLiteral("x11:") + QString::number(parent->winId(), 16);
    question.title = m_title;
    question.acceptLabel = m_acceptLabel;
    question.multiple = multiple();
    question.directory = foldersOnly();
    question.folder = startFolder().toLocalFile();
    for (const QString &filter : std::as_const(m_nameFilters))
        question.filters.append(parse(filter));
    m_portal->open(question);
}

void FileChooser::showOwn()
{
    // Each shape setter that changes a value starts a listing of the old folder. setFolder comes
    // last, so its generation is the newest and only its result is taken.
    m_listing->setShowFiles(!foldersOnly());
    m_listing->setProperty("filesSelectable", !foldersOnly());
    m_listing->setProperty("foldersSelectable", foldersSelectable());
    m_listing->setProperty("multiple", multiple());
    // Only the first filter's patterns apply at the start.
    m_listing->setPatterns(m_nameFilters.isEmpty() ? QStringList() : parse(m_nameFilters.first()).patterns);
    m_listing->setFolder(startFolder());
    QObject *made = QmlWindows::create(ownQml, {{QStringLiteral("chooser"), QVariant::fromValue(this)}});
    m_own = qobject_cast<QQuickWindow *>(made);
    // A file that does not build, or whose root is not a window, counts as a cancel. Whatever was
    // built is deleted.
    if (!m_own) {
        delete made;
        emit rejected();
        return;
    }
    // Window-modal over the item's own window, so that window takes no input while the chooser is
    // open.
    if (QQuickWindow *parent = window()) {
        m_own->setTransientParent(parent);
        m_own->setModality(Qt::WindowModal);
    }
    emit ownWindowChanged();
    QmlWindows::present(m_own);
}

void FileChooser::closeOwn()
{
    if (!m_own)
        return;
    // Any earlier window still waiting for deletion goes now, so at most one is pending.
    // deleteLater lets the event that closed the window, such as a button click inside it, finish
    // first.
    delete m_closed;
    m_closed = m_own;
    m_own.clear();
    m_closed->hide();
    m_closed->deleteLater();
    emit ownWindowChanged();
}

void FileChooser::accept(const QList<QUrl> &urls)
{
    closeOwn();
    emit accepted(urls);
}

void FileChooser::acceptChosen()
{
    const QList<QUrl> urls = m_listing->chosen();
    // With nothing chosen, the window stays open.
    if (!urls.isEmpty())
        accept(urls);
}

void FileChooser::reject()
{
    // Does nothing unless the own window is shown.
    if (!m_own)
        return;
    closeOwn();
    emit rejected();
}

QUrl FileChooser::startFolder() const
{
    // A folder that is not a local, existing directory falls back to home.
    if (m_folder.isLocalFile() && QFileInfo(m_folder.toLocalFile()).isDir())
        return m_folder;
    return Places::home();
}

QStringList FileChooser::filterPatterns(int index) const
{
    if (index < 0 || index >= m_nameFilters.size())
        return {};
    return parse(m_nameFilters.at(index)).patterns;
}

// Home comes first, then the XDG folders that differ from home, then the root. Any path that is
// empty or not a directory is left out.
QVariantList FileChooser::places()
{
    QVariantList list;
    const auto add = [&list](const QString &name, const QString &path, const QString &symbol) {
        if (!path.isEmpty() && QFileInfo(path).isDir())
            list.append(QVariant::fromValue(ChooserPlace{name, QUrl::fromLocalFile(path), symbol}));
    };
    add(QStringLiteral("Home"), QDir::homePath(), QStringLiteral("house"));
    const std::pair<QStandardPaths::StandardLocation, const char *> xdg[] = {
        {QStandardPaths::DesktopLocation, "Desktop"},     {QStandardPaths::DocumentsLocation, "Documents"},
        {QStandardPaths::DownloadLocation, "Downloads"},  {QStandardPaths::MusicLocation, "Music"},
        {QStandardPaths::PicturesLocation, "Pictures"},   {QStandardPaths::MoviesLocation, "Videos"}};
    for (const auto &[location, name] : xdg) {
        const QString path = QStandardPaths::writableLocation(location);
        // Where XDG has no such folder, Qt names the home itself.
        if (QDir(path) != QDir::home())
            add(QString::fromLatin1(name), path, QStringLiteral("folder"));
    }
    add(QStringLiteral("Computer"), QDir::rootPath(), QStringLiteral("desktopcomputer"));
    return list;
}
