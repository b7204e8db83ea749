#pragma once

#include "export/ReleveCompte.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The French banks' 120-character account statement: record 01 (old balance), one 04
// (movement) per line followed by 05 (complement, qualifier "LIB") records carrying
// the rest of a label longer than its 31 characters, record 07 (new balance). Bank,
// branch and account numbers come from the French IBAN. Plain upper-case ASCII (so
// valid Windows-1252), CR LF after every record.
namespace Cfonb120Export {

constexpr int kLongueur = 120;

struct CompteFrancais
{
    QString banque; // 5 digits
    QString guichet; // 5 digits
    QString compte; // 11 characters
};

// False with a French message for an IBAN that is not a French one.
bool DecomposerIban(const QString &AIban, CompteFrancais &ACompte, QString &AErreur);
// 14 characters: the amount in cents, right-aligned with zeros, its last digit replaced
// by the sign's letter ("{", "A".."I" when positive or zero; "}", "J".."R" when negative).
QString Montant(qint64 ACentimes);
// Upper case, accents removed, anything the format does not allow turned to a space.
QString Texte(const QString &ATexte);

QStringList Enregistrements(const ReleveCompte &AReleve);
QByteArray Fichier(const ReleveCompte &AReleve);
ExportUtils::FormatReleve Format();

} // namespace Cfonb120Export
