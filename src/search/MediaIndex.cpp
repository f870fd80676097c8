/*
 * Runs the media index on two worker threads: the writer builds and refreshes the index file, and
 * the reader answers searches. The constructor moves each worker to its own thread but starts only
 * the reader; start() starts the writer later. Each request to the writer carries the next number
 * from m_requests, and the writer's idle report is checked against it, so indexing() cannot turn
 * false while requests are still queued. Searches carry ids from m_lastSearch, and answers for any
 * id but the latest are dropped before found() is emitted.
 */
#include "search/MediaIndex.h"

#include "search/IndexDatabase.h"
#include "search/IndexReader.h"
#include "search/IndexWriter.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

// An empty file name falls back to IndexDatabase::defaultFile(). Both threads exist from the
// start, but the writer's thread runs only after start().
MediaIndex::MediaIndex(const QString &file, QObject *parent)
    : QObject(parent), m_file(file.isEmpty() ? IndexDatabase::defaultFile() : file),
      m_writerThread(std::make_unique<QThread>()), m_readerThread(std::make_unique<QThread>())
{
    // Registered with the meta-type system so these types can cross threads in queued signals and
    // calls.
    qRegisterMetaType<MediaIndex::Result>();
    qRegisterMetaType<MediaIndex::Query>();
    qRegisterMetaType<QList<MediaIndex::Root>>();
    m_writerThread->setObjectName(QStringLiteral("zm-index"));
    m_readerThread->setObjectName(QStringLiteral("zm-index-search"));
    // The workers have no parent so they can be moved to another thread; the destructor deletes
    // them.
    m_writer = new IndexWriter(m_file);
    m_reader = new IndexReader(m_file);
    m_writer->moveToThread(m_writerThread.get());
    m_reader->moveToThread(m_readerThread.get());
    connect(m_writer, &IndexWriter::changed, this, &MediaIndex::changed);
    connect(m_writer, &IndexWriter::idleChanged, this, &MediaIndex::writerIdle);
    // After the writer sets the file aside, the reader reopens it on its own thread, and changed()
    // marks any shown search as stale.
    connect(m_writer, &IndexWriter::replaced, this, [this](const QString &aside) {
        QMetaObject::invokeMethod(m_reader, &IndexReader::reopen, Qt::QueuedConnection);
        emit replaced(aside);
        emit changed();
    });
    // Only the latest search is passed on: if searches 4 and 5 were sent, a late answer for 4 is
    // dropped here.
    connect(m_reader, &IndexReader::found, this, [this](const Result &result) {
        if (result.id == m_lastSearch)
            emit found(result);
    });
    // The reader runs from the start so prepare() and search() work before start(); queued calls
    // to the writer wait until its thread starts.
    m_readerThread->start(QThread::LowPriority);
}

MediaIndex::~MediaIndex()
{
    // Each object goes on its own thread: the monitors belong to the writer's.
    for (auto [object, thread] : {std::pair<QObject *, QThread *> {m_writer, m_writerThread.get()},
                                  std::pair<QObject *, QThread *> {m_reader, m_readerThread.get()}}) {
        // A running thread must delete its own object, so the main thread blocks until that is
        // done. The writer's thread, if start() never ran, lets its object be deleted here
        // directly.
        if (thread->isRunning())
            QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::BlockingQueuedConnection);
        else
            delete object;
        // The thread is quit and waited on so the unique_ptr destroys a thread that has finished.
        thread->quit();
        thread->wait();
    }
}

void MediaIndex::prepare()
{
    QMetaObject::invokeMethod(m_reader, &IndexReader::warm, Qt::QueuedConnection);
}

void MediaIndex::start()
{
    // Only the first call does anything; exchange returns the old flag.
    if (std::exchange(m_started, true))
        return;
    m_writerThread->start(QThread::LowestPriority);
    // Indexing turns true before the request is sent, so a waiter sees work from the start.
    setIndexing(true);
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, request = ++m_requests] { writer->open(request); },
                              Qt::QueuedConnection);
}

void MediaIndex::setRoots(const QList<Root> &roots)
{
    // An equal list sends nothing, so no request number is used up.
    if (roots == m_roots)
        return;
    m_roots = roots;
    // Before start(), the flag stays false; the request still waits in the writer's queue.
    if (m_started)
        setIndexing(true);
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, roots, request = ++m_requests] {
        writer->setRoots(roots, request);
    }, Qt::QueuedConnection);
}

quint64 MediaIndex::search(const Query &query)
{
    // Ids start at 1, so the default id of 0 never matches.
    const quint64 id = ++m_lastSearch;
    m_reader->newest.store(id);
    QMetaObject::invokeMethod(m_reader, [reader = m_reader, id, query] { reader->search(id, query); },
                              Qt::QueuedConnection);
    return id;
}

// With 3 requests sent, an idle report carrying 2 keeps indexing true until a report carrying 3
// arrives.
void MediaIndex::writerIdle(bool idle, quint64 lastRequest)
{
    // An idle word sent before the writer took the newest request is out of date.
    setIndexing(!idle || lastRequest < m_requests);
}

void MediaIndex::setIndexing(bool indexing)
{
    if (m_indexing == indexing)
        return;
    m_indexing = indexing;
    emit indexingChanged();
}

// Runs a local event loop and checks every 50 ms, so writer signals sent to this thread keep
// updating m_indexing. It returns false if the deadline passes first.
bool MediaIndex::waitUntilIdle(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!m_indexing || deadline.hasExpired())
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    return !m_indexing;
}

// Letters, numbers and marks build words; everything else splits them, so no quote can end up
// inside a term. "rock-n roll" becomes "rock"* "n"* "roll"*, and punctuation-only or empty text
// gives "".
QString MediaIndex::matchExpression(const QString &text)
{
    QStringList words;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty())
            words.append(QLatin1Char('"') + word + QStringLiteral("\"*"));
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c.isMark())
            word.append(c);
        else
            flush();
    }
    // The last word has no separator after it, so it is flushed here.
    flush();
    return words.join(QLatin1Char(' '));
}
