#pragma once

#include "library/LibraryCardList.h"
#include "library/LibraryShares.h"
#include "search/MediaIndex.h"

#include <QObject>
#include <QQmlListProperty>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

class LibraryThumbnails;
class MediaMarks;
class PrivateFolderLock;

// The library window's search of the whole index: what Home's search field finds,
// grouped by kind (videos, music, pictures), each card with its folder; hidden
// items and, while locked, private folders left out. Also finds, among the hidden
// items, those whose tags match (Hidden's search). Main thread only.
class LibrarySearch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library controller")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QQmlListProperty<LibraryCardList> groups READ groupsProperty CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY resultsChanged)
    // Matches per group (videos, music, pictures), before the limit of each.
    Q_PROPERTY(QList<int> totals READ totals NOTIFY resultsChanged)
    // "3 videos · 12 songs", with a word when not all are shown or more may come.
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    // A search typed has no answer yet.
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(bool indexing READ indexing NOTIFY indexingChanged)

public:
    static constexpr int limit = 60;

    LibrarySearch(MediaIndex &index, MediaMarks &marks, PrivateFolderLock &lock, LibraryThumbnails &thumbnails,
                  QObject *parent = nullptr);
    ~LibrarySearch() override;

    QString text() const { return m_text; }
    // Searches the whole index; an empty text empties the groups.
    void setText(const QString &text);
    QList<LibraryCardList *> groups() const;
    int count() const;
    QList<int> totals() const { return m_totals; }
    QString summary() const;
    bool searching() const { return m_searching; }
    bool indexing() const { return m_index.indexing(); }

    // The hidden items' search: which of these keys match `text` by name or tag.
    // Answers with hiddenMatched(); an empty text answers at once with no keys.
    void matchHidden(const QString &text, const QSet<QString> &keys);
    QSet<QString> hiddenMatches() const { return m_hiddenMatches; }

    // The library folders and mounted shares the index covers; starts the index.
    void setRoots(const QList<QUrl> &folders, const QList<LibraryShares::Share> &shares);

    // The second line of a found card: its folder, and whether it can be reached.
    static QString subtitle(const MediaIndex::Hit &hit);

signals:
    void textChanged();
    void resultsChanged();
    void searchingChanged();
    void indexingChanged();
    void summaryChanged();
    void hiddenMatched();

private:
    QQmlListProperty<LibraryCardList> groupsProperty();
    void run();
    void arrived(const MediaIndex::Result &result);
    void setSearching(bool searching);

    MediaIndex &m_index;
    MediaMarks &m_marks;
    PrivateFolderLock &m_lock;
    std::array<std::unique_ptr<LibraryCardList>, 3> m_groups;
    QString m_text;
    quint64 m_asked = 0;
    quint64 m_hiddenAsked = 0;
    QSet<QString> m_hiddenMatches;
    QList<int> m_totals {0, 0, 0};
    bool m_searching = false;
    bool m_stale = false;  // the index changed while a search was shown
};
