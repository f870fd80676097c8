#pragma once

#include "converter/ConverterRows.h"
#include "converter/TargetList.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

// What the converter window needs of the desktop: opening a result and showing it
// in the file manager. Tests hand in one that records.
class ConverterDesktop
{
public:
    virtual ~ConverterDesktop() = default;
    virtual void open(const QString &path) = 0;
    virtual void showItem(const QString &path) = 0;

    // The real desktop: the default application, the file manager.
    static ConverterDesktop &standard();
};

// The converter window's controller: everything its views show is read here from
// the shared queue, and everything they do comes back through here. It holds no
// state of its own beyond the rows' pace, so it runs in tests without a window.
class ConverterController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the converter window")
    Q_PROPERTY(ConverterRows *rows READ rows CONSTANT)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY summaryChanged)
    Q_PROPERTY(QString skippedCaption READ skippedCaption NOTIFY summaryChanged)
    Q_PROPERTY(bool hasFinished READ hasFinished NOTIFY summaryChanged)
    Q_PROPERTY(int running READ running NOTIFY summaryChanged)
    Q_PROPERTY(int waiting READ waiting NOTIFY summaryChanged)
    Q_PROPERTY(QString convertTitle READ convertTitle NOTIFY summaryChanged)
    // Asked before the window closes; empty when closing loses nothing.
    Q_PROPERTY(QString closeQuestion READ closeQuestion NOTIFY summaryChanged)
    // Its own signal: a new list rebuilds every format grid, so only a real change sends it.
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY kindsChanged)
    Q_PROPERTY(bool combineShown READ combineShown NOTIFY summaryChanged)
    Q_PROPERTY(bool combinePDF READ combinePDF WRITE setCombinePDF NOTIFY summaryChanged)
    Q_PROPERTY(int quality READ quality NOTIFY summaryChanged)
    Q_PROPERTY(int maxSize READ maxSize NOTIFY summaryChanged)
    Q_PROPERTY(QString folderLabel READ folderLabel NOTIFY summaryChanged)
    Q_PROPERTY(bool hasFolder READ hasFolder NOTIFY summaryChanged)
    Q_PROPERTY(int estimates READ estimates NOTIFY estimatesChanged)
    // Grows with every change of the summary, so bindings over invokables re-ask.
    Q_PROPERTY(int revision READ revision NOTIFY summaryChanged)
    Q_PROPERTY(QString missingTools READ missingTools CONSTANT)

public:
    explicit ConverterController(ConverterModel &model, ConverterDesktop &desktop = ConverterDesktop::standard(),
                                 QObject *parent = nullptr);
    ~ConverterController() override;

    ConverterModel &model() const { return m_model; }
    ConverterRows *rows() const { return m_rows.get(); }

    QString headerTitle() const;
    QString skippedCaption() const;
    bool hasFinished() const;
    int running() const;
    int waiting() const;
    QString convertTitle() const;
    QString closeQuestion() const;
    QVariantList kinds() const { return m_kinds; }  // ConvertKind::Value of each format row, in order
    bool combineShown() const;
    bool combinePDF() const;
    void setCombinePDF(bool combine);
    int quality() const;  // index into qualityTitles()
    int maxSize() const;
    QString folderLabel() const;
    bool hasFolder() const;
    int estimates() const { return m_estimates; }
    int revision() const { return m_revision; }  // grows whenever a size may read differently
    QString missingTools() const;  // the drop zone's warning; empty when the tools are there

    // One format row.
    Q_INVOKABLE QString kindTitle(int kind) const;
    Q_INVOKABLE QString kindSymbol(int kind) const;
    Q_INVOKABLE bool isSized(int kind) const;  // video and audio: a grid with sizes
    // The formats of a kind; the list lives as long as the controller.
    Q_INVOKABLE TargetList *targets(int kind) const;
    Q_INVOKABLE QString choice(int kind) const;
    Q_INVOKABLE QString choiceDetail(int kind) const;
    Q_INVOKABLE void setChoice(int kind, const QString &targetID);
    Q_INVOKABLE QString originalCaption(int kind) const;
    // The selected cell's size line.
    Q_INVOKABLE FormatSize sizeLine(int kind) const;

    Q_INVOKABLE QStringList qualityTitles() const;
    Q_INVOKABLE void setQuality(int index);
    Q_INVOKABLE QVariantList sizeEntries() const;  // {title, value}, "Original" first
    Q_INVOKABLE void setMaxSize(int maxSize);
    Q_INVOKABLE void setFolder(const QUrl &folder);
    Q_INVOKABLE void clearFolder();

    // Files and folders from a drop or a panel; links that are no local files are
    // left out. True when anything was handed to the queue.
    Q_INVOKABLE bool add(const QList<QUrl> &urls);
    // A folder from Add Folder…, walked as a dropped one; false for anything else.
    Q_INVOKABLE bool addFolders(const QList<QUrl> &folders);
    Q_INVOKABLE void stop(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void open(const QString &id);
    Q_INVOKABLE void showInFiles(const QString &id);
    Q_INVOKABLE QString details(const QString &id) const;
    Q_INVOKABLE void clearFinished();
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void convertAll();
    // "Close Anyway": the files that wait leave the list; running ones carry on.
    Q_INVOKABLE void discardWaiting();
    // The window closed: finished rows go, the rest carry on.
    Q_INVOKABLE void windowClosed();

signals:
    void summaryChanged();
    void kindsChanged();
    void estimatesChanged();

private:
    QString outputOf(const QString &id) const;
    QVariantList kindsNow() const;

    ConverterModel &m_model;
    ConverterDesktop &m_desktop;
    std::unique_ptr<ConverterRows> m_rows;
    QVariantList m_kinds;
    mutable QHash<int, TargetList *> m_targets;  // children, made when first asked for
    int m_estimates = 0;
    int m_revision = 0;
};
