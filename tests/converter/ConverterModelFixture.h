/*
 * Provides a shared base for the converter model test suites. It gives them a temporary home with
 * its own tmp folder set as TMPDIR, a media folder filled once per suite, and per test a work
 * folder holding the preferences that newModel passes to each ConverterModel. makeHome comes
 * before makeMediaFiles, which makes each named file with ffmpeg or writes it directly. makeWork
 * comes before newModel, and dropWork releases the preferences before their folder. The static
 * helpers read back what a conversion produced: codecs and stream tags through ffprobe, a SHA-256
 * of a file, folder listings, and whether every item has finished or been probed.
 */
#pragma once

// What the converter model suites share: a temporary home with a temporary folder of
// its own, clips made by ffmpeg once per suite, a fresh work folder and preferences
// per test, and readers for what a conversion wrote.
#include "converter/ConverterModel.h"
#include "core/Preferences.h"
#include "engine/ConvertTypes.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using State = ConverterModel::Status::State;

class ConverterModelFixture
{
protected:
    // Leftover sample files are counted in a temporary folder of the suite's own:
    // other suites sample beside it in parallel.
    bool makeHome()
    {
        // A fresh home per call; false if its tmp folder cannot be made, otherwise the validity of
        // the media folder made with the fixture.
        m_home = std::make_unique<TestSupport::TempHome>();
        const QString tmp = m_home->path() + QStringLiteral("/tmp");
        if (!QDir().mkpath(tmp))
            return false;
        qputenv("TMPDIR", QFile::encodeName(tmp));
        return m_media.isValid();
    }

    // The named files of mediaArgs() and the few written by hand; says which failed.
    bool makeMediaFiles(const QStringList &files)
    {
        // Stops at the first name that cannot be made, after a warning naming it; the files made
        // before it stay.
        for (const QString &name : files) {
            if (!makeOne(name)) {
                qWarning("could not make %s", qPrintable(name));
                return false;
            }
        }
        return true;
    }

    bool makeWork()
    {
        // Replacing the pointer deletes the previous test's folder, so each test starts with an
        // empty work folder.
        m_work = std::make_unique<QTemporaryDir>();
        if (!m_work->isValid())
            return false;
        // The preferences file sits in the work folder, so every test starts with no saved
        // preferences.
        m_prefs = std::make_unique<Preferences>(m_work->filePath(QStringLiteral(".prefs.json")));
        return true;
    }

    void dropWork()
    {
        // The preferences are released before the folder holding their file is removed.
        m_prefs.reset();
        m_work.reset();
    }

    QString media(const QString &name) const { return m_media.filePath(name); }
    // Needs makeWork to have run first, since m_prefs is dereferenced.
    std::unique_ptr<ConverterModel> newModel() { return std::make_unique<ConverterModel>(*m_prefs); }

    // A 25 fps test pattern and a sine of the same length, encoded as H.264 and AAC and cut to the
    // shorter one; clipArgs(20) gives a 20-second 320x240 clip.
    static QStringList clipArgs(int seconds, const QString &size = QStringLiteral("320x240"))
    {
        return {"-f",   "lavfi",   "-i",       QStringLiteral("testsrc=d=%1:s=%2:r=25").arg(seconds).arg(size),
                "-f",   "lavfi",   "-i",       QStringLiteral("sine=d=%1").arg(seconds),
                "-c:v", "libx264", "-preset",  "ultrafast",
                "-c:a", "aac",     "-shortest"};
    }

