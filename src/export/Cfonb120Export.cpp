/*
 * Builds CFONB 120 statement records from a ReleveCompte. DecomposerIban splits the IBAN into
 * bank, branch and account. Enregistrements then writes the 01 balance, a 04 record plus any 05
 * label complements for each movement, and the 07 balance; Fichier joins these as Latin-1 with CR
 * LF. Each record starts with the 32 positions built by debut(), and zone() pads or cuts text to a
 * fixed width. Format() attaches DecomposerIban as the check that refuses an IBAN which is neither
 * French nor from Monaco.
 */
#include "export/Cfonb120Export.h"

#include "export/DeviseReleve.h"
#include "export/ExportError.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace Cfonb120Export {

namespace {

constexpr int kLibelle04 = 31;
constexpr int kLibelle05 = 70;

QString zone(const QString &ATexte, int ALongueur)
{
    // The text is cut, then padded: zone("ABC", 5) gives "ABC  ", and a 12-character value with
    // width 11 keeps its first 11.
    return ATexte.left(ALongueur).leftJustified(ALongueur, QLatin1Char(' '));
}

QString date(const QDate &ADate)
{
    return ADate.toString(QStringLiteral("ddMMyy"));
}

// Positions 1 to 32, common to every record: code, bank, internal operation code (left
// blank: the bank's own), branch, currency, decimals, reserved, account.
QString debut(const QString &ACode, const CompteFrancais &ACompte, const DeviseReleve &ADevise)
{
    // Widths: code 2, bank 5, blank 4, branch 5, currency 3, decimals 1, blank 1, account 11, for
    // 32 in all. Bank and branch are not padded here, so they take their width from
    // DecomposerIban's 5-character slices.
    return ACode + ACompte.banque + zone({}, 4) + ACompte.guichet + zone(ADevise.code(), 3)
        + QString::number(ADevise.decimales()) + zone({}, 1) + zone(ACompte.compte, 11);
}

QString solde(const QString &ACode, const CompteFrancais &ACompte, const DeviseReleve &ADevise,
              const QDate &ADate, qint64 AUnites)
{
    // A balance record is 32 + blank 2 + date 6 + blank 50 + amount 14 + blank 16 = 120.
    return debut(ACode, ACompte, ADevise) + zone({}, 2) + date(ADate) + zone({}, 50) + Montant(AUnites)
        + zone({}, 16);
}

// Letters the decomposition leaves alone, written as the banks spell them.
constexpr std::array<std::pair<char16_t, QLatin1StringView>, 18> kTranslitteration{ {
    { u'œ', QLatin1StringView("OE") },
    { u'Œ', QLatin1StringView("OE") },
    { u'æ', QLatin1StringView("AE") },
    { u'Æ', QLatin1StringView("AE") },
    { u'ß', QLatin1StringView("SS") },
    { u'ẞ', QLatin1StringView("SS") },
    { u'ø', QLatin1StringView("O") },
    { u'Ø', QLatin1StringView("O") },
    { u'đ', QLatin1StringView("D") },
    { u'Đ', QLatin1StringView("D") },
    { u'ð', QLatin1StringView("D") },
    { u'Ð', QLatin1StringView("D") },
    { u'ł', QLatin1StringView("L") },
    { u'Ł', QLatin1StringView("L") },
    { u'þ', QLatin1StringView("TH") },
    { u'Þ', QLatin1StringView("TH") },
    { u'’', QLatin1StringView("'") },
    { u'‘', QLatin1StringView("'") },
} };

QString translitterer(const QString &ATexte)
{
    QString out;
    out.reserve(ATexte.size());
    // Each UTF-16 unit is looked up in the 18-entry table and either replaced by its spelling or
    // kept. Texte runs this before decomposition.
    for (const QChar c : ATexte) {
        const auto it = std::find_if(kTranslitteration.begin(), kTranslitteration.end(),
                                     [c](const auto &AEntree) { return AEntree.first == c.unicode(); });
        if (it == kTranslitteration.end())
            out += c;
        else
            out += it->second;
    }
    return out;
}

} // namespace

