/*
 * Tests CorrectionsCartes, which modifies, logically deletes and restores card lines in
 * T_ECRITURES and keeps the bank's earlier values in one T_CORRECTIONS_CARTES row per key. The key
 * is the trimmed bank id, or "LOCAL-<ecriture_id>" when that id is blank. Each test adds lines
 * built by cardLine and calls a fresh CorrectionsCartes on the fixture's data module. It then
 * reads columns back with champ, the correction row with LireCorrection, the log with logged and
 * the visible lines through the export selection. The cases cover which lines count as card lines,
 * refusals that must write nothing, rollback on a failed update, corrections re-applied after a
 * full re-import, restoring and the listing order.
 */
#include "export/ExportTestBase.h"

#include "cards/CorrectionsCartes.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "support/PanneSimulee.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

using EcrituresFixture::champ;
using EcrituresFixture::ecriture;

const QString kCarte = QStringLiteral("FR7612345000019876543210987");

class CorrectionsCartesTest : public ExportTestBase
{
protected:
    // description and provider_description differ and a value date is set, so every field a
    // correction touches can be checked on restore.
    EcrituresFixture::Ecriture cardLine(const QString &id, double amount = -45.9)
    {
        auto e = ecriture(id, kCarte, QStringLiteral("2024-01-04"), amount, QStringLiteral("CB RESTO"));
        e.account_type = QStringLiteral("card");
        e.provider_description = QStringLiteral("CB RESTO 03/01 PARIS");
        e.value_date = QStringLiteral("2024-01-05");
        return e;
    }

    qint64 addCard(const QString &id, double amount = -45.9) { return addEcriture(cardLine(id, amount)); }

    ValeursEcritureCarte corrected(const QString &label, double amount)
    {
        ValeursEcritureCarte v;
        v.dateEcriture = QDate(2024, 1, 6);
        // An empty value date lets the tests check that modifying clears value_date and that
        // restoring brings it back.
        v.dateValeur = QString(); // "Date valeur" unchecked
        v.libelleOriginal = QStringLiteral("CB RESTO corrige");
        v.libelleQuelvo = label;
        v.montant = amount;
        return v;
    }

    // A missing row fails the test but still returns a default-built CorrectionCarte.
    CorrectionCarte correction(const QString &key)
    {
        CorrectionCarte c;
        EXPECT_TRUE(corrections().LireCorrection(key, c)) << key.toStdString();
        return c;
    }

    QString text(qint64 id, const char *column) { return champ(db(), id, QString::fromLatin1(column)).toString(); }

    // Counts the card lines the export selection loads with the fifth argument true; logically
    // deleted lines are not among them.
    int visibleCards()
    {
        ExportSelection selection(dm());
        return selection.ChargerExportEnMemTable({}, {}, {}, {}, true, QStringLiteral("CARD"));
    }

    // A new instance on each call: the database holds all state between calls.
    CorrectionsCartes corrections() { return CorrectionsCartes(dm()); }
};

TEST_F(CorrectionsCartesTest, CorrectionKey)
{
    // The bank id is trimmed; a blank id gives "LOCAL-" plus the ecriture_id, here 4.
    EXPECT_EQ(CorrectionsCartes::CleCorrection(QStringLiteral("  tx-9 "), 4), QStringLiteral("tx-9"));
    EXPECT_EQ(CorrectionsCartes::CleCorrection(QStringLiteral("  "), 4), QStringLiteral("LOCAL-4"));
}

