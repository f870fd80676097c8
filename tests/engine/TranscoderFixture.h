/*
 * Reports keeps every result a transcoder hands its handler, while ready() and error() look only
 * at the first one. makeHome must run before media or freshCache, because both use the home or
 * media folder it creates. media builds each kind of clip with EngineMedia the first time it is
 * asked for and returns the cached path afterwards. runToReport starts a PlaybackTranscoder with a
 * Reports handler and waits for its first result.
 */
#pragma once

// What the transcoder suites share: a temporary home whose cache holds every scratch
// root, clips made by ffmpeg on first use, and a run to the transcoder's first report.
#include "engine/PlaybackTranscoder.h"
#include "support/EngineMedia.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/time.h>

using Ready = PlaybackTranscoder::Ready;

inline const QString appName = QStringLiteral("Zentrova Media");
inline const QString readError = QStringLiteral(" couldn't read this file. It may be damaged.");
inline const QString damagedError = QStringLiteral("This file looks damaged or isn't really a video or audio file.");

// Every report a transcoder made, in order.
struct Reports
{
    // Results are kept in arrival order.
    QList<PlaybackTranscoder::Result> results;

    PlaybackTranscoder::ReadyHandler handler()
    {
        return [this](const PlaybackTranscoder::Result &r) { results << r; };
    }
    // Null when no result has arrived, or when the first result is not a Ready.
    const Ready *ready() const { return results.isEmpty() ? nullptr : std::get_if<Ready>(&results.first()); }
    QString error() const
    {
        // Returns the text of the first result only if that result is a ConvertError; otherwise it
        // returns an empty string.
        const auto *e = results.isEmpty() ? nullptr : std::get_if<ConvertError>(&results.first());
        return e ? e->text : QString();
    }
};

inline bool setModified(const QString &path, qint64 seconds, long microseconds = 0)
{
    // Sets the access time and the modification time to the same seconds and microseconds; returns
    // false if utimes fails.
    const timeval times[2] = {{seconds, microseconds}, {seconds, microseconds}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

class TranscoderFixture
{
protected:
    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_media;
    QMap<QString, QString> m_files;

    // Before anything reads the cache and state folders.
    void makeHome()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_media = std::make_unique<QTemporaryDir>();
    }

    QString media(const QString &kind)
    {
        // Each kind is built at most once per fixture. An unrecognised kind gives an empty path,
        // and that empty path is cached too.
        if (m_files.contains(kind))
            return m_files.value(kind);
        const QString dir = m_media->path();
        QString path;
        if (kind == "mkv")
            path = EngineMedia::h264AacMkv(dir);
        else if (kind == "long-mkv")
            path = EngineMedia::h264AacMkv(dir, 20, QStringLiteral("320x240"), QStringLiteral("long.mkv"));
        else if (kind == "long-avi")
            path = EngineMedia::mpeg4Mp3Avi(dir, 30, QStringLiteral("long.avi"));
        else if (kind == "hevc")
            path = EngineMedia::hevcMkv(dir);
        else if (kind == "avi")
            path = EngineMedia::mpeg4Mp3Avi(dir);
        else if (kind == "webm")
            path = EngineMedia::vp9OpusWebm(dir);
        else if (kind == "long-webm")
            path = EngineMedia::vp9OpusWebm(dir, 8, QStringLiteral("320x240"), QStringLiteral("long.webm"));
        else if (kind == "opus")
            path = EngineMedia::opusFile(dir);
        else if (kind == "damaged")
            path = EngineMedia::damagedMkv(dir);
        else if (kind == "text")
            path = EngineMedia::textNamedMkv(dir);
        else if (kind == "truncated")
            path = EngineMedia::truncatedMp4(dir);
        m_files.insert(kind, path);
        return path;
    }

    // A fresh scratch root per test so no conversion leaks into another.
    QString freshCache()
    {
        // The counter is static, so it keeps counting across tests and fixtures in the process
        // (scratch-1, scratch-2, ...) and no two calls share a root.
        static int n = 0;
        const QString root = m_home->cache() + QStringLiteral("/scratch-%1").arg(++n);
        QDir().mkpath(root);
        return root;
    }

    static Reports runToReport(PlaybackTranscoder &transcoder, const QString &source)
    {
        Reports reports;
        transcoder.start(source, reports.handler());
        // Waits up to 120 s. On timeout it only warns and returns the empty Reports, so ready() is
        // null and error() is empty.
        if (!QTest::qWaitFor([&] { return !reports.results.isEmpty(); }, 120000))
            qWarning("no report");
        return reports;
    }
};
