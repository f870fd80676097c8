#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

class ChooserFolder;
class PortalFileChooser;

// The one file and folder chooser of every window: the desktop's own through the
// portal when one answers, else the application's own window in the shared look.
// Asynchronous: `open` returns at once; `accepted` or `rejected` follows.
class FileChooser : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER m_title NOTIFY changed)
    Q_PROPERTY(QString message MEMBER m_message NOTIFY changed)
    Q_PROPERTY(QString acceptLabel MEMBER m_acceptLabel NOTIFY changed)
    // Each "Name (*.a *.b)", the first one chosen at the start.
    Q_PROPERTY(QStringList nameFilters MEMBER m_nameFilters NOTIFY changed)
    Q_PROPERTY(QUrl folder MEMBER m_folder NOTIFY changed)
    Q_PROPERTY(Mode mode MEMBER m_mode NOTIFY changed)
    // For the own chooser's window.
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY changed)
    Q_PROPERTY(bool multiple READ multiple NOTIFY changed)
    Q_PROPERTY(bool foldersOnly READ foldersOnly NOTIFY changed)
    Q_PROPERTY(bool foldersSelectable READ foldersSelectable NOTIFY changed)
    // The filters' own words, for the own chooser's list; filterPatterns() gives each one's patterns.
    Q_PROPERTY(QStringList filterTitles READ filterTitles NOTIFY changed)
    // Each a chooserPlace.
    Q_PROPERTY(QVariantList places READ places CONSTANT)
    Q_PROPERTY(QQuickWindow *ownWindow READ ownWindow NOTIFY ownWindowChanged)
    // The folder the own chooser shows.
    Q_PROPERTY(ChooserFolder *listing READ listing CONSTANT)

public:
    enum Mode { OneFile, Files, OneFolder, Folders, FilesAndFolders };
    Q_ENUM(Mode)

    explicit FileChooser(QQuickItem *parent = nullptr);
    ~FileChooser() override;

    // Whether to ask the portal first (the default). Tests that read the own chooser
    // turn it off.
    static void usePortal(bool use);

    Q_INVOKABLE void open();
    // The own chooser's answers.
    Q_INVOKABLE void accept(const QList<QUrl> &urls);
    // Accepts what the listing has chosen, if anything.
    Q_INVOKABLE void acceptChosen();
    Q_INVOKABLE void reject();

    QUrl startFolder() const;
    bool multiple() const { return m_mode == Files || m_mode == Folders || m_mode == FilesAndFolders; }
    bool foldersOnly() const { return m_mode == OneFolder || m_mode == Folders; }
    bool foldersSelectable() const { return foldersOnly() || m_mode == FilesAndFolders; }
    QStringList filterTitles() const { return m_nameFilters; }
    Q_INVOKABLE QStringList filterPatterns(int index) const;
    static QVariantList places();
    QQuickWindow *ownWindow() const { return m_own; }
    ChooserFolder *listing() const { return m_listing; }

signals:
    void changed();
    void accepted(const QList<QUrl> &urls);
    void rejected();
    void ownWindowChanged();

private:
    void askPortal();
    void showOwn();
    void closeOwn();

    QString m_title;
    QString m_message;
    QString m_acceptLabel;
    QStringList m_nameFilters;
    QUrl m_folder;
    Mode m_mode = OneFile;
    PortalFileChooser *m_portal = nullptr;
    ChooserFolder *m_listing;
    QPointer<QQuickWindow> m_own;
    QPointer<QQuickWindow> m_closed;  // goes once the event that closed it is done
};
