#include "export/Cfonb120Export.h"

#include <cmath>
#include <cstdlib>

namespace Cfonb120Export {

namespace {

constexpr int kLibelle04 = 31;
constexpr int kLibelle05 = 70;

QString zone(const QString &ATexte, int ALongueur)
{
    return ATexte.left(ALongueur).leftJustified(ALongueur, QLatin1Char(' '));
}

QString date(const QDate &ADate)
{
    return ADate.toString(QStringLiteral("ddMMyy"));
}

// Positions 1 to 21 and 22 to 32, common to every record.
QString debut(const QString &ACode, const CompteFrancais &ACompte, const QString &ADevise)
{
    return ACode + ACompte.banque + zone({}, 4) + ACompte.guichet + zone(ADevise, 3) + QStringLiteral("2")
        + zone({}, 1) + zone(ACompte.compte, 11);
}

QString solde(const QString &ACode, const CompteFrancais &ACompte, const QString &ADevise, const QDate &ADate,
              qint64 ACentimes)
{
    return debut(ACode, ACompte, ADevise) + zone({}, 2) + date(ADate) + zone({}, 50) + Montant(ACentimes)
        + zone({}, 16);
}

} // namespace

bool DecomposerIban(const QString &AIban, CompteFrancais &ACompte, QString &AErreur)
{
    const QString iban = AIban.trimmed().toUpper().remove(QLatin1Char(' '));
    if (!iban.startsWith(QLatin1String("FR"))) {
        AErreur = QStringLiteral("Format CFONB 120 refuse pour l'IBAN ") + AIban
            + QStringLiteral(
                      " : seul un IBAN francais (FR) porte les codes banque, guichet et compte du format");
        return false;
    }
    if (iban.size() != 27) {
        AErreur = QStringLiteral("Format CFONB 120 refuse pour l'IBAN ") + AIban
            + QStringLiteral(" : un IBAN francais compte 27 caracteres");
        return false;
    }
    ACompte = { iban.mid(4, 5), iban.mid(9, 5), iban.mid(14, 11) };
    return true;
}

QString Montant(qint64 ACentimes)
{
    static const char kPositif[] = "{ABCDEFGHI";
    static const char kNegatif[] = "}JKLMNOPQR";
    const qint64 valeur = std::llabs(ACentimes);
    QString chiffres = QString::number(valeur).rightJustified(14, QLatin1Char('0'));
    const int dernier = chiffres.back().digitValue();
    chiffres.back() = QLatin1Char(ACentimes < 0 ? kNegatif[dernier] : kPositif[dernier]);
    return chiffres;
}

QString Texte(const QString &ATexte)
{
    const QString decompose = ATexte.normalized(QString::NormalizationForm_KD).toUpper();
    QString out;
    out.reserve(decompose.size());
    for (const QChar c : decompose) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue; // the accent of a decomposed letter
        const char16_t u = c.unicode();
        const bool permis = (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || QStringLiteral(" ./-,'()+:?&*%").contains(c);
        out += permis ? c : QChar(u' ');
    }
    return out.simplified();
}

QStringList Enregistrements(const ReleveCompte &AReleve)
{
    CompteFrancais compte;
    QString erreur;
    DecomposerIban(AReleve.iban, compte, erreur);
    const QString devise = AReleve.devise;
    QStringList lignes;
    lignes << solde(QStringLiteral("01"), compte, devise, AReleve.debut.addDays(-1),
                    std::llround(AReleve.soldes.ouverture * 100.0));
    for (const MouvementReleve &m : AReleve.mouvements) {
        const QString libelle = Texte(m.libelle);
        const QString tete
            = debut(QStringLiteral("04"), compte, devise) + zone({}, 2) + date(m.dateComptable);
        lignes << tete + zone({}, 2) + date(m.dateValeur) + zone(libelle, kLibelle04) + zone({}, 2)
                + zone({}, 7) + zone({}, 1) + zone({}, 1) + Montant(m.centimes) + zone(Texte(m.idBridge), 16);
        const QString teteComplement
            = debut(QStringLiteral("05"), compte, devise) + zone({}, 2) + date(m.dateComptable);
        for (qsizetype suite = kLibelle04; suite < libelle.size(); suite += kLibelle05)
            lignes << teteComplement + zone({}, 5) + QStringLiteral("LIB")
                    + zone(libelle.mid(suite, kLibelle05), kLibelle05) + zone({}, 2);
    }
    lignes << solde(QStringLiteral("07"), compte, devise, AReleve.fin,
                    std::llround(AReleve.soldes.cloture * 100.0));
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
