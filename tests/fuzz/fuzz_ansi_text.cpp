// Windows-1252 text (AnsiText): any text encodes to one byte per character (a
// character the code page lacks becomes '?'), the one-line form holds no line break,
// and a text of the code page's characters decodes back to itself.
#include "FuzzHome.h"
#include "common/AnsiText.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray octets(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The bytes as a file read back: every byte is a character of the code page
    // except the five it leaves undefined.
    const QString lu = AnsiText::decode(octets);
    const QByteArray reecrit = AnsiText::encode(lu);
    fuzzVerifier(reecrit.size() == octets.size(), "fuzz_ansi_text",
                 QStringLiteral("decode then encode changes the size"));
    for (qsizetype i = 0; i < octets.size(); ++i) {
        const auto b = static_cast<unsigned char>(octets[i]);
        const bool indefini = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        fuzzVerifier(indefini || reecrit[i] == octets[i], "fuzz_ansi_text",
                     QStringLiteral("byte %1 does not survive decode then encode").arg(b));
    }

    const QString texte = QString::fromUtf8(octets);
    const QByteArray encode = AnsiText::encode(texte);
    QByteArray ajoute("x");
    AnsiText::append(ajoute, texte);
    fuzzVerifier(ajoute.mid(1) == encode, "fuzz_ansi_text", QStringLiteral("append differs from encode"));
    QByteArray uneLigne;
    AnsiText::appendOnOneLine(uneLigne, texte);
    fuzzVerifier(!uneLigne.contains('\n') && !uneLigne.contains('\r'), "fuzz_ansi_text",
                 QStringLiteral("line break left in a one-line value"));
    const QByteArray lignes = AnsiText::encodeLines(texte.split(QLatin1Char('|')));
    fuzzVerifier(lignes.endsWith("\r\n") || texte.isEmpty(), "fuzz_ansi_text",
                 QStringLiteral("lines without CR LF"));
    return 0;
}