    // An empty array when the file cannot be opened, which differs from the hash of any real file.
    static QByteArray hashOf(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    // stream is an ffprobe stream specifier such as "v:0" or "a"; the result is the codec name
    // trimmed, with one line per stream if several match.
    static QString codecOf(const QString &path, const char *stream)
    {
        QByteArray out;
        TestSupport::run(
            QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", stream, "-show_entries", "stream=codec_name", "-of", "csv=p=0", path},
            &out);
        return QString::fromUtf8(out).trimmed();
    }

    // True for an empty model, since no item is left unfinished.
    static bool allFinished(const ConverterModel &model)
    {
        for (const ConverterModel::Item &item : model.items()) {
            if (!item.status.finished())
                return false;
        }
        return true;
    }

    // Only video and audio items must be probed; items of other kinds never make this false.
    static bool allProbed(const ConverterModel &model)
    {
        for (const ConverterModel::Item &item : model.items()) {
            if ((item.kind == ConvertKind::video || item.kind == ConvertKind::audio) && !item.probed)
                return false;
        }
        return true;
    }

    // Files and folders sorted by name, so a test can compare a whole folder listing at once.
    static QStringList names(const QString &dir)
    {
        return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Each stream as "type codec language name": the name is the title, or in MP4 the
    // handler name unless it is ffmpeg's default one.
    static QStringList streamsOf(const QString &path)
    {
        QByteArray json;
        TestSupport::run(
            QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_type,codec_name:stream_tags", "-of", "json", path}, &json);
        // ffmpeg's default handler names are dropped so that only a name set on purpose shows.
        static const QStringList defaults {"VideoHandler", "SoundHandler", "SubtitleHandler"};
        QStringList out;
        for (const QJsonValue &value :
             QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray()) {
            const QJsonObject stream = value.toObject();
            const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
            QString language = tags.value(QStringLiteral("language")).toString();
            // "und" counts as no language, leaving that field empty.
            if (language == QLatin1String("und"))
                language.clear();
            QString name = tags.value(QStringLiteral("title")).toString();
            // With the titled film, a track tagged language fra and title Commentaire yields
            // "audio aac fra Commentaire".
            if (name.isEmpty() && !defaults.contains(tags.value(QStringLiteral("handler_name")).toString()))
                name = tags.value(QStringLiteral("handler_name")).toString();
            out << QStringList {stream.value(QStringLiteral("codec_type")).toString(),
                                stream.value(QStringLiteral("codec_name")).toString(), language, name}
                       .join(QLatin1Char(' '));
        }
        return out;
    }

    static std::optional<FFmpeg::Probe> probeJson(const QByteArray &json) { return FFmpeg::Probe::decode(json); }

    std::unique_ptr<TestSupport::TempHome> m_home;
    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<Preferences> m_prefs;

private:
    // makeOne looks names up here, so a name neither in this table nor written directly cannot be
    // made. dump.m2ts holds raw H.264 (-f h264) under an m2ts name, so its extension does not
    // match its content.
    static QHash<QString, QStringList> mediaArgs()
    {
        // H.264 and MPEG-4 Part 2 with sound MP4 carries, and one with sound it should not.
        const QStringList picture {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-f", "lavfi", "-i", "sine=d=2"};
        return {
            {"clip.mkv", clipArgs(2)},
            {"long.mkv", clipArgs(20)},
            {"thirty.mkv", clipArgs(30)},
            {"silent.mkv", {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-c:v", "libx264"}},
            {"vp9.webm",
             {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-f", "lavfi", "-i", "sine=d=2", "-c:v", "libvpx-vp9",
              "-c:a", "libopus", "-shortest"}},
            {"song.mp3", {"-f", "lavfi", "-i", "sine=d=3"}},
            // Calm, then grainy from 10 to 20 s, then calm again: its slices disagree.
            {"varied.mkv",
             {"-f", "lavfi", "-i", "testsrc2=d=30:s=320x240:r=25,noise=alls=80:allf=t:enable='between(t,10,20)'",
              "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18"}},
            {"eac3.mkv", picture + QStringList {"-c:v", "libx264", "-c:a", "eac3", "-shortest"}},
            {"part2.avi", picture + QStringList {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"}},
            {"alac.mov", picture + QStringList {"-c:v", "libx264", "-c:a", "alac", "-shortest"}},
            {"opus.mkv", picture + QStringList {"-c:v", "libx264", "-c:a", "libopus", "-shortest"}},
            {"picture.png", {"-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1"}},
            {"dump.m2ts", {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-c:v", "libx264", "-f", "h264"}},
        };
    }

    // A film as a user has it: two named sound tracks in two languages, named SubRip subtitles.
    QStringList titledArgs() const
    {
        // The fourth input is lines.srt, which makeOne writes before calling this.
        const QStringList inputs {
            "-f", "lavfi", "-i", "testsrc=d=3:s=160x120:r=25", "-f", "lavfi",           "-i", "sine=d=3",
            "-f", "lavfi", "-i", "sine=d=3:frequency=880",     "-i", media("lines.srt")};
        // Maps every stream of all four inputs, so the second sine becomes a second audio track
        // and the SubRip file a subtitle track for the metadata below to name.
        const QStringList maps {"-map", "0", "-map", "1", "-map", "2", "-map", "3"};
        const QStringList codecs {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt"};
        const QStringList tags {"-metadata:s:v:0", "title=Main picture", "-metadata:s:a:0", "language=eng",
                                "-metadata:s:a:0", "title=Director",     "-metadata:s:a:1", "language=fra",
                                "-metadata:s:a:1", "title=Commentaire",  "-metadata:s:s:0", "language=deu",
                                "-metadata:s:s:0", "title=Deutsch"};
        return inputs + maps + codecs + tags + QStringList {"-shortest"};
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // True only when the file opened and every byte was written.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    bool makeOne(const QString &name)
    {
        // A short file of fixed leading bytes padded with 60 zero bytes, written directly rather
        // than by ffmpeg.
        if (name == QLatin1String("archive.zip"))
            return write(media(name), QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
        // The subtitle file must exist before ffmpeg runs, since titledArgs reads it as an input.
        if (name == QLatin1String("titled.mkv")) {
            if (!write(media(QStringLiteral("lines.srt")),
                       "1\n00:00:00,500 --> 00:00:01,500\nHello there\n\n2\n00:00:01,600 --> 00:00:02,500\n"
                       "Second line\n"))
                return false;
            return !TestSupport::makeMedia(media(name), titledArgs()).isEmpty();
        }
        const QHash<QString, QStringList> args = mediaArgs();
        // An unknown name returns false without running ffmpeg.
        return args.contains(name) && !TestSupport::makeMedia(media(name), args.value(name)).isEmpty();
    }
};