bool DecomposerIban(const QString &AIban, CompteFrancais &ACompte, QString &AErreur)
{
    // Spaces are removed and the text upper-cased, so an IBAN printed in groups is accepted.
    const QString iban = AIban.trimmed().toUpper().remove(QLatin1Char(' '));
    // Monaco's IBAN has the French bank, branch and account layout.
    if (!iban.startsWith(QLatin1String("FR")) && !iban.startsWith(QLatin1String("MC"))) {
        AErreur = QStringLiteral("Format CFONB 120 refuse pour l'IBAN ") + AIban
            + QStringLiteral(" : seul un IBAN francais (FR) ou monegasque (MC) porte les codes banque, "
                             "guichet et compte du format");
        return false;
    }
    if (iban.size() != 27) {
        AErreur = QStringLiteral("Format CFONB 120 refuse pour l'IBAN ") + AIban
            + QStringLiteral(" : un IBAN francais ou monegasque compte 27 caracteres");
        return false;
    }
    // After the 2-letter country and 2 check digits come the bank at positions 4 to 8, the branch
    // at 9 to 13 and the account at 14 to 24; the final two key characters are not kept.
    ACompte = { iban.mid(4, 5), iban.mid(9, 5), iban.mid(14, 11) };
    return true;
}

QString Montant(qint64 AUnites)
{
    static const char kPositif[] = "{ABCDEFGHI";
    static const char kNegatif[] = "}JKLMNOPQR";
    static constexpr qint64 kMax = 99'999'999'999'999; // the zone's 14 digits
    const qint64 valeur = std::llabs(AUnites);
    // A longer amount would push every later zone of its record one place right.
    if (valeur > kMax)
        throw ExportError(QStringLiteral("Montant trop grand pour le format CFONB 120 (")
                          + QString::number(AUnites)
                          + QStringLiteral(" unites, 14 chiffres au plus) : exportez ce releve en CAMT ou OFX"));
    QString chiffres = QString::number(valeur).rightJustified(14, QLatin1Char('0'));
    const int dernier = chiffres.back().digitValue();
    // The last digit, 0 to 9, indexes the ten sign letters. For example, 1250 pads to
    // "00000000001250", which gives "0000000000125{" when positive and "0000000000125}" when
    // negative.
    chiffres.back() = QLatin1Char(AUnites < 0 ? kNegatif[dernier] : kPositif[dernier]);
    return chiffres;
}

QString Texte(const QString &ATexte)
{
    // Transliteration comes first, then NFKD splits each accented letter into a base letter and a
    // combining mark, then the text is upper-cased; é thus becomes E once its mark is dropped
    // below.
    const QString decompose = translitterer(ATexte).normalized(QString::NormalizationForm_KD).toUpper();
    QString out;
    out.reserve(decompose.size());
    for (const QChar c : decompose) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue; // the accent of a decomposed letter
        const char16_t u = c.unicode();
        // Only A-Z, 0-9 and the listed punctuation are kept; any other unit, including letters of
        // other scripts, becomes a space, and simplified() then collapses runs of spaces and
        // trims.
        const bool permis = (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || QStringLiteral(" ./-,'()+:?&*%").contains(c);
        out += permis ? c : QChar(u' ');
    }
    return out.simplified();
}

QStringList Decouper(const QString &ATexte, int APremiere, int ASuivantes)
{
    QStringList morceaux;
    QString reste = ATexte.simplified();
    // An empty or blank text gives an empty list, so libelle.value(0) in Enregistrements is empty
    // and no 05 record follows.
    while (!reste.isEmpty()) {
        const int largeur = morceaux.isEmpty() ? APremiere : ASuivantes;
        if (reste.size() <= largeur) {
            morceaux << reste;
            break;
        }
        // The space at or before the zone's end; a word longer than the zone is cut at its end.
        const qsizetype espace = reste.lastIndexOf(QLatin1Char(' '), largeur);
        if (espace > 0) {
            morceaux << reste.left(espace);
            reste = reste.mid(espace + 1);
        } else {
            morceaux << reste.left(largeur);
            reste = reste.mid(largeur);
        }
    }
    return morceaux;
}

