#include "export/LectureEcriture.h"

#include "common/FrenchFormat.h"
#include "db/Curseur.h"
#include "export/ExportSelection.h"

#include <cstddef>

namespace LectureEcriture {

// Not null and not blank, blank as QString::trimmed sees it.
bool nonVide(const Curseur &ALigne, int AColonne)
{
    if (ALigne.estNull(AColonne))
        return false;
    for (const char c : ALigne.utf8(AColonne)) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return !ALigne.texte(AColonne).trimmed().isEmpty();
        if (!QChar::isSpace(static_cast<char16_t>(c)))
            return true;
    }
    return false;
}

QString depuisUtf8(std::string_view AOctets)
{
    return QString::fromUtf8(AOctets.data(), static_cast<qsizetype>(AOctets.size()));
}

bool ascii(std::string_view AOctets)
{
    for (const char c : AOctets) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// "yyyy-MM-dd" as stored by the synchronisation, read without the format parser: the
// selection reads it for every line. Anything else goes through the general parser.
QDate dateSql(std::string_view octets)
{
    if (octets.size() == 10 && octets[4] == '-' && octets[7] == '-') {
        int v[10] = {};
        bool chiffres = true;
        for (const std::size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
            const char c = octets[i];
            chiffres = chiffres && c >= '0' && c <= '9';
            v[i] = c - '0';
        }
        if (chiffres)
            return QDate(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[5] * 10 + v[6], v[8] * 10 + v[9]);
    }
    return FrenchFormat::parseSqlDate(depuisUtf8(octets));
}

// ExportSelection::DateValeurAffichee without a detour through QString for the usual
// stored form (yyyy-mm-dd...).
QString dateValeur(std::string_view AOctets, const QDate &ADateEcriture)
{
    if (AOctets.empty())
        return FrenchFormat::displayDate(ADateEcriture);
    if (!ascii(AOctets) || AOctets.find('/') != std::string_view::npos)
        return ExportSelection::DateValeurAffichee(depuisUtf8(AOctets), ADateEcriture);
    if (AOctets.size() < 10)
        return FrenchFormat::displayDate(ADateEcriture);
    const char jour[10] = { AOctets[8], AOctets[9], '/',        AOctets[5], AOctets[6],
                            '/',        AOctets[0], AOctets[1], AOctets[2], AOctets[3] };
    return QString::fromLatin1(jour, 10);
}

} // namespace LectureEcriture
