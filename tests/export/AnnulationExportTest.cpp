/*
 * Checks that a stop asked through SuiviExport leaves nothing behind for each writer when it is
 * taken before the recording starts, and that it is refused once the recording transaction runs,
 * so the export then ends whole. Each writer in the table runs over a fixture of three IBAN
 * accounts and three cards with two lines each. The progress callback takes a picture of the
 * folder at each account and asks the stop at the chosen moment. A SQLite commit hook covers the
 * one moment inside the transaction. A last test checks SuiviExport's counting and refusal on its
 * own.
 */
#include "export/ExportTestBase.h"

#include "cards/CardAccountingExport.h"
#include "db/SqliteCurseur.h"
#include "export/Camt053Export.h"
#include "export/CsvStatementExport.h"
#include "export/ExportAnnule.h"
#include "export/ExportSelection.h"
#include "export/OfxStatementExport.h"
#include "export/ReleveCompte.h"
#include "export/SuiviExport.h"

#include <sqlite3.h>

#include <functional>

namespace {

using EcrituresFixture::ecriture;

const QString kIbanA = QStringLiteral("FR7630004000031234567890143");
const QString kIbanB = QStringLiteral("FR7611111000011111111111111");
const QString kIbanC = QStringLiteral("FR7622222000022222222222222");

// A writer as a window runs it: the lines streamed from the database, its progress and
// stop through ASuivi. -1 when it reported a failure instead of throwing.
struct Ecrivain
{
    const char *nom;
    QString filtre; // NOCARD or CARD
    bool parCompte; // reports its accounts itself (card accounting)
    QString motif; // its files
    // Returns the writer's count of lines written, or its failure code. The OFX and CAMT writers
    // return -2 for a stop carrying SuiviExport's own text and -3 for a stop with any other text.
    std::function<int(DataModule &, const SourceLignes &, SuiviExport &, const QString &)> ecrire;
};

// Passes the result through unchanged, and when it is negative records a test failure carrying the
// writer's error text.
int parStatut(int AResultat, const QString &AErreur)
{
    if (AResultat < 0)
        ADD_FAILURE() << AErreur.toStdString();
    return AResultat;
}

// Each writer gets the same streamed source, progress and folder. A stop in OFX or CAMT is turned
// into -2 only when the error text is the cancellation text, so the test's "n == -2" tells a
// proper stop from another failure.
const Ecrivain kEcrivains[] = {
    { "CSV", QStringLiteral("NOCARD"), false, QStringLiteral("export_*.csv"),
      [](DataModule &dm, const SourceLignes &ASource, SuiviExport &ASuivi, const QString &ADossier) {
          return CsvStatementExport(dm).ExporterCSV(ASource, QString(), ADossier, QStringLiteral("EXPORT"),
                                                    false, &ASuivi);
      } },
    { "OFX", QStringLiteral("NOCARD"), false, QStringLiteral("*.ofx"),
      [](DataModule &dm, const SourceLignes &ASource, SuiviExport &ASuivi, const QString &ADossier) {
          int fichiers = 0;
          QString erreur;
          const int n = ExportUtils::ExporterRelevesOFX(dm.UnConnection_dossier(), ASource, ADossier,
                                                        QStringLiteral("EXPORT"), dm.user_courant_login(),
                                                        fichiers, erreur, dm.clock(), nullptr, &ASuivi);
          // A stop is a failure for this writer's contract: no file, the reason in the text.
          return ASuivi.annule() ? (erreur == SuiviExport::texteAnnulation() ? -2 : -3)
                                 : parStatut(n, erreur);
      } },
    { "CAMT", QStringLiteral("NOCARD"), false, QStringLiteral("*_camt053.xml"),
      [](DataModule &dm, const SourceLignes &ASource, SuiviExport &ASuivi, const QString &ADossier) {
          int fichiers = 0;
          QString erreur;
          const int n = ExportUtils::ExporterReleves(
              dm.UnConnection_dossier(), ASource, ADossier, QStringLiteral("EXPORT"), dm.user_courant_login(),
              Camt053Export::Format(), fichiers, erreur, dm.clock(), nullptr, &ASuivi);
          return ASuivi.annule() ? (erreur == SuiviExport::texteAnnulation() ? -2 : -3)
                                 : parStatut(n, erreur);
      } },
    { "CARTES", QStringLiteral("CARD"), true, QStringLiteral("cartes_comptables_*.csv"),
      [](DataModule &dm, const SourceLignes &ASource, SuiviExport &ASuivi, const QString &ADossier) {
          int fichiers = 0;
          return CardAccountingExport(dm).ExporterComptableCartes(
              ASource, QStringLiteral("BQ"), QStringLiteral("5110"), ADossier, QStringLiteral("EXPORT"),
              fichiers, &ASuivi);
      } },
};

// Two current accounts and two cards, two lines each, never exported.
class AnnulationExportTest : public ExportTestBase, public ::testing::WithParamInterface<Ecrivain>
{
protected:
    void SetUp() override
    {
        ExportTestBase::SetUp();
        int n = 0;
        // n runs 1 to 6 here: l1 and l2 on kIbanA dated 2024-01-10 and 2024-01-11, amounts -11 to
        // -16.
        for (const QString &iban : { kIbanA, kIbanB, kIbanC }) {
            for (int i = 0; i < 2; ++i) {
                ++n;
                addEcriture(ecriture(QStringLiteral("l%1").arg(n), iban, QStringLiteral("2024-01-1%1").arg(i),
                                     -10.0 - n));
            }
        }
        // n continues at 7 to 12 here: lines with no IBAN, typed card, tied to cards 7, 8 and 9.
        // The test expects three accounts under either filter.
        for (qint64 carte : { 7, 8, 9 }) {
            for (int i = 0; i < 2; ++i) {
                ++n;
                auto e = ecriture(QStringLiteral("c%1").arg(n), QString(),
                                  QStringLiteral("2024-01-2%1").arg(i), -5.0);
                e.compte_id = carte;
                e.account_type = QStringLiteral("card");
                e.account_id = QStringLiteral("carte-") + QString::number(carte);
                addEcriture(e);
            }
        }
    }