QString CodeOperation(const QString &AOperationType, qint64 AMontant)
{
    // The type is matched trimmed and in lower case. The sign picks between two codes only for
    // check, transfer and direct_debit.
    const QString type = AOperationType.trimmed().toLower();
    const bool debit = AMontant < 0;
    if (type == QLatin1String("check"))
        return debit ? QStringLiteral("01") : QStringLiteral("02");
    if (type == QLatin1String("deposit"))
        return QStringLiteral("04");
    if (type == QLatin1String("transfer"))
        return debit ? QStringLiteral("06") : QStringLiteral("05");
    if (type == QLatin1String("direct_debit"))
        return debit ? QStringLiteral("08") : QStringLiteral("09");
    if (type == QLatin1String("card") || type == QLatin1String("withdrawal"))
        return QStringLiteral("11");
    if (type == QLatin1String("bank_fee"))
        return QStringLiteral("62");
    if (type == QLatin1String("loan_repayment"))
        return QStringLiteral("72");
    return QStringLiteral("91");
}

QStringList Enregistrements(const ReleveCompte &AReleve)
{
    CompteFrancais compte;
    QString erreur;
    DecomposerIban(AReleve.iban, compte, erreur);
    const DeviseReleve devise(AReleve.devise);
    QStringList lignes;
    // The opening is the closing less the lines, in the currency's units, so that
    // 01 + the 04 amounts = 07 whatever the rounding of the balances.
    const qint64 cloture = devise.enUnites(AReleve.soldes.cloture);
    qint64 ouverture = cloture;
    for (const MouvementReleve &m : AReleve.mouvements)
        ouverture -= devise.enUnites(m.montant);
    lignes << solde(QStringLiteral("01"), compte, devise, AReleve.debut.addDays(-1), ouverture);
    int numero = 0;
    for (const MouvementReleve &m : AReleve.mouvements) {
        const qint64 unites = devise.enUnites(m.montant);
        const QString code = CodeOperation(m.operationType, unites);
        const QStringList libelle = Decouper(Texte(m.libelle), kLibelle04, kLibelle05);
        // Sequence numbers run from 1 to 9999999, then wrap back to 1, so they fit the 7-digit
        // zone.
        numero = numero % 9999999 + 1;
        // A 04 record is 32 + code 2 + booking date 6 + blank 2 + value date 6 + label 31 + blank
        // 2 + number 7 + blank 1 + blank 1 + amount 14 + reference 16 = 120.
        lignes << debut(QStringLiteral("04"), compte, devise) + code + date(m.dateComptable) + zone({}, 2)
                + date(m.dateValeur) + zone(libelle.value(0), kLibelle04) + zone({}, 2)
                + QString::number(numero).rightJustified(7, QLatin1Char('0')) + zone({}, 1) + zone({}, 1)
                + Montant(unites) + zone(Texte(m.idBridge), 16);
        const QString teteComplement
            = debut(QStringLiteral("05"), compte, devise) + code + date(m.dateComptable);
        // Each later label piece gets a 05 record: 32 + code 2 + date 6 + blank 5 + "LIB" 3 + text
        // 70 + blank 2 = 120.
        for (qsizetype i = 1; i < libelle.size(); ++i)
            lignes << teteComplement + zone({}, 5) + QStringLiteral("LIB") + zone(libelle.at(i), kLibelle05)
                    + zone({}, 2);
    }
    lignes << solde(QStringLiteral("07"), compte, devise, AReleve.fin, cloture);
    return lignes;
}

QByteArray Fichier(const ReleveCompte &AReleve)
{
    QByteArray out;
    for (const QString &ligne : Enregistrements(AReleve))
        out += ligne.toLatin1() + "\r\n";
    return out;
}

ExportUtils::FormatReleve Format()
{
    return { QStringLiteral("CFONB"), QStringLiteral("_cfonb120.txt"),
             [](const QString &AIban) {
                 CompteFrancais compte;
                 QString erreur;
                 return DecomposerIban(AIban, compte, erreur) ? QString() : erreur;
             },
             &Fichier };
}

} // namespace Cfonb120Export
