/*
 * Parses and checks the arguments of the console export command into a ParametresExportCommande,
 * turning each failure into a French message for the caller. LireParametresExportCommande finds
 * the "export" word and reads the fields after it in a fixed order: IBAN, start date, end date,
 * format, directory, re-export option. It stops at the first bad field, and the word right after
 * "export" is not read here. NormaliserDate is also public and rewrites either accepted date form
 * as dd/MM/yyyy, or as an empty string for no bound.
 */
#include "app/CommandeExport.h"

#include "app/LigneCommande.h"

#include <QDate>

namespace CommandeExport {

namespace {

// Values that mean "no bound": empty, "-", "*" or "TOUS" in any case. The caller trims the value
// first.
bool estSansLimite(const QString &v)
{
    return v.isEmpty() || v == QLatin1String("-") || v == QLatin1String("*")
        || v.compare(QLatin1String("TOUS"), Qt::CaseInsensitive) == 0;
}

// Only ASCII digits are accepted, so other Unicode digits that isDigit would let through are
// refused. An empty text passes the loop, but toInt then fails, so the result is false.
bool lireEntier(const QString &text, int &value)
{
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// Matching is exact, so the caller trims and uppercases first. Anything outside both lists is
// refused.
bool lireOption(const QString &option, QString &type)
{
    static const QStringList oui = {QStringLiteral("OUI"), QStringLiteral("YES"), QStringLiteral("TRUE"),
                                    QStringLiteral("1"), QStringLiteral("REEXPORT")};
    static const QStringList non = {QStringLiteral("NON"), QStringLiteral("NO"), QStringLiteral("FALSE"),
                                    QStringLiteral("0"), QStringLiteral("EXPORT")};
    if (oui.contains(option)) {
        type = QStringLiteral("REEXPORT");
        return true;
    }
    if (non.contains(option)) {
        type = QStringLiteral("EXPORT");
        return true;
    }
    return false;
}

// "TOUS" or "*" (after trimming) succeeds with an empty IBAN. Otherwise spaces and hyphens are
// dropped and at least 11 ASCII letters or digits must remain. A lone "-" becomes empty and fails
// the length test, and tabs are not removed, so they fail the character test.
bool lireIban(const QString &brut, QString &iban, QString &erreur)
{
    QString t = brut.toUpper();
    if (t.trimmed() == QLatin1String("TOUS") || t.trimmed() == QLatin1String("*")) {
        iban.clear();
        return true;
    }
    t.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    for (const QChar c : t) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!ok) {
            erreur = QStringLiteral("IBAN ou numero de compte invalide : utilisez uniquement lettres et chiffres");
            return false;
        }
    }
    if (t.size() <= 10) {
        erreur = QStringLiteral("IBAN incomplet : indiquez au minimum les 11 caracteres du numero de compte");
        return false;
    }
    iban = t;
    return true;
}

} // namespace

bool NormaliserDate(const QString &AValeur, QString &ADate)
{
    ADate.clear();
    const QString v = AValeur.trimmed();
    if (estSansLimite(v))
        return true;
    // Both accepted forms are exactly 10 characters long. The separator positions then pick which
    // form is parsed, and any other layout leaves lu false.
    if (v.size() != 10)
        return false;
    int jour = 0, mois = 0, annee = 0;
    bool lu = false;
    if (v.at(4) == QLatin1Char('-') && v.at(7) == QLatin1Char('-'))
        lu = lireEntier(v.mid(0, 4), annee) && lireEntier(v.mid(5, 2), mois) && lireEntier(v.mid(8, 2), jour);
    else if (v.at(2) == QLatin1Char('/') && v.at(5) == QLatin1Char('/'))
        lu = lireEntier(v.mid(0, 2), jour) && lireEntier(v.mid(3, 2), mois) && lireEntier(v.mid(6, 4), annee);
    if (!lu)
        return false;
    // QDate rejects impossible days, such as a 31st in a 30-day month, even when every field was
    // read as a number.
    const QDate date(annee, mois, jour);
    if (!date.isValid())
        return false;
    ADate = date.toString(QStringLiteral("dd/MM/yyyy"));
    return true;
}

bool LireParametresExportCommande(const QStringList &params, ParametresExportCommande &out, QString &AErreur)
{
    // out is reset first, but fields read before a failure stay filled.
    out = ParametresExportCommande();
    AErreur.clear();
    const int p = LigneCommande::PositionParametreCommande(params, QStringLiteral("export"));
    // p is the 1-based position of "export" (0 or less when absent). Seven values must follow it,
    // since param(7) reads index p + 6.
    if (p <= 0 || params.size() < p + 7) {
        AErreur = QStringLiteral(
            "Syntaxe : tresoline.exe export CODE8 IBAN date_debut date_fin CSV|OFX repertoire OUI|NON");
        return false;
    }
    // param(0) is the "export" word itself, and param(1) is the security code checked elsewhere.
    auto param = [&](int offset) { return params.at(p - 1 + offset); };
    if (!lireIban(param(2), out.iban, AErreur))
        return false;
    if (!NormaliserDate(param(3), out.dateDebutFR)) {
        AErreur = QStringLiteral("Date de debut invalide. Formats acceptes : aaaa-mm-jj, jj/mm/aaaa ou -");
        return false;
    }
    if (!NormaliserDate(param(4), out.dateFinFR)) {
        AErreur = QStringLiteral("Date de fin invalide. Formats acceptes : aaaa-mm-jj, jj/mm/aaaa ou -");
        return false;
    }
    // Order is checked only when both bounds exist, and equal dates pass.
    if (!out.dateDebutFR.isEmpty() && !out.dateFinFR.isEmpty()) {
        const QDate debut = QDate::fromString(out.dateDebutFR, QStringLiteral("dd/MM/yyyy"));
        const QDate fin = QDate::fromString(out.dateFinFR, QStringLiteral("dd/MM/yyyy"));
        if (fin < debut) {
            AErreur = QStringLiteral("La date de debut est posterieure a la date de fin");
            return false;
        }
    }
    out.format = param(5).trimmed().toUpper();
    // Four formats are accepted, compared after trimming and uppercasing.
    static const QStringList kFormats
        = { QStringLiteral("CSV"), QStringLiteral("OFX"), QStringLiteral("CAMT"), QStringLiteral("CFONB") };
    if (!kFormats.contains(out.format)) {
        AErreur = QStringLiteral("Format invalide : utilisez CSV ou OFX");
        return false;
    }
    out.repertoire = param(6).trimmed();
    if (out.repertoire.isEmpty()) {
        AErreur = QStringLiteral("Le repertoire de destination est obligatoire");
        return false;
    }
    if (!lireOption(param(7).trimmed().toUpper(), out.typeExport)) {
        AErreur = QStringLiteral("Option reexport invalide : utilisez OUI ou NON");
        return false;
    }
    return true;
}

} // namespace CommandeExport
