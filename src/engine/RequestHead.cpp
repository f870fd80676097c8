/*
 * Turns raw request-head bytes into a RequestHead without touching the file system. end() finds
 * where the head stops. parse() cuts the head there, splits it into CRLF lines and checks the
 * request line's method. It then percent-decodes and splits the target, checks the first component
 * against the secret, joins the rest into the path and keeps the first Range line's two numbers,
 * which range() later fits to a file size. The helpers return nothing or an empty list on bad
 * input, so every malformed head ends as a status, not a failure.
 */
#include "engine/RequestHead.h"

#include <climits>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView text)
{
    // The bytes are read as unsigned so that lead bytes above 0x7F compare correctly with the
    // masks below.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = 0;
        char32_t min = 0, code = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            // The lead byte fits none of the patterns: a stray continuation byte (10xxxxxx) or
            // 0xF8 and above.
            return false;
        }
        // The lead byte and its `extra` continuation bytes must all lie before `end`, so a
        // sequence cut off at the end fails.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Example E2 82 AC: code starts at 0x2, becomes 0x82, then 0x20AC, which passes the
            // 0x800 minimum below.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// Gives one hex digit's value in either case, or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Nothing when a "%" is not followed by two hex digits or the result is not UTF-8.
std::optional<QByteArray> percentDecoded(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.append(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end (i + 2 == size) fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
        i += 2;
    }
    // The check runs on the decoded bytes, so an encoded invalid byte such as "%FF" is refused
    // too.
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

// A whole decimal integer with an optional sign; nothing for anything else,
// including overflow.
std::optional<qint64> decimal(QByteArrayView text)
{
    // Strips one sign and parses the rest, so "-12" gives -12, while a second sign right after it
    // ("+-5") is refused.
    if (text.startsWith('+') || text.startsWith('-')) {
        const bool negative = text.startsWith('-');
        const auto rest = decimal(text.sliced(1));
        if (!rest || text.sliced(1).startsWith('+') || text.sliced(1).startsWith('-'))
            return std::nullopt;
        return negative ? -*rest : *rest;
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The check runs before multiplying, so value * 10 + digit never exceeds LLONG_MAX; a
        // longer number returns nothing instead of wrapping.
        if (value > (LLONG_MAX - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Splits on CRLF only and always yields at least one line; text ending in CRLF yields a trailing
// empty line.
QList<QByteArrayView> splitLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(QByteArrayView("\r\n"), from);
        if (at < 0) {
            lines.append(text.sliced(from));
            return lines;
        }
        lines.append(text.sliced(from, at - from));
        from = at + 2;
    }
}

// Empty pieces are dropped, so leading, trailing and doubled separators vanish: "/a//b/" gives "a"
// and "b", and empty text gives no pieces.
QList<QByteArrayView> splitSkippingEmpty(QByteArrayView text, char separator)
{
    QList<QByteArrayView> pieces;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            at = text.size();
        if (at > from)
            pieces.append(text.sliced(from, at - from));
        from = at + 1;
    }
    return pieces;
}

// `lowerPrefix` must already be lowercase; only the ASCII capitals of `line` are folded.
bool startsCaseless(QByteArrayView line, QByteArrayView lowerPrefix)
{
    if (line.size() < lowerPrefix.size())
        return false;
    for (qsizetype i = 0; i < lowerPrefix.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerPrefix[i])
            return false;
    }
    return true;
}

}  // namespace

// Takes whichever blank line comes first: "GET / HTTP/1.1\r\n\r\n" holds "\r\n\r\n" at 14 and no
// "\n\n", so the result is 18.
qsizetype RequestHead::end(QByteArrayView data)
{
    const qsizetype crlf = data.indexOf(QByteArrayView("\r\n\r\n"));
    const qsizetype lf = data.indexOf(QByteArrayView("\n\n"));
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

RequestHead RequestHead::parse(QByteArrayView head, QByteArrayView secret)
{
    RequestHead request;
    // Without a blank line, the whole of `head` is parsed.
    if (const qsizetype until = end(head); until >= 0)
        head = head.first(until);
    const QList<QByteArrayView> lines = splitLines(head);
    // splitLines never returns an empty list, so first() is always valid.
    const QList<QByteArrayView> words = splitSkippingEmpty(lines.first(), ' ');
    if (words.size() < 2 || (words[0] != "GET" && words[0] != "HEAD")) {
        request.m_status = Status::methodNotAllowed;
        return request;
    }
    request.m_headOnly = words[0] == "HEAD";

    // Decoding happens before the split, so "%2F" acts as a separator and "%2E%2E" becomes a ".."
    // that the loop below rejects. A target that fails to decode becomes empty, yields no pieces
    // and leaves the default notFound.
    const QByteArray target = percentDecoded(words[1]).value_or(QByteArray());
    const QList<QByteArrayView> pieces = splitSkippingEmpty(target, '/');
    // The secret and at least one more component are required: with secret "s3", "/s3/a%20b/c.mkv"
    // gives path "a b/c.mkv", while "/s3/" stays notFound.
    if (pieces.size() < 2 || pieces[0] != secret)
        return request;
    QByteArray path;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        // A NUL would cut the path short in the system calls that open it.
        if (pieces[i] == "." || pieces[i] == ".." || pieces[i].contains('\0'))
            return request;
        path += (i > 1 ? "/" : "") + pieces[i].toByteArray();
    }
    request.m_path = path;
    request.m_status = Status::ok;

    // Lines are matched case-insensitively, and only the first matching line counts.
    static constexpr QByteArrayView prefix("range: bytes=");
    for (const QByteArrayView line : lines) {
        if (!startsCaseless(line, prefix))
            continue;
        const QByteArrayView range = line.sliced(prefix.size());
        const qsizetype dash = range.indexOf('-');
        request.m_hasRange = true;
        // A missing or non-numeric side stays empty: "bytes=100-" sets first to 100 and leaves
        // last empty.
        request.m_rangeFirst = decimal(dash < 0 ? range : range.first(dash));
        if (dash >= 0) {
            const QByteArrayView rest = range.sliced(dash + 1);
            const qsizetype next = rest.indexOf('-');
            // Only the text up to a further "-" is read as the last byte.
            request.m_rangeLast = decimal(next < 0 ? rest : rest.first(next));
        }
        break;
    }
    return request;
}

// With size 1000, "bytes=100-" gives (100, 999), "bytes=0-5000" is cut to (0, 999), and
// "bytes=2000-" gives nothing because last 999 < first 2000. A size of 0 always gives nothing.
std::optional<std::pair<qint64, qint64>> RequestHead::range(qint64 size) const
{
    if (!m_hasRange)
        return std::nullopt;
    const qint64 first = m_rangeFirst.value_or(0);
    const qint64 last = std::min(m_rangeLast.value_or(size - 1), size - 1);
    if (last < first)
        return std::nullopt;
    return std::pair(first, last);
}
