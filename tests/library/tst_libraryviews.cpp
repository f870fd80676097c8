// The library's QML views under Qt Quick Test: each view is built from the real
// module on a real controller over a library in a known state (tests/library/qml).
// Only PAM is faked; thumbnails come from the real provider (these small files have
// none, so the placeholders show).
#include "library/LibraryFixture.h"
#include "library/LibraryThumbProvider.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaLibraryWindow.h"
#include "support/TestSupport.h"
#include "ui/AppCommands.h"
#include "ui/QmlWindows.h"

#include <QQmlEngine>
#include <QtQuickTest>

class ViewFixture : public QObject
{
    Q_OBJECT

public:
    ViewFixture() : m_library(std::make_unique<LibraryFixture>()) {}
    // The controllers go before the marks they watch.
    ~ViewFixture() override { qDeleteAll(findChildren<LibraryController *>(Qt::FindDirectChildrenOnly)); }

    // A controller over a fresh library, then `state`: "folders" (names), "progress"
    // and "played" (a history record of a file), "favorite" (a loved file), "hidden"
    // (files), "private" (a folder), "unlocked", "open" (a folder), "search", "shares"
    // (mounted shares: name, symbol and the folder it mounts) and "account" ("locked"
    // or "empty": a password that can never be checked).
    Q_INVOKABLE LibraryController *controller(const QVariantMap &state)
    {
        LibraryFixture &fx = *m_library;
        fx.reset();
        fx.setFolders(state.value("folders").toStringList());
        if (state.contains("played"))
            fx.addRecord(state.value("played").toString(), false);
        if (state.contains("progress"))
            fx.addRecord(state.value("progress").toString(), true);
        if (state.contains("favorite"))
            fx.marks->rate(fx.mark(state.value("favorite").toString()), MediaMarks::Rating::love);
        for (const QString &file : state.value("hidden").toStringList())
            fx.marks->setHidden(fx.mark(file), true);
        if (state.contains("private"))
            fx.marks->setPrivate(fx.prefix(state.value("private").toString()), true);
        fx.lock.setUnlocked(state.value("unlocked").toBool());
        for (const QVariant &share : state.value("shares").toList()) {
            const QVariantMap m = share.toMap();
            fx.shares.shares.append({m.value("name").toString(), m.value("name").toString(),
                                     m.value("symbol").toString(), fx.url(m.value("folder").toString())});
        }
        const QString account = state.value("account").toString();
        if (account == "locked")
            fx.auth.account = OwnerAuthentication::AccountPassword::locked;
        else if (account == "empty")
            fx.auth.account = OwnerAuthentication::AccountPassword::empty;
        auto made = fx.controller(this);
        made->start();
        if (state.contains("open"))
            made->openFolder(fx.url(state.value("open").toString()));
        made->model()->setSearch(state.value("search").toString());
        QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
        return made.release();  // a child of the fixture: the views read it while torn down
    }

    Q_INVOKABLE AppCommands *commands()
    {
        // A static: the engine must not collect it.
        QQmlEngine::setObjectOwnership(&AppCommands::shared(), QQmlEngine::CppOwnership);
        return &AppCommands::shared();
    }
    Q_INVOKABLE QUrl url(const QString &relative) const { return m_library->url(relative); }
    Q_INVOKABLE QStringList played() const { return m_library->played; }
    Q_INVOKABLE QUrl home() const { return QUrl::fromLocalFile(QDir::homePath()); }

private:
    std::unique_ptr<LibraryFixture> m_library;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_fixture = std::make_unique<ViewFixture>();
        qmlRegisterSingletonInstance("LibraryViewsFixture", 1, 0, "Fixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWindows::prepare(*engine);
        MediaLibraryWindow::prepare(*engine);
    }

private:
    std::unique_ptr<ViewFixture> m_fixture;
};

int main(int argc, char **argv)
{
    // Draw in software: the views are checked, not the GPU.
    qputenv("QT_QUICK_BACKEND", "software");
    TestSupport::TempHome home;
    const QByteArray dir = qgetenv("ZM_SOURCE_DIR") + "/tests/library/qml";
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "libraryviews", dir.constData(), &setup);
}

#include "tst_libraryviews.moc"
