/*
 * Finds subtitle files beside a media file, reads them into timed cues and picks the text shown at
 * a given second. read() and parse() cap the size and turn bytes into text with decode(), which
 * tries a byte-order mark, strict UTF-8, unmarked UTF-16 and then Windows-1252. parse() then
 * splits the text into lines and hands them to the ASS/SSA or the SubRip/WebVTT parser. Both
 * parsers go through addCue(), which strips markup with plainText() and drops bad or excess cues.
 * parse() sorts the result by start, which textAt()'s binary search relies on.
 */
#include "playback/SubtitleFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringConverter>

#include <algorithm>
#include <cmath>

namespace {

const QStringList extensions {QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                              QStringLiteral("vtt")};

// Windows-1252's printable characters in 0x80...0x9F; the rest is Latin-1.
constexpr char16_t cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                     0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QString fromWindows1252(const QByteArray &bytes)
{
    // One UTF-16 unit per byte, so the string is sized up front and filled in place.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = uchar(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? cp1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::optional<QString> strictly(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    // Stateless, with an error check: any invalid sequence rejects the whole decode instead of
    // leaving replacement characters.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// "01:02:03,456", "02:03.456", "1:02:03.45" (ASS hundredths); -1 when not a time.
double parseTime(QStringView text)
{
    static const QRegularExpression time(QStringLiteral("^\\s*(?:(\\d+):)?(\\d{1,2}):(\\d{1,2})(?:[.,](\\d{1,3}))?"));
    const auto match = time.match(text.toString());
    if (!match.hasMatch())
        return -1;
    const QString fraction = match.captured(4);
    double seconds = match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60
        + match.captured(3).toDouble();
    if (!fraction.isEmpty())
        seconds += fraction.toDouble() / std::pow(10.0, fraction.size());
    return seconds;
}

void addCue(QList<SubtitleCue> &cues, double start, double end, const QString &markup)
{
    const QString text = SubtitleFile::plainText(markup);
    // Rejects an unparsed time (-1), a cue that ends at or before its start, text that plainText()
    // left empty, and any cue past maxCues.
    if (start < 0 || end <= start || text.isEmpty() || cues.size() >= SubtitleFile::maxCues)
        return;
    cues.append({start, end, text});
}

// SubRip and WebVTT: blocks whose timing line holds "-->", text up to a blank line.
QList<SubtitleCue> parseTimed(const QStringList &lines)
{
    QList<SubtitleCue> cues;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype arrow = line.indexOf(QLatin1String("-->"));
        if (arrow < 0)
            continue;
        const double start = parseTime(QStringView(line).left(arrow));
        const double end = parseTime(QStringView(line).mid(arrow + 3));
        QStringList text;
        // Text runs to a blank line or to the next timing line, whichever comes first. i advances
        // over it, so the outer loop resumes after the cue.
        while (i + 1 < lines.size() && !lines.at(i + 1).trimmed().isEmpty()
               && !lines.at(i + 1).contains(QLatin1String("-->")))
            text << lines.at(++i);
        addCue(cues, start, end, text.join(u'\n'));
    }
    return cues;
}

// ASS/SSA: the [Events] section's Dialogue lines, in the order its Format line gives.
QList<SubtitleCue> parseAss(const QStringList &lines)
{
    QList<SubtitleCue> cues;
    bool events = false;
    QStringList format;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            events = line.compare(QLatin1String("[Events]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!events)
            continue;
        if (line.startsWith(QLatin1String("Format:"), Qt::CaseInsensitive)) {
            // Names are trimmed and lowercased, so "Start", " start" and "START" all match the
            // lookups below.
            format = line.mid(7).split(u',');
            for (QString &field : format)
                field = field.trimmed().toLower();
            continue;
        }
        if (!line.startsWith(QLatin1String("Dialogue:"), Qt::CaseInsensitive) || format.isEmpty())
            continue;
        const QStringList fields = line.mid(9).split(u',');
        if (fields.size() < format.size())
            continue;
        const qsizetype startAt = format.indexOf(QLatin1String("start"));
        const qsizetype endAt = format.indexOf(QLatin1String("end"));
        const qsizetype textAt = format.indexOf(QLatin1String("text"));
        // The text must be the last named field, because only then can its commas be rejoined.
        if (startAt < 0 || endAt < 0 || textAt != format.size() - 1)
            continue;
        // The text is the last field and may itself hold commas.
        const QString text = fields.mid(textAt).join(u',');
        // With Format "Layer, Start, End, Style, Text" and Dialogue
        // "0,0:00:01.00,0:00:02.50,Default,Hi, there", the split fields "Hi" and " there" rejoin
        // to "Hi, there".
        addCue(cues, parseTime(fields.at(startAt)), parseTime(fields.at(endAt)), text);
    }
    return cues;
}

}  // namespace

QList<SubtitleFile::Found> SubtitleFile::besides(const QString &mediaPath)
{
    const QFileInfo media(mediaPath);
    const QString base = media.completeBaseName();
    QList<Found> found;
    if (base.isEmpty())
        return found;
    const QDir dir = media.absoluteDir();
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    // The base name is matched as text: it may hold the glob's own characters.
    QStringList names = dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name)
                            .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(base)));
    // Plain "name.srt" before "name.en.srt"; then by name.
    std::stable_sort(names.begin(), names.end(), [&base](const QString &a, const QString &b) {
        // True only when a is the plain base name and b is not. stable_sort therefore moves plain
        // names first and otherwise keeps the directory's name order.
        return QFileInfo(a).completeBaseName() == base && QFileInfo(b).completeBaseName() != base;
    });
    for (const QString &name : names) {
        // This is what lies between the base and the extension. For "Film.pt-BR.srt" beside
        // "Film.mkv" it is ".pt-BR", and "pt-BR" becomes the language.
        const QString middle = QFileInfo(name).completeBaseName().mid(base.size());
        if (middle.isEmpty()) {
            found.append({dir.filePath(name), QString()});
            continue;
        }
        // "name.en.srt", "name.pt-BR.srt"; not "name2.srt" nor "name.part1.srt".
        static const QRegularExpression language(QStringLiteral("^\\.([A-Za-z]{2,3}(?:[-_][A-Za-z]{2,4})?)$"));
        const auto match = language.match(middle);
        if (match.hasMatch())
            found.append({dir.filePath(name), match.captured(1)});
    }
    return found;
}

