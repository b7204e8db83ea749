#pragma once

#include <QDate>
#include <QString>

#include <string_view>

class Curseur;

// Reading the stored texts of a transaction row as the export selection shows them,
// without a detour through QString for the usual stored forms.
namespace LectureEcriture {

// Not null and not blank, blank as QString::trimmed sees it.
bool nonVide(const Curseur &ALigne, int AColonne);
QString depuisUtf8(std::string_view AOctets);
bool ascii(std::string_view AOctets);
// "yyyy-MM-dd" as stored by the synchronisation; anything else through the general parser.
QDate dateSql(std::string_view AOctets);
// ExportSelection::DateValeurAffichee of the stored text.
QString dateValeur(std::string_view AOctets, const QDate &ADateEcriture);

} // namespace LectureEcriture
