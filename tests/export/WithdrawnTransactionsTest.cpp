/*
 * Checks that every export path (CSV, OFX, card accounting, and the unattended command in CSV and
 * OFX) leaves out lines withdrawn through EcrituresFixture::retirer, both from the files it writes
 * and from the export stamps, in normal and re-export modes. For each parameter, SetUp seeds a
 * checking account and a card account with five lines each. lancer then runs the export the way
 * its caller does. The test reads back the written files, each line's export fields and the
 * T_EXPORTS totals. A second test drives ExportSelection directly to check that withdrawn lines
 * reach lignesRetirees under the same filters as the selection, and never FDMemTableExport.
 */
#include "export/ExportTestBase.h"

#include "app/LanceurExportCommande.h"
#include "cards/CardAccountingExport.h"
#include "export/CsvStatementExport.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/OfxStatementExport.h"

#include <QRegularExpression>

namespace {

using EcrituresFixture::ecriture;

// kCourant holds the checking account's lines and kCarte the card account's lines. The grids test
// also uses kCarte as the filter for an account that has only a withdrawn line.
const QString kCourant = QStringLiteral("FR7630004000031234567890143");
const QString kCarte = QStringLiteral("FR7612345000019876543210987");

// Picks the entry point lancer calls. Only Comptable reads the card account, which is what
// cartes() reports.
enum class Sortie { Csv, Ofx, Comptable, CommandeCsv, CommandeOfx };

// Every way a file of transactions is written, in both modes.
struct Chemin
{
    const char *nom;
    Sortie sortie;
    // When true, already-exported lines are selected again, and mode() or commande() pass REEXPORT
    // or OUI.
    bool reexport;

    bool cartes() const { return sortie == Sortie::Comptable; }
};

// Lets googletest print a parameter by its nom in failure messages instead of as raw bytes.
void PrintTo(const Chemin &AChemin, std::ostream *os)
{
    *os << AChemin.nom;
}

QString mode(bool reexport)
{
    return reexport ? QStringLiteral("REEXPORT") : QStringLiteral("EXPORT");
}

// Fills the data module's working table, FDMemTableExport, which the CSV, OFX and card writers
// read afterwards, so it must run before them. The four filter arguments are left empty, so every
// line of the chosen filter and mode is taken. lancer ignores the returned count.
int selectionner(DataModule &dm, bool reexport, const QString &filtre)
{
    return ExportSelection(dm).ChargerExportEnMemTable({}, {}, {}, {}, reexport, filtre);
}

// The number of files and the error text are discarded. Only the returned count is compared with
// the expected number of lines.
int ofx(DataModule &dm, const QString &dossier, bool reexport)
{
    int fichiers = 0;
    QString erreur;
    return ExportUtils::ExporterRelevesOFXSilencieux(dm.UnConnection_dossier(), dm.exports().FDMemTableExport,
                                                     dossier, mode(reexport), dm.user_courant_login(),
                                                     fichiers, erreur, dm.clock());
}

// The "CB" and "511000" arguments are passed through unchanged. The file count is discarded.
int comptable(DataModule &dm, const QString &dossier, bool reexport)
{
    int fichiers = 0;
    return CardAccountingExport(dm).ExporterComptableCartes(QStringLiteral("CB"), QStringLiteral("511000"),
                                                            dossier, mode(reexport), fichiers);
}

// Builds the parameter list that the unattended export reads and runs it. The command makes its
// own selection, so lancer does not call selectionner for these two paths.
int commande(DataModule &dm, const QString &dossier, const QString &format, bool reexport)
{
    const QString option = reexport ? QStringLiteral("OUI") : QStringLiteral("NON");
    const QStringList params = {QStringLiteral("export"), QStringLiteral("ABCD1234"), QStringLiteral("*"),
                                QStringLiteral("-"), QStringLiteral("-"), format, dossier, option};
    return LanceurExportCommande(dm, params).LancerExportCommande();
}

// Runs the export the way its caller does; returns the lines written.
int lancer(const Chemin &c, DataModule &dm, const QString &dossier)
{
    // CSV and OFX select with NOCARD, and card accounting with CARD. Each path therefore writes
    // only one account's lines, and the other account's withdrawn lines must stay untouched.
    switch (c.sortie) {
    case Sortie::Csv:
        selectionner(dm, c.reexport, QStringLiteral("NOCARD"));
        return CsvStatementExport(dm).ExporterCSVCompte({}, dossier, mode(c.reexport), false);
    case Sortie::Ofx:
        selectionner(dm, c.reexport, QStringLiteral("NOCARD"));
        return ofx(dm, dossier, c.reexport);
    case Sortie::Comptable:
        selectionner(dm, c.reexport, QStringLiteral("CARD"));
        return comptable(dm, dossier, c.reexport);
    case Sortie::CommandeCsv: return commande(dm, dossier, QStringLiteral("CSV"), c.reexport);
    case Sortie::CommandeOfx: return commande(dm, dossier, QStringLiteral("OFX"), c.reexport);
    }
    // Reached only by a Sortie value without a case. -1 can never equal 2 or 3, so such a
    // parameter fails.
    return -1;
}

// Each kind of account holds two lines to export, one exported earlier and two the
// bank withdrew after we stored them, one of which had been exported already.
class WithdrawnTransactionsTest : public ExportTestBase, public ::testing::WithParamInterface<Chemin>
{
protected:
    // Database ids of one account's five lines, named by role. avant and apres were never
    // exported; dejaExportee was.
    struct Lignes
    {
        qint64 avant = 0;
        qint64 apres = 0;
        qint64 dejaExportee = 0;
        qint64 retiree = 0;
        qint64 retireeExportee = 0;
    };