std::optional<QList<SubtitleCue>> SubtitleFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    // Reading one byte past the cap catches a file that grew after size() was checked, or whose
    // size() reports too little.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return parse(bytes);
}

std::optional<QList<SubtitleCue>> SubtitleFile::parse(const QByteArray &bytes)
{
    if (bytes.size() > maxBytes)
        return std::nullopt;
    // Zero bytes survive as U+0000 in the UTF-8 and Windows-1252 paths, and the check below looks
    // for them.
    const QString text = decode(bytes);
    // Binary data is not a subtitle file, whatever its name says.
    if (text.contains(QChar(0)))
        return std::nullopt;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A file that mentions [Events] anywhere is read as ASS/SSA; everything else goes through the
    // "-->" parser.
    const bool ass = text.contains(QLatin1String("[Events]"), Qt::CaseInsensitive);
    QList<SubtitleCue> cues = ass ? parseAss(lines) : parseTimed(lines);
    if (cues.isEmpty())
        return std::nullopt;
    // Stable, so cues with equal starts keep their file order; textAt() needs the sort by start
    // for its binary search.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue &a, const SubtitleCue &b) { return a.start < b.start; });
    return cues;
}

QString SubtitleFile::decode(const QByteArray &bytes)
{
    // When Qt recognizes the data's encoding from its start, that encoding is used and decoding
    // errors are not checked.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    if (const auto utf8 = strictly(QStringConverter::Utf8, bytes))
        return *utf8;
    // UTF-16 without a mark: every other byte of plain text is zero.
    const qsizetype sample = std::min<qsizetype>(bytes.size(), 512);
    int evenZeros = 0;
    int oddZeros = 0;
    // For 512 bytes of ASCII text in UTF-16LE, the 256 odd-indexed bytes are zero: 256 > 128 and
    // evenZeros is 0, so UTF-16LE is tried.
    for (qsizetype i = 0; i < sample; ++i)
        if (bytes.at(i) == 0)
            ++(i % 2 ? oddZeros : evenZeros);
    // Under 8 bytes neither UTF-16 guess is tried. A failed strict decode falls through to the
    // next guess, and finally to Windows-1252.
    if (sample >= 8 && oddZeros > sample / 4 && evenZeros == 0)
        if (const auto text = strictly(QStringConverter::Utf16LE, bytes))
            return *text;
    if (sample >= 8 && evenZeros > sample / 4 && oddZeros == 0)
        if (const auto text = strictly(QStringConverter::Utf16BE, bytes))
            return *text;
    return fromWindows1252(bytes);
}

QString SubtitleFile::plainText(const QString &markup)
{
    static const QRegularExpression tags(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression overrides(QStringLiteral("\\{[^{}]*\\}"));
    QString text = markup;
    // Tags and {...} override blocks are removed before entities turn into < and >, so escaped
    // brackets survive as text.
    text.remove(tags);
    text.remove(overrides);
    text.replace(QLatin1String("\\N"), QLatin1String("\n"), Qt::CaseSensitive);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\h"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QString(QChar(0xA0)));
    // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" instead of "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    QStringList rows = text.split(u'\n');
    for (QString &row : rows)
        row = row.trimmed();
    // Rows left empty after trimming are dropped, so a cue made only of tags yields empty text,
    // which addCue() rejects.
    rows.removeAll(QString());
    return rows.join(u'\n');
}

QString SubtitleFile::textAt(const QList<SubtitleCue> &cues, double seconds)
{
    // Cues are sorted by start; overlapping ones (two speakers) show together.
    const auto after = std::upper_bound(cues.begin(), cues.end(), seconds,
                                        [](double at, const SubtitleCue &cue) { return at < cue.start; });
    QStringList shown;
    int looked = 0;
    // Walks back at most 32 cues and prepends matches so they show in start order. For example,
    // cues [10,14) "A" and [12,16) "B" at 13 show "A" above "B".
    for (auto it = after; it != cues.begin() && looked < 32; ++looked) {
        --it;
        if (seconds < it->end)
            shown.prepend(it->text);
    }
    return shown.join(u'\n');
}
