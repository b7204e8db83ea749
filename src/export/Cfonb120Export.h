#pragma once

#include "export/ReleveCompte.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The French banks' 120-character account statement: record 01 (old balance), one 04
// (movement) per line followed by 05 (complement, qualifier "LIB") records carrying
// the rest of a label longer than its 31 characters, cut between words, record 07 (new
// balance). Bank, branch and account numbers come from the French or Monaco IBAN;
// currency and decimals from the statement's currency, amounts in its minor units.
// Plain upper-case ASCII (so valid Windows-1252), CR LF after every record.
namespace Cfonb120Export {

constexpr int kLongueur = 120;

struct CompteFrancais
{
    QString banque; // 5 digits
    QString guichet; // 5 digits
    QString compte; // 11 characters
};

// False with a French message for an IBAN that is neither French nor from Monaco.
bool DecomposerIban(const QString &AIban, CompteFrancais &ACompte, QString &AErreur);
// 14 characters: the amount in the currency's minor units, right-aligned with zeros, its last digit replaced
// by the sign's letter ("{", "A".."I" when positive or zero; "}", "J".."R" when negative).
QString Montant(qint64 AUnites);
// Upper case, accents removed, ligatures spelt out (OE, AE, SS), anything else the format
// does not allow turned to a space.
QString Texte(const QString &ATexte);
// ATexte in pieces of at most APremiere, then ASuivantes characters, each cut at a space;
// a word longer than its zone alone is cut at the zone's end.
QStringList Decouper(const QString &ATexte, int APremiere, int ASuivantes);
// The interbank operation code of positions 33-34 for Bridge's operation_type and the
// line's sign; "91" (other operations) for a type the table does not name.
QString CodeOperation(const QString &AOperationType, qint64 AMontant);

QStringList Enregistrements(const ReleveCompte &AReleve);
QByteArray Fichier(const ReleveCompte &AReleve);
ExportUtils::FormatReleve Format();

} // namespace Cfonb120Export
