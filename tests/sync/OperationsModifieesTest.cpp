// Operations the bank sends again under the same id with a newer updated_at.
#include "SyncFixture.h"
#include "cards/CorrectionsCartes.h"
#include "db/SqlQuery.h"
#include "export/ControleSoldes.h"
#include "sync/SyncState.h"

#include <gtest/gtest.h>

namespace {

const QString kIban = QStringLiteral("FR7630001007941234567890185");
const QString kCarte = kIban + QStringLiteral("CB01");
const QString kPremiere = QStringLiteral("2026-03-01T10:00:00.000Z");
// Both updated_at stamps of the first and resent versions; kSeconde is later, so a resend stamped
// with it counts as newer.
const QString kSeconde = QStringLiteral("2026-03-05T10:00:00.000Z");

// What the line went through before the bank changed it.
enum class Avant { Rien, Exportee, CorrigeeEtExportee, SupprimeeParCorrection, Retiree };

// One version of an operation; futur becomes the transaction's future flag.
struct Version
{
    double montant;
    QDate date;
    const char *libelle;
    bool futur = false;
};

// One scenario: the line's state before the resend, its first and resent versions, the resend's
// stamp, the values the line must hold afterwards and whether an alert is expected. misAJourLe
// refers to kSeconde or to the function-local kPlusAncienne, both of which outlive the list.
struct Cas
{
    const char *id;
    const char *quoi;
    bool carte;
    Avant avant;
    Version premiere;
    Version banque; // the version the bank sends again
    const QString &misAJourLe;
    Version attendue;
    bool alerte; // reported as changed after export
};

// The list is built once on first call and its order matters: cas()[3] is e1 in the second test.
const std::vector<Cas> &cas()
{
    static const QDate j1(2026, 3, 1);
    static const QDate j3(2026, 3, 3);
    static const QString kPlusAncienne = QStringLiteral("2026-02-20T10:00:00.000Z");
    // Alerts are expected only for d1 and e1, exported lines whose date or amount changed; l1
    // changes only the label, m1 and f1 were never exported, o1's resend is older, r1 is
    // withdrawn, k1's correction still stands and k2 was deleted by one.
    static const std::vector<Cas> liste{
        { "m1",
          "amount of a line not exported",
          false,
          Avant::Rien,
          { -7.25, j1, "CB PAIEMENT" },
          { -99.99, j1, "CB PAIEMENT" },
          kSeconde,
          { -99.99, j1, "CB PAIEMENT" },
          false },
        { "l1",
          "label only, exported",
          false,
          Avant::Exportee,
          { -12.0, j1, "CB PAIEM" },
          { -12.0, j1, "CB BOULANGERIE DU PORT" },
          kSeconde,
          { -12.0, j1, "CB BOULANGERIE DU PORT" },
          false },
        { "d1",
          "date moved, exported",
          false,
          Avant::Exportee,
          { -20.0, j1, "VIR LOYER" },
          { -20.0, j3, "VIR LOYER" },
          kSeconde,
          { -20.0, j3, "VIR LOYER" },
          true },
        { "e1",
          "amount and sign, exported",
          false,
          Avant::Exportee,
          { -50.0, j1, "PRLV EDF" },
          { 50.0, j1, "PRLV EDF" },
          kSeconde,
          { 50.0, j1, "PRLV EDF" },
          true },
        { "f1",
          "future booked, nothing else",
          false,
          Avant::Rien,
          { -7.25, j3, "CB ATTENTE", true },
          { -7.25, j3, "CB ATTENTE", false },
          kSeconde,
          { -7.25, j3, "CB ATTENTE", false },
          false },
        { "o1",
          "older version received",
          false,
          Avant::Exportee,
          { -30.0, j1, "CHQ 101" },
          { -31.0, j1, "CHQ 101" },
          kPlusAncienne,
          { -30.0, j1, "CHQ 101" },
          false },
        { "r1",
          "withdrawn line",
          false,
          Avant::Retiree,
          { -40.0, j1, "PRLV ANNULE" },
          { -45.0, j1, "PRLV ANNULE" },
          kSeconde,
          { -40.0, j1, "PRLV ANNULE" },
          false },
        { "k1",
          "card line corrected, exported",
          true,
          Avant::CorrigeeEtExportee,
          { -20.0, j1, "CB GARAGE" },
          { -25.0, j1, "CB GARAGE MARTIN" },
          kSeconde,
          { -18.0, j1, "CORRIGE" },
          false },
        { "k2",
          "card line deleted by a correction",
          true,
          Avant::SupprimeeParCorrection,
          { -30.0, j1, "CB DOUBLE" },
          { -35.0, j1, "CB DOUBLE" },
          kSeconde,
          { -35.0, j1, "CB DOUBLE" },
          false },
    };
    return liste;
}

class OperationsModifieesTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        addCompte(QStringLiteral("1"), kIban);
        addCompte(QStringLiteral("9"), kCarte, QStringLiteral("card"));
    }

    TransactionBridge version(const Cas &c, const Version &v, const QString &AUpdatedAt)
    {
        // Card cases go to account 9, the others to account 1; future is set afterwards because tx
        // takes no such argument.
        TransactionBridge t
            = tx(QString::fromLatin1(c.id), c.carte ? QStringLiteral("9") : QStringLiteral("1"), v.date,
                 v.montant, QString::fromLatin1(v.libelle), AUpdatedAt);
        t.future = v.futur;
        return t;
    }

    std::vector<TransactionBridge> versions(bool ABanque)
    {
        // Same order as cas(); the first versions all carry kPremiere, the resends their own
        // stamp.
        std::vector<TransactionBridge> rows;
        for (const Cas &c : cas())
            rows.push_back(ABanque ? version(c, c.banque, c.misAJourLe) : version(c, c.premiere, kPremiere));
        return rows;
    }

    qint64 ecriture(const char *AId)
    {
        // Reads the stored line's ecriture_id by its Bridge id, as needed by CorrectionsCartes.
        return scalar(QStringLiteral("SELECT ecriture_id FROM T_ECRITURES WHERE id_bridge = '")
                      + QString::fromLatin1(AId) + QStringLiteral("'"))
            .toLongLong();
    }

    QString colonne(const QString &AColonne, const char *AId)
    {
        // AColonne is spliced in as a SQL expression, so callers can pass a CASE or a
        // concatenation as well as a column name.
        return scalar(QStringLiteral("SELECT ") + AColonne
                      + QStringLiteral(" FROM T_ECRITURES WHERE id_bridge = '") + QString::fromLatin1(AId)
                      + QStringLiteral("'"))
            .toString();
    }

    // Puts the stored line into its scenario's state after the first import; an ASSERT failure
    // here returns from this helper only.
    void preparer(const Cas &c)
    {
        const QString id = QString::fromLatin1(c.id);
        QString message;
        switch (c.avant) {
        case Avant::Rien:
            return;
        case Avant::Retiree:
            // A withdrawn line is only flagged deleted with a date, with no correction behind it.
            exec(QStringLiteral("UPDATE T_ECRITURES SET deleted = 1, deleted_date = '2026-03-02 09:00:00' "
                                "WHERE id_bridge = '")
                 + id + QStringLiteral("'"));
            return;
        case Avant::SupprimeeParCorrection:
            ASSERT_TRUE(CorrectionsCartes(dm()).SupprimerEcriture(ecriture(c.id), message))
                << message.toStdString();
            return;
        case Avant::CorrigeeEtExportee:
            // The correction sets amount -18 and label CORRIGE, the values k1 must still show
            // after the resend; the case then falls through to be stamped as exported too.
            ASSERT_TRUE(CorrectionsCartes(dm()).ModifierEcriture(
                ecriture(c.id),
                { c.premiere.date, QStringLiteral("2026-03-01"), QStringLiteral("CB CORRIGE"),
                  QStringLiteral("CORRIGE"), -18.0 },
                message))
                << message.toStdString();
            [[fallthrough]];
        case Avant::Exportee:
            // The export stamp the test later checks is left in place by the update.
            exec(QStringLiteral(
                     "UPDATE T_ECRITURES SET date_export = '2026-03-02', heure_export = '08:00:00', "
                     "user_export = 'COMPTABLE', nb_exports = 1 WHERE id_bridge = '")
                 + id + QStringLiteral("'"));
            return;
        }
    }

    // The running total the balance control reads agrees with the lines summed again.
    void totauxSuivis()
    {
        // Both the bank account and the card account are checked, up to the end of March.
        const QSqlDatabase &db = dm().UnConnection_dossier();
        for (const QString &iban : { kIban, kCarte })
            EXPECT_EQ(ControleSoldes::TotalCourantCentimes(db, iban, QStringLiteral("2026-03-31")),
                      ControleSoldes::TotalComptabiliseCentimes(db, iban, QStringLiteral("2026-03-31")))
                << iban.toStdString();
    }
};

} // namespace

