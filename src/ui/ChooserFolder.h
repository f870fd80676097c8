#pragma once

#include <QAbstractListModel>
#include <QFileInfo>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// One folder as the application's own file chooser lists it: folders first, then
// the files its filter lets through, and which of them are selected. Listed off the
// GUI thread, so a slow disk never holds a window.
class ChooserFolder : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString title READ title NOTIFY folderChanged)
    Q_PROPERTY(QUrl parentFolder READ parentFolder NOTIFY folderChanged)
    Q_PROPERTY(bool atTop READ atTop NOTIFY folderChanged)
    // Each a chooserPlace, from the root down to the folder shown.
    Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY folderChanged)
    Q_PROPERTY(bool showFiles READ showFiles WRITE setShowFiles NOTIFY shapeChanged)
    Q_PROPERTY(bool filesSelectable MEMBER m_filesSelectable NOTIFY shapeChanged)
    Q_PROPERTY(bool foldersSelectable MEMBER m_foldersSelectable NOTIFY shapeChanged)
    Q_PROPERTY(bool multiple MEMBER m_multiple NOTIFY shapeChanged)
    Q_PROPERTY(QStringList patterns READ patterns WRITE setPatterns NOTIFY shapeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, UrlRole, FolderRole, SizeRole, ModifiedRole, SelectedRole };

    explicit ChooserFolder(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUrl folder() const { return m_folder; }
    // A folder that cannot be listed leaves the model where it was.
    void setFolder(const QUrl &folder);
    QString title() const;
    QUrl parentFolder() const;
    bool atTop() const { return parentFolder().isEmpty(); }
    // From the top down: {name, url} of every folder on the way here.
    QVariantList crumbs() const;
    bool showFiles() const { return m_showFiles; }
    void setShowFiles(bool show);
    QStringList patterns() const { return m_patterns; }
    void setPatterns(const QStringList &patterns);
    bool loading() const { return m_loading; }
    int selectedCount() const;

    // A click: selects the row alone. With `toggle` (Ctrl) it joins or leaves the
    // selection; with `extend` (Shift) the rows from the last clicked one join.
    // Several only where `multiple`; rows of a kind that is not selectable are left.
    Q_INVOKABLE void choose(int row, bool toggle = false, bool extend = false);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE bool selectable(int row) const;
    Q_INVOKABLE bool isFolder(int row) const;
    Q_INVOKABLE QUrl urlAt(int row) const;
    // What accepting now would hand over: the selection; in a folder-only chooser
    // with nothing selected, the folder shown.
    Q_INVOKABLE QList<QUrl> chosen() const;

signals:
    void folderChanged();
    void shapeChanged();
    void loadingChanged();
    void selectionChanged();
    // `folder` could not be listed.
    void refused(const QUrl &folder);

private:
    struct Entry {
        QFileInfo info;
        bool selected = false;
    };
    void list(const QUrl &folder);
    void take(const QUrl &folder, const QList<QFileInfo> &found);

    QUrl m_folder;
    QList<Entry> m_entries;
    QStringList m_patterns;
    bool m_showFiles = true;
    bool m_filesSelectable = true;
    bool m_foldersSelectable = false;
    bool m_multiple = false;
    bool m_loading = false;
    int m_anchor = -1;
    int m_generation = 0;
};