    // What is left of the export in the folder, the journal, T_EXPORTS and the stamps.
    struct Traces
    {
        QStringList fichiers;
        int exports = 0;
        int tamponnees = 0;
        int journal = 0;
    };
    Traces traces()
    {
        // Files sorted by name, so comparisons are stable. Stamped lines count those with an
        // export date or a non-zero export count.
        return { QDir(outDir()).entryList(QDir::Files, QDir::Name),
                 count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")),
                 count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL "
                                      "OR nb_exports > 0")),
                 count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")) };
    }
};

// The stop a user may ask while the recording transaction runs: asked from SQLite's
// commit hook, the one moment code runs inside it.
struct StopPendantEnregistrement
{
    SuiviExport *suivi = nullptr;
    bool demande = false;
    bool accepte = false;

    // SQLite calls this before each commit. Only the first commit after the recording began asks
    // the stop. Returning 0 lets the commit proceed, while a non-zero return would turn it into a
    // rollback. accepte keeps annuler's answer, which the test expects to be false.
    static int surCommit(void *AMoi)
    {
        auto *moi = static_cast<StopPendantEnregistrement *>(AMoi);
        if (moi->suivi->enregistrementCommence() && !moi->demande) {
            moi->demande = true;
            moi->accepte = moi->suivi->annuler();
        }
        return 0; // the commit goes on
    }
};

} // namespace