TEST_F(OperationsModifieesTest, AChangedOperationUpdatesItsLineOnceAndOnlyAnExportedChangeIsReported)
{
    importer(versions(false));
    // The running totals are set up once here; each later totauxSuivis checks they followed every
    // update the resends made.
    ControleSoldes::AssurerTotaux(dm().UnConnection_dossier());
    for (const Cas &c : cas())
        preparer(c);

    // Same process: the history holds the first versions, and must not set the new ones aside.
    importer(versions(true));
    totauxSuivis();
    // A copy of the alerts of the latest run.
    const QStringList alertes = dm().sync().modifieesApresExport;
    for (const Cas &c : cas()) {
        SCOPED_TRACE(c.quoi);
        EXPECT_DOUBLE_EQ(colonne(QStringLiteral("amount"), c.id).toDouble(), c.attendue.montant);
        EXPECT_EQ(colonne(QStringLiteral("amount_txt"), c.id), QString::number(c.attendue.montant, 'f', 2));
        EXPECT_EQ(colonne(QStringLiteral("date_ecriture"), c.id), c.attendue.date.toString(Qt::ISODate));
        EXPECT_EQ(colonne(QStringLiteral("description"), c.id), QString::fromLatin1(c.attendue.libelle));
        EXPECT_EQ(colonne(QStringLiteral("future"), c.id).toInt(), c.attendue.futur ? 1 : 0);
        // updated_at moves to kSeconde unless the resend is older (o1) or the line was withdrawn
        // (r1); k1 takes the stamp even though its values keep the correction.
        const bool misAJour = c.misAJourLe == kSeconde && c.avant != Avant::Retiree;
        EXPECT_EQ(colonne(QStringLiteral("updated_at"), c.id), misAJour ? kSeconde : kPremiere);
        if (c.avant == Avant::Exportee || c.avant == Avant::CorrigeeEtExportee) {
            EXPECT_EQ(colonne(QStringLiteral("date_export || ' ' || user_export"), c.id),
                      QStringLiteral("2026-03-02 COMPTABLE"))
                << "the export stamp stays";
        }
        // The trailing space stops an id from matching another that starts with it.
        const QString prefixe = QStringLiteral("id_bridge=") + QString::fromLatin1(c.id) + QLatin1Char(' ');
        const bool signalee = std::any_of(alertes.begin(), alertes.end(),
                                          [&](const QString &a) { return a.startsWith(prefixe); });
        EXPECT_EQ(signalee, c.alerte);
        EXPECT_EQ(logs(QStringLiteral("Operation modifiee par la banque apres export : ") + prefixe).size(),
                  c.alerte ? 1 : 0);
        // The bank-change mark is set exactly on the lines reported as changed after export.
        EXPECT_EQ(
            colonne(QStringLiteral("CASE WHEN modif_banque_le IS NOT NULL THEN 1 ELSE 0 END"), c.id).toInt(),
            c.alerte ? 1 : 0);
    }
    EXPECT_EQ(colonne(QStringLiteral("supprimee"), "k2").toInt(), 1) << "a deleted card line stays out";
    EXPECT_EQ(colonne(QStringLiteral("deleted"), "r1").toInt(), 1) << "a withdrawn line is not brought back";
    EXPECT_TRUE(dm().sync().FDMemTableDoublons.empty());

    // The report line and the kept values name what the books hold and what the bank says now.
    EXPECT_EQ(colonne(QStringLiteral("modif_banque_ancien_montant"), "e1").toDouble(), -50.0);
    EXPECT_EQ(colonne(QStringLiteral("modif_banque_ancienne_date"), "d1"), QStringLiteral("2026-03-01"));
    EXPECT_EQ(colonne(QStringLiteral("modif_banque_ancien_libelle"), "d1"), QStringLiteral("VIR LOYER"));
    const auto ligne = std::find_if(alertes.begin(), alertes.end(), [](const QString &a) {
        return a.startsWith(QStringLiteral("id_bridge=e1 "));
    });
    ASSERT_NE(ligne, alertes.end());
    // Each alert line shows old -> new for date (dd/MM/yyyy), amount (two decimals) and label,
    // even where a part did not change.
    EXPECT_EQ(*ligne,
              QStringLiteral("id_bridge=e1 IBAN=") + kIban
                  + QStringLiteral(" date=01/03/2026 -> 01/03/2026 montant=-50.00 -> 50.00 "
                                   "libelle=PRLV EDF -> PRLV EDF"));
    const QStringList misAJour = logs(QStringLiteral("  Mis a jour account_id="));
    // Account 1 counts m1, l1, d1, e1 and f1, o1 and r1 being left unchanged; account 9 counts k1
    // and k2.
    EXPECT_EQ(misAJour,
              (QStringList{
                  QStringLiteral("  Mis a jour account_id=1 : 5 ecriture(s) modifiee(s) par la banque"),
                  QStringLiteral("  Mis a jour account_id=9 : 2 ecriture(s) modifiee(s) par la banque") }));

    // The correction still wins, and gives back the bank's present values when removed.
    QString message;
    // Removing k1's correction brings back the resent bank values rather than the first ones.
    EXPECT_GT(CorrectionsCartes(dm()).RestaurerCorrection(QStringLiteral("k1"), message), 0)
        << message.toStdString();
    EXPECT_DOUBLE_EQ(colonne(QStringLiteral("amount"), "k1").toDouble(), -25.0);
    EXPECT_EQ(colonne(QStringLiteral("description"), "k1"), QStringLiteral("CB GARAGE MARTIN"));
    totauxSuivis();

    // The same versions again, in a new process: nothing changes, nothing is reported again.
    const QString marque = colonne(QStringLiteral("modif_banque_le"), "e1");
    // Clearing the history stands for a new process; moving the clock an hour makes any new mark
    // differ from the one saved.
    dm().sync().FDMemTableHistoriqueBancaire.clear();
    clock.advanceSecs(3600);
    importer(versions(true));
    EXPECT_TRUE(dm().sync().modifieesApresExport.isEmpty());
    // No new update line was logged, the lines already holding these versions.
    EXPECT_EQ(logs(QStringLiteral("  Mis a jour account_id=")), misAJour);
    EXPECT_EQ(colonne(QStringLiteral("modif_banque_le"), "e1"), marque);
    EXPECT_DOUBLE_EQ(colonne(QStringLiteral("amount"), "k1").toDouble(), -25.0);
    totauxSuivis();
}