    // Both accounts are seeded for every parameter, so the test can also check that the account
    // not exported keeps its withdrawn lines unchanged.
    void SetUp() override
    {
        ExportTestBase::SetUp();
        releves = ajouter(kCourant, 1, QStringLiteral("checking"));
        cartes = ajouter(kCarte, 2, QStringLiteral("card"));
    }

    // References are built from the IBAN's last four characters plus the role, so the two accounts
    // never share one. The lines are dated on consecutive days with the withdrawn ones in the
    // middle. Exported lines get a stamp with nb_exports 1 and user ANCIEN.
    Lignes ajouter(const QString &iban, qint64 compte, const QString &type)
    {
        auto ligne = [&](const char *id, const char *date, double montant, const char *libelle, bool exportee) {
            auto e = ecriture(iban.right(4) + QLatin1Char('-') + QString::fromLatin1(id), iban,
                              QString::fromLatin1(date), montant, QString::fromLatin1(libelle));
            e.compte_id = compte;
            e.account_type = type;
            if (exportee) {
                e.date_export = QStringLiteral("2024-01-31");
                e.heure_export = QStringLiteral("09:00:00");
                e.user_export = QStringLiteral("ANCIEN");
                e.nb_exports = 1;
            }
            return addEcriture(e);
        };
        Lignes l;
        l.avant = ligne("avant", "2024-01-10", -10.0, "Voisin avant", false);
        l.retiree = ligne("retiree", "2024-01-11", -1000.0, "Retiree jamais exportee", false);
        l.retireeExportee = ligne("retiree-exp", "2024-01-12", -2000.0, "Retiree deja exportee", true);
        l.dejaExportee = ligne("exportee", "2024-01-13", -5.0, "Voisin deja exporte", true);
        l.apres = ligne("apres", "2024-01-14", 20.0, "Voisin apres", false);
        // Withdrawal comes after all five inserts, so it applies to lines that are already stored,
        // not to lines that were never added.
        EcrituresFixture::retirer(db(), l.retiree);
        EcrituresFixture::retirer(db(), l.retireeExportee);
        return l;
    }

    // Every file written, one text.
    QString fichiersEcrits()
    {
        QString tout;
        // Concatenates every file in the output folder, read as Latin-1 so any byte decodes. The
        // text checks then hold whatever format or file split a path uses.
        for (const QString &nom : filesIn(outDir(), QStringLiteral("*"))) {
            QFile f(outDir() + nom);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            tout += QString::fromLatin1(f.readAll());
        }
        return tout;
    }

    QVariant champ(qint64 id, const char *colonne)
    {
        return EcrituresFixture::champ(db(), id, QString::fromLatin1(colonne));
    }

