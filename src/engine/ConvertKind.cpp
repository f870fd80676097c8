/*
 * Gives each input kind its identifier, title and icon from one table indexed by the enum's value,
 * and sorts a file path into a kind. Sorting reads the file's MIME type from content and name,
 * falls back to the name alone, and treats the generic default type as unknown. Playlists are
 * rejected first. PDFs and pictures are then settled by MIME type before any extension list, so
 * for those two the content type outranks the extension. The video, audio and document extension
 * lists come next, and the MIME families last.
 */
#include "engine/ConvertKind.h"

#include "media/MediaFile.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace {

struct KindRow
{
    ConvertKind::Value value;
    const char *id;
    const char *title;
    const char *symbol;
};

// Rows must follow the enum's order, because row() indexes this array by the enum's integer value:
// video is row 0 and document row 4.
constexpr KindRow kRows[] = {
    {ConvertKind::video, "video", "Videos", "film"},
    {ConvertKind::audio, "audio", "Music & audio", "music.note"},
    {ConvertKind::image, "image", "Pictures", "photo"},
    {ConvertKind::pdf, "pdf", "PDFs", "doc.richtext"},
    {ConvertKind::document, "document", "Documents", "doc.text"},
};

const KindRow &row(ConvertKind::Value value)
{
    return kRows[static_cast<int>(value)];
}

// True when the type is `prefix`/* or descends from such a type.
bool conformsToFamily(const QMimeType &type, const QString &prefix)
{
    // Checks the type's own name first, then each ancestor, so a subtype of some image/ type also
    // counts as a picture.
    if (type.name().startsWith(prefix))
        return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString &name : ancestors) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

bool conformsTo(const QMimeType &type, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        // inherits() matches the named type itself or any type deriving from it, so a subtype of a
        // listed name also matches.
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

// A list of other files, not a song or a film: converting it could only fail.
bool isPlaylist(const QString &ext, const QMimeType &type, bool known)
{
    static const QSet<QString> extensions {QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls"),
                                           QStringLiteral("cue")};
    // Matched against the lowercased suffix that `of` passes in, so this works even when the MIME
    // type could not be determined.
    if (extensions.contains(ext))
        return true;
    // The MIME check runs only for a known type; it catches playlists whose extension is not in
    // the set.
    return known
        && conformsTo(type, {"audio/x-mpegurl", "application/vnd.apple.mpegurl", "audio/x-scpls", "application/x-cue"});
}

}  // namespace

QString ConvertKind::id() const
{
    return QString::fromLatin1(row(m_value).id);
}
QString ConvertKind::title() const
{
    return QString::fromUtf8(row(m_value).title);
}
QString ConvertKind::symbol() const
{
    return QString::fromLatin1(row(m_value).symbol);
}

std::optional<ConvertKind> ConvertKind::fromRawValue(const QString &id)
{
    // A linear search over the five rows; an id matching no row gives no kind.
    for (const KindRow &r : kRows) {
        if (id == QLatin1String(r.id))
            return ConvertKind(r.value);
    }
    return std::nullopt;
}

QList<ConvertKind> ConvertKind::allCases()
{
    return {video, audio, image, pdf, document};
}

const QSet<QString> &ConvertKind::videoExtensions()
{
    return MediaFile::videoExtensions();
}

const QSet<QString> &ConvertKind::audioExtensions()
{
    return MediaFile::audioExtensions();
}

const QSet<QString> &ConvertKind::documentExtensions()
{
    static const QSet<QString> set {
        QStringLiteral("doc"),      QStringLiteral("docx"), QStringLiteral("rtf"),  QStringLiteral("rtfd"),
        QStringLiteral("odt"),      QStringLiteral("txt"),  QStringLiteral("text"), QStringLiteral("md"),
        QStringLiteral("markdown"), QStringLiteral("html"), QStringLiteral("htm"),  QStringLiteral("webarchive"),
        QStringLiteral("wordml"),
    };
    return set;
}

std::optional<ConvertKind> ConvertKind::of(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    return of(url.toLocalFile());
}

std::optional<ConvertKind> ConvertKind::of(const QString &path)
{
    // suffix() is the text after the last dot, lowercased so "Clip.MP4" and "clip.mp4" both give
    // "mp4".
    const QString ext = QFileInfo(path).suffix().toLower();

    // The file's own type (content and name); the name alone when the file cannot
    // be read. The generic "some bytes" type counts as unknown.
    static const QMimeDatabase db;
    QMimeType type = db.mimeTypeForFile(path);
    // An unreadable or unrecognised file yields the default type, so the lookup is retried from
    // the extension alone.
    if (!type.isValid() || type.isDefault())
        type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const bool known = type.isValid() && !type.isDefault();

    // Runs before every other check, so a playlist is never classed as audio even though its MIME
    // type may descend from an audio type.
    if (isPlaylist(ext, type, known))
        return std::nullopt;
    if (known) {
        if (conformsTo(type, {"application/pdf"}))
            return pdf;
        if (conformsToFamily(type, QStringLiteral("image/")))
            return image;
    }
    // The lists are checked in this order, so an extension present in both the video and the audio
    // list classifies as video.
    if (videoExtensions().contains(ext))
        return video;
    if (audioExtensions().contains(ext))
        return audio;
    if (documentExtensions().contains(ext))
        return document;
    // Reached only when the extension is in no list: the broader MIME families decide, again with
    // video before audio.
    if (known) {
        if (conformsToFamily(type, QStringLiteral("video/")))
            return video;
        if (conformsToFamily(type, QStringLiteral("audio/")))
            return audio;
        if (conformsTo(type, {"text/rtf", "application/rtf", "text/plain", "text/html"}))
            return document;
    }
    return std::nullopt;
}