// A second change after export is told against what was exported, not the first change.
TEST_F(OperationsModifieesTest, ASecondChangeAfterExportIsToldAgainstTheExportedValues)
{
    // e1: exported at -50, then resent at -55 and at -60 under later stamps.
    const Cas &e1 = cas()[3];
    importer({ version(e1, e1.premiere, kPremiere) });
    preparer(e1);
    importer({ version(e1, { -55.0, e1.premiere.date, "PRLV EDF" }, kSeconde) });
    importer(
        { version(e1, { -60.0, e1.premiere.date, "PRLV EDF" }, QStringLiteral("2026-03-06T10:00:00.000Z")) });
    const QStringList alertes = dm().sync().modifieesApresExport;
    ASSERT_EQ(alertes.size(), 1);
    // The only alert of the last run compares -60 with the exported -50, not with -55.
    EXPECT_TRUE(alertes.front().contains(QStringLiteral("montant=-50.00 -> -60.00")))
        << alertes.front().toStdString();

    // Back to the exported amount: the books are right again, the mark goes.
    importer({ version(e1, e1.premiere, QStringLiteral("2026-03-07T10:00:00.000Z")) });
    EXPECT_TRUE(dm().sync().modifieesApresExport.isEmpty());
    EXPECT_TRUE(
        scalar(QStringLiteral("SELECT modif_banque_le FROM T_ECRITURES WHERE id_bridge = 'e1'")).isNull());
}