    // COALESCE makes the sum 0 rather than NULL when T_EXPORTS is empty. The column name is
    // concatenated into the SQL, and only fixed literals are passed.
    double somme(const char *colonne)
    {
        return SqlQuery::scalar(db(), QStringLiteral("SELECT COALESCE(SUM(") + QString::fromLatin1(colonne)
                                          + QStringLiteral("), 0) FROM T_EXPORTS"))
            .toDouble();
    }

    Lignes releves;
    Lignes cartes;
};

TEST_P(WithdrawnTransactionsTest, AWithdrawnLineIsNeitherWrittenNorStampedWhileItsNeighboursAre)
{
    const Chemin &chemin = GetParam();
    const Lignes &l = chemin.cartes() ? cartes : releves;
    // Normal mode writes avant and apres, giving 2. Re-export adds dejaExportee, giving 3.
    // Withdrawn lines are counted in neither case.
    const int attendues = chemin.reexport ? 3 : 2;

    EXPECT_EQ(lancer(chemin, dm(), outDir()), attendues);

    const QString ecrit = fichiersEcrits();
    EXPECT_TRUE(ecrit.contains(QStringLiteral("Voisin avant"))) << ecrit.toStdString();
    EXPECT_TRUE(ecrit.contains(QStringLiteral("Voisin apres")));
    // The already-exported neighbour must appear exactly when re-exporting.
    EXPECT_EQ(ecrit.contains(QStringLiteral("Voisin deja exporte")), chemin.reexport);
    EXPECT_FALSE(ecrit.contains(QStringLiteral("Retiree"))) << ecrit.toStdString();
    // Catches the withdrawn amounts in either decimal form. For example "-1000,00" matches,
    // because \b sits between '-' and '1', and so does "2000.00".
    EXPECT_FALSE(ecrit.contains(QRegularExpression(QStringLiteral("\\b[12]000[.,]00")))) << "nor their amounts";

    // Each never-exported neighbour is stamped exactly once. Re-export stamps dejaExportee a
    // second time, giving 2.
    for (qint64 id : {l.avant, l.apres})
        EXPECT_EQ(champ(id, "nb_exports").toInt(), 1) << "neighbour " << id;
    EXPECT_EQ(champ(l.dejaExportee, "nb_exports").toInt(), chemin.reexport ? 2 : 1);

    // Withdrawn lines of both kinds keep exactly what they had.
    for (const Lignes *k : {&releves, &cartes}) {
        // The never-exported withdrawn line stays unstamped. The already-exported one keeps
        // exactly the stamp seeded in ajouter.
        EXPECT_TRUE(champ(k->retiree, "date_export").isNull());
        EXPECT_EQ(champ(k->retiree, "nb_exports").toInt(), 0);
        EXPECT_TRUE(champ(k->retiree, "format_dernier_export").isNull());
        EXPECT_EQ(champ(k->retireeExportee, "date_export").toString(), QStringLiteral("2024-01-31"));
        EXPECT_EQ(champ(k->retireeExportee, "nb_exports").toInt(), 1);
        EXPECT_TRUE(champ(k->retireeExportee, "format_dernier_export").isNull());
    }

    // The export records count and total the neighbours only.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 1);
    // The line count equals the number of lines written.
    EXPECT_EQ(somme("nb_ecritures_exportees"), attendues);
    // Debits are 10 from avant, plus 5 from dejaExportee when re-exporting, giving 15. The
    // withdrawn -1000 and -2000 would add 3000. The only credit is apres, 20.
    EXPECT_DOUBLE_EQ(somme("total_debit_exporte"), chemin.reexport ? 15.0 : 10.0);
    EXPECT_DOUBLE_EQ(somme("total_credit_exporte"), 20.0);
}

// Ten cases: five paths, each in both modes. The name generator uses nom, so each case is named,
// for example, OfxReexport.
INSTANTIATE_TEST_SUITE_P(
    EveryExport, WithdrawnTransactionsTest,
    ::testing::Values(Chemin{"Csv", Sortie::Csv, false}, Chemin{"CsvReexport", Sortie::Csv, true},
                      Chemin{"Ofx", Sortie::Ofx, false}, Chemin{"OfxReexport", Sortie::Ofx, true},
                      Chemin{"CardAccounting", Sortie::Comptable, false},
                      Chemin{"CardAccountingReexport", Sortie::Comptable, true},
                      Chemin{"CommandCsv", Sortie::CommandeCsv, false},
                      Chemin{"CommandCsvReexport", Sortie::CommandeCsv, true},
                      Chemin{"CommandOfx", Sortie::CommandeOfx, false},
                      Chemin{"CommandOfxReexport", Sortie::CommandeOfx, true}),
    [](const ::testing::TestParamInfo<Chemin> &info) { return std::string(info.param.nom); });

// The grids read the withdrawn lines apart, with the same choices as the selection,
// and the working table never holds them.
class WithdrawnLinesForTheGridsTest : public ExportTestBase
{
};

// The helper withdraws each line it adds, with a fixed deletion time checked below. The "voisin"
// line stays live, so it must never appear among the withdrawn lines.
TEST_F(WithdrawnLinesForTheGridsTest, SameChoicesAsTheSelectionAndNeverInTheWorkingTable)
{
    auto ajouter = [&](const char *id, const QString &iban, const char *date, bool exportee, const char *type) {
        auto e = ecriture(QString::fromLatin1(id), iban, QString::fromLatin1(date), -3.0);
        e.account_type = QString::fromLatin1(type);
        if (exportee)
            e.user_export = QStringLiteral("ANCIEN");
        const qint64 ecritureId = addEcriture(e);
        EcrituresFixture::retirer(db(), ecritureId, QStringLiteral("2024-02-03 08:30:00"));
        return ecritureId;
    };
    addEcriture(ecriture(QStringLiteral("voisin"), kCourant, QStringLiteral("2024-01-15"), -1.0));
    ajouter("r-jan", kCourant, "2024-01-20", false, "checking");
    ajouter("r-jan-exp", kCourant, "2024-01-21", true, "checking");
    ajouter("r-fev", kCourant, "2024-02-02", false, "checking");
    ajouter("r-carte", kCarte, "2024-01-20", false, "card");

    // iban and max are passed as the first and third filters to both loaders, and attendues lists
    // them newest first. For example, "period" sets the end of January as the limit: r-fev is
    // dropped, r-jan-exp is excluded because dejaExportees is false, and only r-jan remains.
    struct Cas
    {
        const char *nom;
        QString iban;
        QString max;
        bool dejaExportees;
        QString filtre;
        QStringList attendues; // in display order
    };
    const Cas cas[] = {
        {"normal mode", {}, {}, false, QStringLiteral("NOCARD"),
         {QStringLiteral("r-fev"), QStringLiteral("r-jan")}},
        {"exported included", {}, {}, true, QStringLiteral("NOCARD"),
         {QStringLiteral("r-fev"), QStringLiteral("r-jan-exp"), QStringLiteral("r-jan")}},
        {"period", {}, QStringLiteral("31/01/2024"), false, QStringLiteral("NOCARD"),
         {QStringLiteral("r-jan")}},
        {"cards", {}, {}, false, QStringLiteral("CARD"), {QStringLiteral("r-carte")}},
        {"other account", kCarte, {}, false, QStringLiteral("NOCARD"), {}},
    };
    ExportSelection selection(dm());
    for (const Cas &c : cas) {
        // The selection runs before the withdrawn-line loader because a new selection empties
        // lignesRetirees, as the end of this test shows. In the other order, the list would always
        // be empty.
        selection.ChargerExportEnMemTable(c.iban, {}, c.max, {}, c.dejaExportees, c.filtre);
        selection.ChargerLignesRetirees(c.iban, {}, c.max, c.dejaExportees, c.filtre);
        QStringList lues;
        for (const ExportDisplayLine &l : dm().exports().lignesRetirees) {
            lues << l.reference;
            EXPECT_TRUE(l.retiree);
            EXPECT_EQ(l.deleted_date, QStringLiteral("2024-02-03 08:30:00"));
        }
        EXPECT_EQ(lues, c.attendues) << c.nom;
        // References starting with "r-" are exactly the withdrawn lines, so the working table must
        // hold none of them in any case.
        for (const ExportLine &l : dm().exports().FDMemTableExport)
            EXPECT_FALSE(l.reference.startsWith(QLatin1String("r-"))) << c.nom;
    }

    // A new selection drops the withdrawn lines of the previous one.
    selection.ChargerExportEnMemTable({}, {}, {}, {}, false, QStringLiteral("NOCARD"));
    EXPECT_TRUE(dm().exports().lignesRetirees.empty());
}

} // namespace
