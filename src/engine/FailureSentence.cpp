#include "engine/FailureSentence.h"

#include "core/MediaApp.h"

#include <QStringList>

#include <vector>

namespace {

using Reader = FailureSentence::Reader;

enum class Side { any, source, output };

// Which failures a rule explains: a rewrap's codec complaints mean the source's codecs
// don't go into MP4; a file played through a conversion names only its own damage (the
// user chose no format, folder or encoder).
enum class Scope { rewraps, conversions, everyone };

struct Rule
{
    std::vector<const char *> phrases;  // lower case, as ffmpeg words them
    Side side;
    const char *sentence;  // "%1" stands for the application's name
    Scope scope = Scope::conversions;
};

const char *const rewrapSentence =
    "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.";

// First match wins, so the causes come before the consequences ffmpeg prints after
// them ("Could not find tag" before "Error initializing output stream").
const std::vector<Rule> rules {
    Rule {{"codec", "not supported", "could not find tag"}, Side::any, rewrapSentence, Scope::rewraps},
    Rule {{"no space left on device", "disk quota exceeded"}, Side::any, "The disk is full."},
    Rule {{"file too large"},
          Side::any,
          "The converted file is too large for the disk it's saved on. Choose a folder on another disk."},
    Rule {{"read-only file system"},
          Side::any,
          "That folder is on a disk that can't be written to. Choose another folder."},
    Rule {{"permission denied"}, Side::source, "%1 isn't allowed to read this file."},
    Rule {{"permission denied"}, Side::output, "%1 isn't allowed to save in that folder. Choose another folder."},
    Rule {{"no such file or directory"},
          Side::source,
          "This file is no longer there. It may have been moved or deleted."},
    Rule {{"no such file or directory"},
          Side::output,
          "The folder to save in is no longer there. Choose another folder."},
    Rule {{"is a directory"}, Side::any, "A folder already has the converted file's name. Choose another folder."},
    Rule {{"input/output error"}, Side::any, "The disk or network share stopped answering during the conversion."},
    Rule {{"could not find tag for codec", "not currently supported in container", "are supported for webm",
           "incorrect codec parameters"},
          Side::any,
          "The chosen format can't hold this file's video or sound. Choose another format."},
    Rule {{"unknown encoder", "encoder not found"},
          Side::any,
          "This system's FFmpeg can't make the chosen format. Choose another format."},
    Rule {{"error while opening encoder", "error initializing output stream"},
          Side::any,
          "The encoder refused this file's picture or sound. Try another size or format."},
    Rule {{"does not contain any stream", "matches no streams"},
          Side::any,
          "This file has no video or sound the chosen format can use."},
    Rule {{"invalid data", "moov atom not found", "ebml header parsing failed", "file ended prematurely",
           "cannot determine format of input stream", "error while decoding"},
          Side::any,
          "This file looks damaged or isn't really a video or audio file.",
          Scope::everyone},
};

// ffmpeg names the file an error is about at the start of its line ("path: error").
bool about(const QString &line, const QString &source)
{
    return !source.isEmpty() && line.trimmed().startsWith(source + QLatin1Char(':'));
}

bool applies(const Rule &rule, Reader reader, bool rewrap)
{
    switch (rule.scope) {
    case Scope::rewraps:
        return rewrap && reader != Reader::player;
    case Scope::conversions:
        return reader != Reader::player;
    case Scope::everyone:
        return true;
    }
    return false;
}

bool matches(const Rule &rule, const QString &line, const QString &source)
{
    const QString lower = line.toLower();
    const bool said = std::any_of(rule.phrases.begin(), rule.phrases.end(),
                                  [&](const char *phrase) { return lower.contains(QLatin1String(phrase)); });
    if (!said)
        return false;
    switch (rule.side) {
    case Side::any:
        return true;
    case Side::source:
        return about(line, source);
    case Side::output:
        return !about(line, source);
    }
    return false;
}

// What is said when no rule explains the tool's lines.
QString unexplained(const QStringList &lines, Reader reader)
{
    switch (reader) {
    case Reader::window:
        return QStringLiteral("The conversion failed. Show Details has FFmpeg's last words.");
    case Reader::terminal:
        break;
    case Reader::player:
        return MediaApp::name() + QStringLiteral(" couldn't play this file. ")
            + (lines.isEmpty() ? QString() : lines.last());
    }
    return QStringLiteral("The conversion failed.");
}

}  // namespace

namespace FailureSentence {

QString of(const QString &toolLines, const QString &source, Reader reader, bool rewrap)
{
    const QStringList lines = toolLines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const Rule &rule : rules) {
        if (!applies(rule, reader, rewrap))
            continue;
        for (const QString &line : lines) {
            if (matches(rule, line, source))
                return QString::fromUtf8(rule.sentence).replace(QLatin1String("%1"), MediaApp::name());
        }
    }
    return unexplained(lines, reader);
}

QString rewrapRefused()
{
    return QString::fromUtf8(rewrapSentence);
}

}  // namespace FailureSentence
