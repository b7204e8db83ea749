/*
 * Builds OFX statement files, one per IBAN, from export lines, and delivers them all at once
 * through a LivraisonExport. ecrireGroupes walks the lines the source hands over, skips those not
 * booked yet, and gathers consecutive lines of one IBAN into a GroupeOfx, whose ajouter appends
 * each transaction as finished file bytes. When the IBAN changes, and after the last line,
 * fermerGroupe wraps those bytes in a full file with the account's booked balance and adds it to
 * the delivery; livrer then records, stamps and names every file. The two public entry points
 * prepare the folder first and turn any exception into an error text and -1.
 */
#include "export/OfxStatementExport.h"

#include "common/AnsiText.h"
#include "common/Clock.h"
#include "common/FrenchFormat.h"
#include "db/DbError.h"
#include "export/DeviseReleve.h"
#include "export/ExportError.h"
#include "export/ExportLine.h"
#include "export/ExportSelection.h"
#include "export/ExportUtils.h"
#include "export/LibelleReleve.h"
#include "export/LivraisonExport.h"
#include "export/SoldesComptables.h"
#include "export/SuiviExport.h"

#include <QStringList>

#include <algorithm>
#include <exception>

namespace ExportUtils {

namespace {

const QString kStatusOk = QStringLiteral("<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>");

QString tag(const QString &name, const QString &value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name
        + QLatin1Char('>');
}

QString datePostee(const QDate &date)
{
    // Every posted date carries noon as its time: yyyyMMdd followed by 120000.
    return date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("120000");
}

// A line break inside a tag value would break the one-tag-per-line layout.
QString surUneLigne(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool surPlusieursLignes(QStringView text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The amount with the currency's decimals ("-12.50", "-1500" for XPF), appended as bytes.
void montantOctets(QByteArray &out, double montant, const DeviseReleve &devise)
{
    // An amount with two decimals goes to the shared amount formatter; any other decimal count is
    // built here from integer digits.
    if (devise.decimales() == 2) {
        FrenchFormat::appendAmountPoint(out, montant);
        return;
    }
    const qint64 unites = devise.enUnites(montant);
    qint64 reste = unites < 0 ? -unites : unites;
    char chiffres[32];
    int n = 0;
    // Digits are produced from the right, with the point inserted once decimales digits have been
    // emitted. At least decimales + 1 digits are written, so a fraction gets a leading zero: 1234
    // with 3 decimals gives "1.234", 5 gives "0.005", and -1500 with 0 decimals gives "-1500".
    for (int d = 0; d <= devise.decimales() || reste > 0; ++d) {
        if (d == devise.decimales() && d > 0)
            chiffres[n++] = '.';
        chiffres[n++] = char('0' + reste % 10);
        reste /= 10;
    }
    if (unites < 0)
        out.append('-');
    while (n > 0)
        out.append(chiffres[--n]);
}

QString montantTexte(double montant, const DeviseReleve &devise)
{
    QByteArray octets;
    montantOctets(octets, montant, devise);
    return QString::fromLatin1(octets);
}

// OfxText(value) encoded, appended to the file's bytes.
void texteOfx(QByteArray &out, QStringView value)
{
    qsizetype debut = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        // Only &, < and > become entities, and the runs between them go through AnsiText::append
        // unchanged, so "A&B" is written as "A&amp;B".
        const char *entite = c == u'&' ? "&amp;" : c == u'<' ? "&lt;" : c == u'>' ? "&gt;" : nullptr;
        if (!entite)
            continue;
        AnsiText::append(out, value.mid(debut, i - debut));
        out.append(entite);
        debut = i + 1;
    }
    AnsiText::append(out, value.mid(debut));
}

// One "<NAME>value</NAME>" line of the file.
template <typename Valeur> void ligneTag(QByteArray &out, const char *nom, Valeur &&ecrire)
{
    // The callback writes the value straight into the bytes, and each tag line ends with CR LF.
    out.append('<').append(nom).append('>');
    ecrire(out);
    out.append("</").append(nom).append(">\r\n");
}

void datePosteeOctets(QByteArray &out, const QDate &date)
{
    const int annee = date.year();
    // An invalid date, or a year that is not four digits, falls back to the QString formatting.
    // The fast path writes the same fourteen characters digit by digit.
    if (!date.isValid() || annee < 1000 || annee > 9999) {
        AnsiText::append(out, datePostee(date));
        return;
    }
    const int mois = date.month();
    const int jour = date.day();
    const char texte[14] = { char('0' + annee / 1000),
                             char('0' + annee / 100 % 10),
                             char('0' + annee / 10 % 10),
                             char('0' + annee % 10),
                             char('0' + mois / 10),
                             char('0' + mois % 10),
                             char('0' + jour / 10),
                             char('0' + jour % 10),
                             '1',
                             '2',
                             '0',
                             '0',
                             '0',
                             '0' };
    out.append(texte, 14);
}

// One statement file being built: the lines of one IBAN.
struct GroupeOfx
{
    QString iban;
    qint64 compteId = 0;
    QString typeCompte;
    DeviseReleve devise; // the account's: the first line that names one
    // Set by the first line with a non-blank currency code; later codes in the group are ignored.
    bool deviseConnue = false;
    QDateTime ouverture;
    // The transactions as written in the file (Windows-1252, CR LF).
    QByteArray transactions;
    std::vector<qint64> ids;
    int nombre = 0;
    double totalDebit = 0.0;
    double totalCredit = 0.0;
    QDate dateMin;
    QDate dateMax;

    void ajouter(const ExportLine &ligne, const QDate &aujourdhui)
    {
        // A line without an entry date is dated on the group's opening day, and that date also
        // widens the statement's period.
        const QDate date = ligne.Date_ecriture.isValid() ? ligne.Date_ecriture : aujourdhui;
        if (!dateMin.isValid() || date < dateMin)
            dateMin = date;
        if (!dateMax.isValid() || date > dateMax)
            dateMax = date;
        if (!deviseConnue && !ligne.currency_code.trimmed().isEmpty()) {
            devise = DeviseReleve(ligne.currency_code);
            deviseConnue = true;
        }
        double montant = 0.0;
        // Stored by an older version beyond what two decimals hold: the export stops.
        DeviseReleve::Verifier(ligne.debit.value_or(ligne.credit.value_or(0.0)), devise.code(), ligne.id_bridge);
        // A debit is written negative and a credit positive. A line with both counts as a debit,
        // and one with neither is written as 0 and typed CREDIT, because 0 counts as non-negative.
        if (ligne.debit) {
            montant = -*ligne.debit;
            totalDebit += *ligne.debit;
        } else {
            montant = ligne.credit.value_or(0.0);
            totalCredit += montant;
        }
        // Never empty: ofxparse rejects the whole file over one empty NAME.
        const QString libelle
            = LibelleReleve::Choisir(LibelleReleve::SansControles(ligne.libelle_origine),
                                     LibelleReleve::SansControles(ligne.description), ligne.operation_type);

        QByteArray &out = transactions;
        out.append("<STMTTRN>\r\n");
        ligneTag(out, "TRNTYPE", [&](QByteArray &o) { o.append(montant >= 0 ? "CREDIT" : "DEBIT"); });
        ligneTag(out, "DTPOSTED", [&](QByteArray &o) { datePosteeOctets(o, date); });
        ligneTag(out, "TRNAMT", [&](QByteArray &o) { montantOctets(o, montant, devise); });
        // FITID keeps the bank's identifier with its line breaks turned into spaces; the copy is
        // made only when the identifier has a line break.
        ligneTag(out, "FITID", [&](QByteArray &o) {
            texteOfx(o, LibelleReleve::SansControles(surPlusieursLignes(ligne.id_bridge)
                                                         ? surUneLigne(ligne.id_bridge)
                                                         : ligne.id_bridge));
        });
        // NAME holds at most the first 32 characters of the label, trimmed; MEMO holds the whole
        // label.
        ligneTag(out, "NAME", [&](QByteArray &o) { texteOfx(o, QStringView(libelle).left(32).trimmed()); });
        ligneTag(out, "MEMO", [&](QByteArray &o) { texteOfx(o, libelle); });
        out.append("</STMTTRN>\r\n");
        // A line with ecriture_id 0 is written in the file and counted, but it is not stamped.
        if (ligne.ecriture_id != 0)
            ids.push_back(ligne.ecriture_id);
        ++nombre;
    }

    // The booked balance at the end of the statement's last day when it is known; else
    // the statement's own total, which is no balance.
    QByteArray fichier(const SoldeFinDeJour &ASolde) const
    {
        // A type of "savings" in any case gives SAVINGS; every other type, an empty one included,
        // gives CHECKING.
        const bool epargne = typeCompte.compare(QLatin1String("savings"), Qt::CaseInsensitive) == 0;
        QStringList lignes = {
            QStringLiteral("OFXHEADER:100"), QStringLiteral("DATA:OFXSGML"), QStringLiteral("VERSION:102"),
            QStringLiteral("SECURITY:NONE"), QStringLiteral("ENCODING:USASCII"),
            QStringLiteral("CHARSET:1252"), QStringLiteral("COMPRESSION:NONE"),
            QStringLiteral("OLDFILEUID:NONE"), QStringLiteral("NEWFILEUID:NONE"), QString(),
            QStringLiteral("<OFX>"), QStringLiteral("<SIGNONMSGSRSV1>"), QStringLiteral("<SONRS>"), kStatusOk,
            tag(QStringLiteral("DTSERVER"), ouverture.toString(QStringLiteral("yyyyMMddHHmmss"))),
            tag(QStringLiteral("LANGUAGE"), QStringLiteral("FRA")), QStringLiteral("</SONRS>"),
            QStringLiteral("</SIGNONMSGSRSV1>"), QStringLiteral("<BANKMSGSRSV1>"),
            QStringLiteral("<STMTTRNRS>"), tag(QStringLiteral("TRNUID"), QStringLiteral("1")), kStatusOk,
            QStringLiteral("<STMTRS>"),
            tag(QStringLiteral("CURDEF"), OfxText(LibelleReleve::SansControles(devise.code()))),
            QStringLiteral("<BANKACCTFROM>"),
            tag(QStringLiteral("BANKID"), OfxText(LibelleReleve::SansControles(iban.mid(4, 5)))),
            tag(QStringLiteral("ACCTID"), OfxText(LibelleReleve::SansControles(iban))),
            tag(QStringLiteral("ACCTTYPE"), epargne ? QStringLiteral("SAVINGS") : QStringLiteral("CHECKING")),
            QStringLiteral("</BANKACCTFROM>"), QStringLiteral("<BANKTRANLIST>"),
            // Strict readers require the period of the list before its transactions.
            tag(QStringLiteral("DTSTART"), datePostee(dateMin)),
            tag(QStringLiteral("DTEND"), datePostee(dateMax))
        };
        // The header lines are encoded first, then the transaction bytes built by ajouter are
        // spliced in unchanged, then the closing lines are encoded after them.
        QByteArray octets = AnsiText::encodeLines(lignes);
        octets += transactions;
        lignes.clear();
        // Without a known balance, BALAMT is this file's credits minus its debits: credits of 100
        // and debits of 30.5 give 69.50 with two decimals. DTASOF is the date of the latest line.
        lignes << QStringLiteral("</BANKTRANLIST>") << QStringLiteral("<LEDGERBAL>")
               << tag(QStringLiteral("BALAMT"),
                      montantTexte(ASolde.connu ? ASolde.solde : totalCredit - totalDebit, devise))
               << tag(QStringLiteral("DTASOF"), datePostee(dateMax)) << QStringLiteral("</LEDGERBAL>")
               << QStringLiteral("</STMTRS>") << QStringLiteral("</STMTTRNRS>")
               << QStringLiteral("</BANKMSGSRSV1>") << QStringLiteral("</OFX>");
        octets += AnsiText::encodeLines(lignes);
        return octets;
    }
};

// Writes one group under its temporary name; nothing for lines without IBAN.
bool fermerGroupe(const QSqlDatabase &db, LivraisonExport &livraison, const GroupeOfx &groupe,
                  const QString &dossier, const QString &typeExport, const QString &user, const Clock &clock,
                  QStringList &avertissements)
{
    // Returns false both for the empty group ecrireGroupes starts with and for the group of lines
    // without an IBAN.
    if (groupe.iban.isEmpty() || groupe.nombre == 0)
        return false;
    const SoldeFinDeJour solde = SoldesComptables::FinDeJour(db, groupe.iban, groupe.dateMax);
    // The path joins dossier, "releve_", the IBAN made safe for a file name, the clock's current
    // time to the second, and ".ofx".
    const QString chemin = dossier + QStringLiteral("releve_") + SafeFilePart(groupe.iban) + QLatin1Char('_')
        + clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".ofx");
    livraison.ajouter(chemin, groupe.fichier(solde),
                      EnregistrementExport(groupe.compteId, groupe.iban, QStringLiteral("OFX"), typeExport,
                                           chemin, FrenchFormat::sqlDate(groupe.dateMin),
                                           FrenchFormat::sqlDate(groupe.dateMax), user, groupe.totalDebit,
                                           groupe.totalCredit, groupe.ouverture),
                      groupe.ids);
    // A missing balance is not an error: the file is still written, and a warning giving the
    // reason is added.
    if (!solde.connu)
        avertissements.append(QStringLiteral("Releve OFX ") + groupe.iban
                              + QStringLiteral(" : le releve ne porte pas de solde bancaire (") + solde.raison
                              + QStringLiteral(") ; LEDGERBAL = somme des lignes du releve"));
    return true;
}

// Every file of the export delivered together, or none.
int ecrireGroupes(const QSqlDatabase &db, const SourceLignes &source, const QString &dossier,
                  const QString &typeExport, const QString &user, int &nbFichiers, const Clock &clock,
                  QStringList *avertissements, SuiviExport *suivi)
{
    int resultat = 0;
    int fichiers = 0;
    QStringList sansSolde;
    // Declared before the reading starts, so that an exception anywhere below leaves livrer
    // uncalled and the destructor removes the temporary files already written.
    LivraisonExport livraison(db);
    GroupeOfx groupe;
    const QDateTime instant = clock.now();
    source([&](const std::vector<ExportLine> &lignes) {
        for (const ExportLine &ligne : lignes) {
            if (ExportSelection::AVenir(ligne, instant.date()))
                continue; // not booked yet: left for the first export after its day
            // Lines are grouped in runs: a file is closed each time the IBAN differs from the
            // previous kept line, so an IBAN met again after another one yields a second file.
            if (ligne.iban != groupe.iban) {
                if (fermerGroupe(db, livraison, groupe, dossier, typeExport, user, clock, sansSolde))
                    ++fichiers;
                groupe = GroupeOfx();
                groupe.iban = ligne.iban;
                groupe.compteId = ligne.compte_id;
                groupe.typeCompte = ligne.type_compte;
                groupe.ouverture = instant;
            }
            // Lines with an empty IBAN still close the previous group and are then dropped;
            // resultat counts only the lines written.
            if (groupe.iban.isEmpty())
                continue; // lines without IBAN come first and belong to no statement
            groupe.ajouter(ligne, groupe.ouverture.date());
            ++resultat;
        }
    });
    // The last group is closed after the source ends, since no IBAN change triggers it.
    if (fermerGroupe(db, livraison, groupe, dossier, typeExport, user, clock, sansSolde))
        ++fichiers;
    // The warnings reach the tracker before livrer, but reach the caller's list only after livrer
    // returns. The file count is likewise set only on success.
    if (suivi)
        suivi->enregistrement(sansSolde);
    livraison.livrer();
    nbFichiers = fichiers;
    if (avertissements)
        avertissements->append(sansSolde);
    return resultat;
}

} // namespace

namespace {

int ecrireProtege(const QSqlDatabase &AConnection, const SourceLignes &ASource, const QString &ADossier,
                  const QString &ATypeExport, const QString &AUser, int &ANbFichiers, QString &AErreur,
                  const Clock &AClock, QStringList *AAvertissements, SuiviExport *ASuivi)
{
    // DbError and ExportError give their own message and any other std::exception gives its what()
    // text; each case ends in -1.
    try {
        return ecrireGroupes(AConnection, ASource, ADossier, ATypeExport, AUser, ANbFichiers, AClock,
                             AAvertissements, ASuivi);
    } catch (const DbError &e) {
        AErreur = e.message();
    } catch (const ExportError &e) {
        AErreur = e.message();
    } catch (const std::exception &e) {
        AErreur = QString::fromUtf8(e.what());
    }
    return -1;
}

} // namespace

int ExporterRelevesOFXSilencieux(const QSqlDatabase &AConnection, const std::vector<ExportLine> &ADataSet,
                                 const QString &ARepertoire, const QString &ATypeExport, const QString &AUser,
                                 int &ANbFichiers, QString &AErreur, const Clock &AClock,
                                 QStringList *AAvertissements)
{
    QString dossier;
    // PreparerReleves runs first; a result of zero or below is returned as is, and nothing is
    // written.
    if (const int pret = PreparerReleves(AConnection, &ADataSet, ARepertoire, AClock, dossier, ANbFichiers, AErreur);
        pret <= 0)
        return pret;
    // The given data set is read through SourceTable, and no tracker is passed.
    return ecrireProtege(AConnection, SourceTable(ADataSet), dossier, ATypeExport, AUser, ANbFichiers,
                         AErreur, AClock, AAvertissements, nullptr);
}

int ExporterRelevesOFX(const QSqlDatabase &AConnection, const SourceLignes &ASource,
                       const QString &ARepertoire, const QString &ATypeExport, const QString &AUser,
                       int &ANbFichiers, QString &AErreur, const Clock &AClock, QStringList *AAvertissements,
                       SuiviExport *ASuivi)
{
    QString dossier;
    // No data set goes to PreparerReleves here. The caller's source supplies the lines, and the
    // tracker is passed on.
    if (const int pret = PreparerReleves(AConnection, nullptr, ARepertoire, AClock, dossier, ANbFichiers, AErreur);
        pret <= 0)
        return pret;
    return ecrireProtege(AConnection, ASource, dossier, ATypeExport, AUser, ANbFichiers, AErreur, AClock,
                         AAvertissements, ASuivi);
}

} // namespace ExportUtils
