/*
 * Converts between Qt strings and Windows-1252 bytes. Encoding goes through appendText, which
 * writes at most one byte per UTF-16 unit into the caller's array and maps each unit with
 * encodeChar. encode and encodeLines build new arrays on top of it, while append and
 * appendOnOneLine extend an existing one. Decoding reads each byte on its own through the same
 * kHaut table.
 */
#include "common/AnsiText.h"

#include <algorithm>
#include <array>

namespace AnsiText {

namespace {

// Unicode code points of bytes 0x80..0x9F; 0 where Windows-1252 has no character.
constexpr std::array<char16_t, 32> kHaut
    = { 0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178 };

// Units below 0x80 and from 0xA0 to 0xFF keep their number as the byte. Any other unit is looked
// up in kHaut: a match at index i gives byte 0x80 + i (index 3 gives 0x83), and no match gives
// '?'.
char encodeChar(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    for (std::size_t i = 0; i < kHaut.size(); ++i) {
        if (kHaut[i] != 0 && kHaut[i] == u)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Writes straight into the array's bytes: a character never takes more than one byte
// (a line break pair or a surrogate pair takes one or none), so n bytes always do.
template <bool UneLigne> void appendText(QByteArray &out, QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const qsizetype debut = out.size();
    // Growing to at least twice the capacity stops repeated appends to one buffer from
    // reallocating every time. The array is then sized for n bytes and cut back at the end to what
    // was written: in one-line mode "a\r\nb" takes 4 bytes and keeps 3, "a b".
    if (out.capacity() < debut + n)
        out.reserve(std::max(debut + n, out.capacity() * 2));
    out.resize(debut + n);
    char *ecrit = out.data() + debut;
    const QChar *lu = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = lu[i].unicode();
        if (u < 0x80) {
            if constexpr (UneLigne) {
                // Skipping the LF of a CR LF pair leaves only the CR, which the next check turns
                // into the single space.
                if (u == u'\r' && i + 1 < n && lu[i + 1] == u'\n')
                    ++i;
                if ((u < 0x20 && u != u'\t') || u == 0x7F) {
                    *ecrit++ = ' ';
                    continue;
                }
            }
            *ecrit++ = static_cast<char>(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(lu[i + 1].unicode()))
            ++i; // one character outside the code page, one '?'
        *ecrit++ = encodeChar(u);
    }
    out.truncate(ecrit - out.constData());
}

} // namespace

void append(QByteArray &out, QStringView text)
{
    appendText<false>(out, text);
}

void appendOnOneLine(QByteArray &out, QStringView text)
{
    appendText<true>(out, text);
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    append(out, text);
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes with no Windows-1252 character, and all bytes outside 0x80..0x9F, become the code
        // point with the same number.
        if (b >= 0x80 && b <= 0x9F && kHaut[b - 0x80] != 0)
            out.append(QChar(kHaut[b - 0x80]));
        else
            out.append(QChar(static_cast<char16_t>(b)));
    }
    return out;
}

QByteArray encodeLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        // Uses encode, not appendOnOneLine, so a line break inside an element is written unchanged
        // before the added CR LF; an empty list gives an empty array.
        out.append(encode(line));
        out.append("\r\n");
    }
    return out;
}

} // namespace AnsiText