TEST_P(AnnulationExportTest, AStopBeforeTheRecordingLeavesNothingAndOnceItStartedTheExportEndsWhole)
{
    const Ecrivain &e = GetParam();
    QDir().mkpath(outDir());
    enum Moment { PremierCompte, TroisiemeCompte, AvantEnregistrement, PendantEnregistrement };
    const struct
    {
        Moment moment;
        const char *quand;
        bool annule; // the stop is taken
    } cas[] = {
        { PremierCompte, "before the first file", true },
        // A file of the first accounts exists under its temporary name.
        { TroisiemeCompte, "between the files", true },
        // Every file written, nothing recorded yet: the last moment.
        { AvantEnregistrement, "when the recording is about to start", true },
        // Too late: the export goes to its end.
        { PendantEnregistrement, "once the recording has started", false },
    };
    // The case that completes comes last. Every earlier case must leave nothing behind, so each
    // one starts from an empty folder and unstamped lines.
    for (const auto &c : cas) {
        SCOPED_TRACE(std::string(e.nom) + ", " + c.quand);
        QStringList vus; // the folder at each account, temporary files included
        bool reponse = false;
        // Set just after construction, because the callback needs the object it is handed to. It
        // only fires during the export, when the pointer is already set.
        SuiviExport *suivi = nullptr;
        SuiviExport suiviExport([&](const SuiviExport::Etat &AEtat) {
            if (AEtat.etape == SuiviExport::Etape::Compte)
                vus << QDir(outDir()).entryList(QDir::Files).join(QLatin1Char(','));
            // At the recording step, stop only in the AvantEnregistrement case. At account steps,
            // numero counts from 1, so PremierCompte stops on the first account and
            // TroisiemeCompte on the third.
            const bool maintenant = AEtat.etape == SuiviExport::Etape::Enregistrement
                ? c.moment == AvantEnregistrement
                : (c.moment == PremierCompte && AEtat.numero == 1)
                    || (c.moment == TroisiemeCompte && AEtat.numero == 3);
            if (maintenant)
                reponse = suivi->annuler();
        });
        suivi = &suiviExport;
        StopPendantEnregistrement pendant{ &suiviExport };
        if (c.moment == PendantEnregistrement) {
            // The hook belongs to SQLite, so this case is skipped on PostgreSQL.
            if (surPostgresql())
                continue; // the stop is asked from SQLite's commit hook
            // The hook stays installed only for this writer call and is removed right after it.
            sqlite3_commit_hook(SqliteCurseur::handle(db()), &StopPendantEnregistrement::surCommit, &pendant);
        }

        ExportSelection selection(dm(), ExportSelection::Usage::Fichiers);
        // A card-accounting writer reports its accounts itself. Only the other writers get their
        // source wrapped in SourceSuivie, so no account is counted twice.
        suiviExport.fixerTotal(selection.NombreComptes({}, {}, {}, false, e.filtre, e.parCompte));
        EXPECT_EQ(suiviExport.etat().total, 3);
        SourceLignes source
            = [&](const LotLignes &ALot) { selection.ParcourirParIban({}, {}, {}, false, e.filtre, ALot); };
        if (!e.parCompte)
            source = SourceSuivie(std::move(source), suiviExport);

        int n = 0;
        bool arrete = false;
        // A stop can surface either as an ExportAnnule thrown or as a negative return, depending
        // on the writer.
        try {
            n = e.ecrire(dm(), source, suiviExport, outDir());
        } catch (const ExportAnnule &erreur) {
            arrete = true;
            EXPECT_EQ(erreur.message(), SuiviExport::texteAnnulation());
        }
        if (c.moment == PendantEnregistrement)
            sqlite3_commit_hook(SqliteCurseur::handle(db()), nullptr, nullptr);
        const Traces t = traces();
        if (c.annule) {
            EXPECT_TRUE(reponse);
            EXPECT_TRUE(suiviExport.annule());
            EXPECT_TRUE(arrete || n == -2)
                << "the stop ends the writer as a failure, with its own text: " << n;
            EXPECT_EQ(t.fichiers, QStringList()) << "no file, no temporary file";
            EXPECT_EQ(t.exports, 0);
            EXPECT_EQ(t.tamponnees, 0);
            EXPECT_EQ(t.journal, 0);
            // Three pictures were taken by the third account. The third one holds a .tmp file
            // written for the earlier accounts, so an empty folder afterwards proves the stop
            // removed it.
            if (c.moment == TroisiemeCompte) {
                ASSERT_EQ(vus.size(), 3);
                EXPECT_TRUE(vus[2].contains(QStringLiteral(".tmp")))
                    << "a file was written before the stop: " << vus[2].toStdString();
            }
        } else {
            EXPECT_TRUE(pendant.demande);
            EXPECT_FALSE(pendant.accepte);
            EXPECT_FALSE(suiviExport.annule());
            EXPECT_FALSE(arrete);
            // Complete run: 6 lines, 3 files matching the writer's pattern, 3 T_EXPORTS rows, 6
            // stamped lines and no delivery journal row.
            EXPECT_EQ(n, 6);
            EXPECT_EQ(QDir(outDir()).entryList({ e.motif }, QDir::Files).size(), 3);
            EXPECT_EQ(t.fichiers.filter(QStringLiteral(".tmp")), QStringList());
            EXPECT_EQ(t.exports, 3);
            EXPECT_EQ(t.tamponnees, 6);
            EXPECT_EQ(t.journal, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ecrivains, AnnulationExportTest, ::testing::ValuesIn(kEcrivains),
                         [](const ::testing::TestParamInfo<Ecrivain> &AInfo) {
                             return std::string(AInfo.param.nom);
                         });

TEST(SuiviExportTest, TheAccountsAreCountedAndTheStopIsRefusedOnlyOnceTheRecordingStarted)
{
    std::vector<SuiviExport::Etat> etats;
    // One state per account and one for the recording step, 3 in all.
    SuiviExport suivi([&](const SuiviExport::Etat &AEtat) { etats.push_back(AEtat); });
    suivi.fixerTotal(2);
    suivi.compte(kIbanA);
    suivi.compte(kIbanB);
    suivi.enregistrement({ QStringLiteral("sans solde") });
    ASSERT_EQ(etats.size(), 3U);
    EXPECT_EQ(etats[1].numero, 2);
    EXPECT_EQ(etats[1].total, 2);
    EXPECT_EQ(etats[1].compte, kIbanB);
    EXPECT_EQ(etats[2].etape, SuiviExport::Etape::Enregistrement);
    EXPECT_EQ(etats[2].avertissements, QStringList{ QStringLiteral("sans solde") });
    // The recording has started, so the stop is refused and the export is not marked stopped.
    EXPECT_FALSE(suivi.annuler());
    EXPECT_FALSE(suivi.annule());

    // No callback. The stop is taken before any account, and enregistrement throws without marking
    // the recording as started.
    SuiviExport arrete;
    EXPECT_TRUE(arrete.annuler());
    EXPECT_THROW(arrete.enregistrement(), ExportAnnule) << "a stop asked before any account still stops";
    EXPECT_FALSE(arrete.enregistrementCommence());
}
