/*
 * Checks and normalises the company's Bridge user id: valide tests each trimmed character against
 * an ASCII set and the length limit, and verifier pairs that check with the single French message
 * naming the refused id.
 */
#include "bridge/IdentifiantUtilisateurBridge.h"

namespace {

bool caractereAdmis(QChar c)
{
    // Compares UTF-16 code units, so any non-ASCII character is refused, including each half of a
    // surrogate pair.
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-'
        || u == u'_';
}

} // namespace

QString IdentifiantUtilisateurBridge::normaliser(const QString &AIdentifiant)
{
    return AIdentifiant.trimmed().toUpper();
}

bool IdentifiantUtilisateurBridge::valide(const QString &AIdentifiant)
{
    // Checked before upper-casing: some letters outside ASCII become ASCII ones ("ß").
    const QString id = AIdentifiant.trimmed();
    // Length is counted in UTF-16 units after trimming: 128 passes, 129 fails.
    if (id.isEmpty() || id.size() > kLongueurMax)
        return false;
    for (QChar c : id) {
        if (!caractereAdmis(c))
            return false;
    }
    return true;
}

QString IdentifiantUtilisateurBridge::messageInvalide(const QString &AIdentifiant)
{
    // As typed: upper-casing could hide the character at fault.
    return QStringLiteral("Identifiant utilisateur Bridge invalide : \"") + AIdentifiant.trimmed()
        + QStringLiteral("\". Caracteres autorises : lettres sans accent, chiffres, \"-\" et \"_\", "
                         "de 1 a 128 caracteres (sans espace).");
}

bool IdentifiantUtilisateurBridge::verifier(const QString &AIdentifiant, QString &AErreur)
{
    // Cleared first, so a valid id never leaves an earlier message behind.
    AErreur.clear();
    if (valide(AIdentifiant))
        return true;
    AErreur = messageInvalide(AIdentifiant);
    return false;
}