TEST_F(CorrectionsCartesTest, ReadsCardTransactionsOnly)
{
    const qint64 card = addCard(QStringLiteral("cb-1"));
    auto checking = ecriture(QStringLiteral("cc-1"), QStringLiteral("FR76COURANT"), QStringLiteral("2024-01-04"), -3.0);
    const qint64 notCard = addEcriture(checking);
    // The bank name "Banque / Carte" with no card account_type still makes this a card line for
    // LireEcriture.
    auto byName = ecriture(QStringLiteral("cb-2"), QStringLiteral("FR76X"), QStringLiteral("2024-01-04"), -3.0);
    byName.bank_name = QStringLiteral("Banque / Carte");
    const qint64 cardByName = addEcriture(byName);

    QString idBridge;
    QDate date;
    QString valeur, original, quelvo;
    double montant = 1;
    // LireEcriture returns provider_description as the original label and description as the
    // quelvo label.
    ASSERT_TRUE(corrections().LireEcriture(card, idBridge, date, valeur, original, quelvo, montant));
    EXPECT_EQ(idBridge, QStringLiteral("cb-1"));
    EXPECT_EQ(date, QDate(2024, 1, 4));
    EXPECT_EQ(valeur, QStringLiteral("2024-01-05"));
    EXPECT_EQ(original, QStringLiteral("CB RESTO 03/01 PARIS"));
    EXPECT_EQ(quelvo, QStringLiteral("CB RESTO"));
    EXPECT_DOUBLE_EQ(montant, -45.9);
    EXPECT_TRUE(corrections().LireEcriture(cardByName, idBridge, date, valeur, original, quelvo, montant));
    // A line that is not a card line is refused and idBridge comes back cleared.
    EXPECT_FALSE(corrections().LireEcriture(notCard, idBridge, date, valeur, original, quelvo, montant));
    EXPECT_TRUE(idBridge.isEmpty());
    EXPECT_FALSE(corrections().LireEcriture(0, idBridge, date, valeur, original, quelvo, montant));

    QString message;
    // Modifying or deleting a line that is not a card line is refused as if the line did not
    // exist, and nothing is written.
    EXPECT_FALSE(corrections().ModifierEcriture(notCard, corrected(QStringLiteral("X"), 1.0), message));
    EXPECT_EQ(message, QStringLiteral("Ecriture introuvable en base."));
    EXPECT_EQ(text(notCard, "description"), QStringLiteral("Achat"));
    EXPECT_FALSE(corrections().SupprimerEcriture(notCard, message));
    EXPECT_EQ(champ(db(), notCard, QStringLiteral("supprimee")).toInt(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
}

TEST_F(CorrectionsCartesTest, AWithdrawnLineCanBeNeitherModifiedNorDeleted)
{
    const qint64 id = addCard(QStringLiteral("cb-retiree"));
    const qint64 sansDate = addCard(QStringLiteral("cb-retiree-sans-date"));
    // One line is withdrawn with a timestamp, the other with none, so both forms of the refusal
    // message are checked.
    EcrituresFixture::retirer(db(), id, QStringLiteral("2024-02-03 08:30:00"));
    EcrituresFixture::retirer(db(), sansDate, QString());

    struct Cas
    {
        const char *action;
        std::function<bool(qint64, QString &)> lancer;
    };
    const Cas cas[] = {
        {"modify",
         [&](qint64 e, QString &m) {
             return corrections().ModifierEcriture(e, corrected(QStringLiteral("X"), -1.0), m);
         }},
        {"delete", [&](qint64 e, QString &m) { return corrections().SupprimerEcriture(e, m); }},
    };
    for (const Cas &c : cas) {
        QString message;
        EXPECT_FALSE(c.lancer(id, message)) << c.action;
        // The withdrawal date is shown as dd/MM/yyyy.
        EXPECT_EQ(message, QStringLiteral("Ecriture retiree par la banque le 03/02/2024 : elle ne peut plus etre "
                                          "modifiee ni supprimee."))
            << c.action;
        EXPECT_FALSE(c.lancer(sansDate, message)) << c.action;
        EXPECT_EQ(message, QStringLiteral("Ecriture retiree par la banque : elle ne peut plus etre modifiee ni "
                                          "supprimee."))
            << c.action;
    }
    EXPECT_EQ(text(id, "description"), QStringLiteral("CB RESTO"));
    EXPECT_EQ(champ(db(), id, QStringLiteral("supprimee")).toInt(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    // RefusRetrait returns an empty text for a line the bank has not withdrawn.
    EXPECT_TRUE(corrections().RefusRetrait(addCard(QStringLiteral("cb-active"))).isEmpty());
}

// A typed amount no cent count holds is refused before anything is written.
TEST_F(CorrectionsCartesTest, AnAmountOutOfRangeIsRefused)
{
    const qint64 id = addCard(QStringLiteral("cb-grand"));
    // 1e13 is refused exactly at the bound, as are larger values, infinity and NaN, all with the
    // same message.
    for (const double montant :
         { 1e13, -1e13, 1e308, std::numeric_limits<double>::infinity(), std::nan("") }) {
        QString message;
        EXPECT_FALSE(corrections().ModifierEcriture(id, corrected(QStringLiteral("X"), montant), message))
            << montant;
        EXPECT_EQ(message,
                  QStringLiteral("Montant hors limites : saisissez un montant inferieur a 10 000 000 000 000 "
                                 "en valeur absolue."));
    }
    EXPECT_EQ(text(id, "description"), QStringLiteral("CB RESTO"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    QString message;
    // -9999999999999.99 is just under the bound: it is accepted and stored with both cents in
    // amount_txt.
    EXPECT_TRUE(
        corrections().ModifierEcriture(id, corrected(QStringLiteral("X"), -9999999999999.99), message));
    EXPECT_EQ(text(id, "amount_txt"), QStringLiteral("-9999999999999.99"));
}

TEST_F(CorrectionsCartesTest, ModifyTwiceKeepsTheBankValuesThenRestore)
{
    const qint64 id = addCard(QStringLiteral("cb-1"));
    QString message;
    ASSERT_TRUE(corrections().ModifierEcriture(id, corrected(QStringLiteral("Repas client"), -12.3), message));
    // Advancing the clock makes the second modification's time differ from the first.
    clock.advanceSecs(60);
    ASSERT_TRUE(corrections().ModifierEcriture(id, corrected(QStringLiteral("Repas équipe"), -20.0), message));

    EXPECT_EQ(text(id, "date_ecriture"), QStringLiteral("2024-01-06"));
    EXPECT_EQ(text(id, "value_date"), QString());
    EXPECT_EQ(text(id, "description"), QStringLiteral("Repas équipe"));
    EXPECT_EQ(text(id, "provider_description"), QStringLiteral("CB RESTO corrige"));
    EXPECT_DOUBLE_EQ(champ(db(), id, QStringLiteral("amount")).toDouble(), -20.0);
    EXPECT_EQ(text(id, "amount_txt"), QStringLiteral("-20.00"));

    // After two modifications, the old values are still the bank's from before the first one,
    // while the new values are those of the second.
    const CorrectionCarte c = correction(QStringLiteral("cb-1"));
    EXPECT_EQ(c.action, QStringLiteral("MODIFICATION"));
    EXPECT_EQ(c.ecriture_id_origine, id);
    EXPECT_EQ(c.ancien_libelle_quelvo, QStringLiteral("CB RESTO"));
    EXPECT_EQ(c.ancien_libelle_original, QStringLiteral("CB RESTO 03/01 PARIS"));
    EXPECT_EQ(c.ancienne_date_ecriture, QStringLiteral("2024-01-04"));
    EXPECT_EQ(c.ancienne_date_valeur, QStringLiteral("2024-01-05"));
    EXPECT_DOUBLE_EQ(c.ancien_montant, -45.9);
    EXPECT_EQ(c.nouveau_libelle_quelvo, QStringLiteral("Repas équipe"));
    EXPECT_DOUBLE_EQ(c.nouveau_montant, -20.0);
    // The recorded time is that of the second modification, after the 60 s advance.
    EXPECT_EQ(c.heure_correction, QStringLiteral("10:16:02"));
    EXPECT_EQ(c.user_correction, QStringLiteral("COMPTABLE"));
    // The "avant" part of the log shows the values left by the first modification, -12,30, not the
    // bank's.
    EXPECT_EQ(logged(QStringLiteral("CARTE_MODIFICATION")).last(),
              QStringLiteral("Ligne carte modifiee : ecriture_id=") + QString::number(id)
                  + QStringLiteral(" ref=cb-1 | avant : 2024-01-06 Repas client -12,30 | apres : "
                                   "2024-01-06 Repas équipe -20,00"));

    // Returns 1, the number of lines updated; restoring also removes the correction row.
    EXPECT_EQ(corrections().RestaurerCorrection(QStringLiteral("cb-1"), message), 1);
    EXPECT_EQ(message, QStringLiteral("Valeurs bancaires d'origine restaurees."));
    EXPECT_EQ(text(id, "description"), QStringLiteral("CB RESTO"));
    EXPECT_EQ(text(id, "provider_description"), QStringLiteral("CB RESTO 03/01 PARIS"));
    EXPECT_EQ(text(id, "date_ecriture"), QStringLiteral("2024-01-04"));
    EXPECT_EQ(text(id, "value_date"), QStringLiteral("2024-01-05"));
    // The bank amount -45.9 comes back as "-45.90" with two decimals.
    EXPECT_EQ(text(id, "amount_txt"), QStringLiteral("-45.90"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    EXPECT_EQ(logged(QStringLiteral("CARTE_RESTAURATION")).last(),
              QStringLiteral("Correction restauree (MODIFICATION) : ref=cb-1 | valeurs d'origine : "
                             "2024-01-04 CB RESTO -45,90 | lignes mises a jour : 1"));
}

TEST_F(CorrectionsCartesTest, ModifyThenDeleteThenRestore)
{
    const qint64 id = addCard(QStringLiteral("cb-1"));
    QString message;
    ASSERT_TRUE(corrections().ModifierEcriture(id, corrected(QStringLiteral("Repas client"), -12.3), message));
    // The deletion replaces the modification row for the same key.
    ASSERT_TRUE(corrections().SupprimerEcriture(id, message));

    const CorrectionCarte c = correction(QStringLiteral("cb-1"));
    // Action becomes SUPPRESSION; the old values stay the bank's and the new values are the
    // modified ones.
    EXPECT_EQ(c.action, QStringLiteral("SUPPRESSION"));
    EXPECT_EQ(c.ancien_libelle_quelvo, QStringLiteral("CB RESTO"));
    EXPECT_DOUBLE_EQ(c.ancien_montant, -45.9);
    EXPECT_EQ(c.nouveau_libelle_quelvo, QStringLiteral("Repas client"));
    EXPECT_DOUBLE_EQ(c.nouveau_montant, -12.3);
    EXPECT_EQ(champ(db(), id, QStringLiteral("supprimee")).toInt(), 1);
    // A deleted line is marked supprimee=1 and drops out of the export selection.
    EXPECT_EQ(visibleCards(), 0);
    EXPECT_EQ(logged(QStringLiteral("CARTE_SUPPRESSION")).last(),
              QStringLiteral("Ligne carte supprimee (logique) : ecriture_id=") + QString::number(id)
                  + QStringLiteral(" ref=cb-1 du 2024-01-06 Repas client montant -12,30"));

    // A deleted line is still readable, so it can be restored.
    EXPECT_EQ(corrections().RestaurerCorrection(QStringLiteral("cb-1"), message), 1);
    EXPECT_EQ(message, QStringLiteral("Suppression annulee. La ligne reapparait dans les grilles et les exports."));
    EXPECT_EQ(champ(db(), id, QStringLiteral("supprimee")).toInt(), 0);
    EXPECT_EQ(visibleCards(), 1);
    // The deletion followed a modification: restoring it brings the bank's values back too,
    // since they are gone with the correction row.
    EXPECT_EQ(text(id, "description"), QStringLiteral("CB RESTO"));
    EXPECT_DOUBLE_EQ(champ(db(), id, QStringLiteral("amount")).toDouble(), -45.9);
}

TEST_F(CorrectionsCartesTest, LocalKeyTargetsTheLineById)
{
    // Both lines have a blank bank id, so only their ecriture_id tells them apart.
    const qint64 first = addCard(QString());
    const qint64 second = addCard(QString());
    QString message;
    ASSERT_TRUE(corrections().ModifierEcriture(second, corrected(QStringLiteral("Local"), -1.0), message));
    const QString key = QStringLiteral("LOCAL-") + QString::number(second);
    // The key uses the second line's id, so the restore must target that line and leave the first
    // as it was.
    EXPECT_EQ(correction(key).ecriture_id_origine, second);

    EXPECT_EQ(corrections().RestaurerCorrection(key, message), 1);
    EXPECT_EQ(text(second, "description"), QStringLiteral("CB RESTO"));
    EXPECT_EQ(text(first, "description"), QStringLiteral("CB RESTO"));
}

TEST_F(CorrectionsCartesTest, RefusalsChangeNothing)
{
    const qint64 id = addCard(QStringLiteral("cb-1"));
    QString message;
    EXPECT_FALSE(corrections().ModifierEcriture(0, corrected(QStringLiteral("X"), 1.0), message));
    EXPECT_EQ(message, QStringLiteral("Selectionnez d'abord une ligne dans la grille."));
    // An unknown key returns -1, the same value as a refusal.
    EXPECT_EQ(corrections().RestaurerCorrection(QStringLiteral("inconnue"), message), -1);
    EXPECT_EQ(message, QStringLiteral("Correction introuvable."));

    // Lowering the user's level to 8 makes each action refuse with its own level 9 message.
    dm().session().changerDroits(8, dm().user_courant_droits());
    EXPECT_FALSE(corrections().ModifierEcriture(id, corrected(QStringLiteral("X"), 1.0), message));
    EXPECT_EQ(message, QStringLiteral("La correction des cartes est reservee au niveau 9."));
    EXPECT_FALSE(corrections().SupprimerEcriture(id, message));
    EXPECT_EQ(message, QStringLiteral("La suppression des lignes de carte est reservee au niveau 9."));
    EXPECT_EQ(corrections().RestaurerCorrection(QStringLiteral("cb-1"), message), -1);
    EXPECT_EQ(message, QStringLiteral("La restauration est reservee au niveau 9."));
    // No refusal may leave a correction row or change the line.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    EXPECT_EQ(text(id, "description"), QStringLiteral("CB RESTO"));
}

TEST_F(CorrectionsCartesTest, FailingUpdateRollsBackTheCorrectionRow)
{
    const qint64 id = addCard(QStringLiteral("cb-1"));
    // The trigger makes every update of T_ECRITURES fail.
    creerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_ECRITURES"), QStringLiteral("BEFORE UPDATE"),
               QString(), QStringLiteral("panne simulee"));
    QString message;
    EXPECT_ANY_THROW(corrections().ModifierEcriture(id, corrected(QStringLiteral("X"), 1.0), message));
    EXPECT_ANY_THROW(corrections().SupprimerEcriture(id, message));
    // The correction row written in the same operation is rolled back with the failed update, and
    // no log entry remains.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    EXPECT_TRUE(logged(QStringLiteral("CARTE_MODIFICATION")).isEmpty());
}

TEST_F(CorrectionsCartesTest, CorrectionsSurviveANewImport)
{
    const qint64 modified = addCard(QStringLiteral("cb-mod"));
    const qint64 deleted = addCard(QStringLiteral("cb-del"));
    // A line with a blank bank id gets a LOCAL- key, which no re-imported line can match.
    const qint64 local = addCard(QString());
    addCard(QStringLiteral("cb-sans"));
    QString message;
    ASSERT_TRUE(corrections().ModifierEcriture(modified, corrected(QStringLiteral("Repas client"), -12.3), message));
    ASSERT_TRUE(corrections().SupprimerEcriture(deleted, message));
    ASSERT_TRUE(corrections().ModifierEcriture(local, corrected(QStringLiteral("Local"), -1.0), message));

    // A synchronisation in RAZ mode empties the table and stores the bank's rows again.
    SqlQuery::run(db(), QStringLiteral("DELETE FROM T_ECRITURES"));
    // The re-imported cb-mod line takes its corrected values again as it is inserted.
    const qint64 again = addCard(QStringLiteral("cb-mod"));
    // addEcriture returns 0 here: the line deleted through a correction is not inserted again.
    EXPECT_EQ(addCard(QStringLiteral("cb-del")), 0); // skipped by the trigger
    const qint64 localAgain = addCard(QString());
    addCard(QStringLiteral("cb-sans"));

    EXPECT_EQ(text(again, "description"), QStringLiteral("Repas client"));
    EXPECT_EQ(text(again, "date_ecriture"), QStringLiteral("2024-01-06"));
    EXPECT_DOUBLE_EQ(champ(db(), again, QStringLiteral("amount")).toDouble(), -12.3);
    EXPECT_EQ(text(again, "amount_txt"), QStringLiteral("-12.30"));
    EXPECT_EQ(text(localAgain, "description"), QStringLiteral("CB RESTO")); // LOCAL- keys never match
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = 'cb-del'")), 0);
    // Three lines are visible: cb-mod, the local line and cb-sans.
    EXPECT_EQ(visibleCards(), 3);

    // The deleted line is gone: restoring lifts the correction and says so.
    EXPECT_EQ(corrections().RestaurerCorrection(QStringLiteral("cb-del"), message), 0);
    EXPECT_EQ(message, QStringLiteral("La correction a ete levee, mais l'ecriture n'a pas pu etre "
                                      "retrouvee en base."));
    // Once the correction is lifted, cb-del can be inserted again.
    EXPECT_NE(addCard(QStringLiteral("cb-del")), 0); // the next import brings it back
}

TEST_F(CorrectionsCartesTest, ListNewestFirst)
{
    const qint64 a = addCard(QStringLiteral("cb-a"));
    const qint64 b = addCard(QStringLiteral("cb-b"));
    QString message;
    ASSERT_TRUE(corrections().SupprimerEcriture(a, message));
    // The 5 s advance gives the modification a later time than the deletion.
    clock.advanceSecs(5);
    ASSERT_TRUE(corrections().ModifierEcriture(b, corrected(QStringLiteral("B"), -2.0), message));
    const std::vector<CorrectionCarte> list = corrections().ListerCorrections();
    ASSERT_EQ(list.size(), 2u);
    // Newest first: cb-b, modified last, comes before the deleted cb-a.
    EXPECT_EQ(list[0].id_bridge, QStringLiteral("cb-b"));
    EXPECT_EQ(list[1].id_bridge, QStringLiteral("cb-a"));
    EXPECT_EQ(list[1].action, QStringLiteral("SUPPRESSION"));
}

} // namespace
