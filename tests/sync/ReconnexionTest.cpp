// A bank connected again brings new account ids (checking and cards) and new ids for
// the same operations: the books must keep one copy of each operation, the cards their
// pseudo-IBANs, and what was exported must not be offered again.
#include "SynchronisationFixture.h"

#include "db/SqlQuery.h"
#include "export/ExportSelection.h"

#include <gtest/gtest.h>

#include <QMap>

using bridgesim::Scenario;

namespace {

const QString kParent = QStringLiteral("FR7610278060440002037450180");
const std::int64_t kItem = 8100101;

QString nomFate(Scenario::OldConnection fate)
{
    switch (fate) {
    case Scenario::OldConnection::Listed:
        return QStringLiteral("ancienne connexion toujours listee");
    case Scenario::OldConnection::Failed:
        return QStringLiteral("ancienne connexion en echec");
    case Scenario::OldConnection::Removed:
        return QStringLiteral("ancienne connexion disparue");
    }
    return {};
}

// "cards": one item with a checking account and two cards. A few more operations,
// among them two genuine identical card payments on one day.
class ReconnexionTest : public SynchronisationTest
{
protected:
    void charger() override
    {
        sim.loadScenario(QStringLiteral("cards"));
        for (int k = 10; k < 40; ++k)
            ajouterTransaction(QStringLiteral("41000101"), jour(-k), -10.0 - k,
                               QStringLiteral("Fournisseur %1").arg(k), horodatage(-k));
        for (int k = 0; k < 2; ++k)
            ajouterTransaction(QStringLiteral("41000102"), jour(-6), -4.20, QStringLiteral("Cafe du port"),
                               horodatage(-6));
    }

    // Functional key -> how many stored rows carry it.
    QMap<QString, int> clesStockees()
    {
        QMap<QString, int> cles;
        SqlQuery q(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT iban, date_ecriture, amount, description FROM T_ECRITURES"));
        q.exec();
        while (q.next())
            ++cles[q.text(0) + QLatin1Char('|') + q.text(1) + QLatin1Char('|')
                   + QString::number(q.value(2).toDouble(), 'f', 2) + QLatin1Char('|') + q.text(3)];
        return cles;
    }

    void toutMarquerExporte()
    {
        exec(QStringLiteral("UPDATE T_ECRITURES SET date_export = '2026-02-01', heure_export = '08:30:00', "
                            "user_export = 'COMPTABLE', format_dernier_export = 'CSV', nb_exports = 1"));
    }

    int aExporter(DataModule &ADm)
    {
        return ExportSelection(ADm).ChargerExportEnMemTable(QString(), QString(), QString(), QString(), false,
                                                            QString());
    }

    Scenario::Reconnection reconnecter(std::int64_t AItem, Scenario::OldConnection AFate, int AJours = 0)
    {
        return sim.withScenario(
            [&](Scenario &s) { return s.reconnectItem(AItem, AFate, horodatage(0).toStdString(), AJours); });
    }
};

class ReconnexionParSortTest : public ReconnexionTest,
                               public ::testing::WithParamInterface<Scenario::OldConnection>
{
};

} // namespace

TEST_P(ReconnexionParSortTest, EachOperationStaysOnceUnderItsPseudoIbanAndNothingExportedComesBack)
{
    SCOPED_TRACE(nomFate(GetParam()).toStdString());
    ASSERT_TRUE(synchroniser(dm()).complet());
    toutMarquerExporte();
    const QMap<QString, int> avant = clesStockees();
    ASSERT_EQ(
        avant.value(kParent + QStringLiteral("CB01|") + jour(-6) + QStringLiteral("|-4.20|Cafe du port")), 2);

    const Scenario::Reconnection r = reconnecter(kItem, GetParam());
    const QString nouveauCourant = QString::number(r.accounts.at(41000101));
    ajouterTransaction(nouveauCourant, jour(0), -15.0, QStringLiteral("Nouvelle operation"), horodatage(0));

    auto second = nouveauProcessus();
    const ResultatSynchro res = synchroniser(*second);
    EXPECT_TRUE(res.succes()) << res.detail().toStdString();

    // The new connection's cards deliver under the pseudo-IBANs of the cards they replace.
    for (const auto &[ancienne, nouvelle] : r.accounts) {
        if (ancienne == 41000101)
            continue;
        const QString rang = ancienne == 41000102 ? QStringLiteral("CB01") : QStringLiteral("CB02");
        EXPECT_EQ(scalar(QStringLiteral("SELECT iban FROM T_CARTES_BRIDGE WHERE account_id = '")
                         + QString::number(nouvelle) + QStringLiteral("'"))
                      .toString(),
                  kParent + rang);
    }
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM T_COMPTES WHERE iban LIKE '%CB03' OR iban LIKE '%CB04'")),
        0);

    // One copy of each operation, the new one added; what was exported stays exported.
    QMap<QString, int> attendu = avant;
    attendu[kParent + QLatin1Char('|') + jour(0) + QStringLiteral("|-15.00|Nouvelle operation")] = 1;
    EXPECT_EQ(clesStockees(), attendu);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE user_export = 'COMPTABLE'")),
              count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")) - 1);
    EXPECT_EQ(aExporter(*second), 1);

    // The next run finds nothing to add or remove.
    auto troisieme = nouveauProcessus();
    EXPECT_TRUE(synchroniser(*troisieme).complet());
    EXPECT_EQ(troisieme->sync().FTotalNouvellesEcritures, 0);
    EXPECT_EQ(clesStockees(), attendu);
}

INSTANTIATE_TEST_SUITE_P(Sorts, ReconnexionParSortTest,
                         ::testing::Values(Scenario::OldConnection::Listed, Scenario::OldConnection::Failed,
                                           Scenario::OldConnection::Removed));

// Connection 2 brings only a few days of history, so the first keeps its older rows
// under its deactivated id; connection 3 brings everything again: those rows must go
// too, not only the ones of the id deactivated by that run.
TEST_F(ReconnexionTest, AThirdConnectionAlsoPurgesTheCopiesTheFirstStillHolds)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    toutMarquerExporte();
    const QMap<QString, int> avant = clesStockees();

    const Scenario::Reconnection deuxieme = reconnecter(kItem, Scenario::OldConnection::Listed, 7);
    auto p2 = nouveauProcessus();
    ASSERT_TRUE(synchroniser(*p2).succes());
    EXPECT_EQ(clesStockees(), avant);
    // The first connection's older rows have no counterpart yet: they stay, under its id.
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE account_id = '41000101'")), 0);

    const Scenario::Reconnection troisieme = reconnecter(kItem, Scenario::OldConnection::Removed);
    sim.withScenario([&](Scenario &s) { s.removeItem(deuxieme.itemId); });
    auto p3 = nouveauProcessus();
    const ResultatSynchro r3 = synchroniser(*p3);
    EXPECT_TRUE(r3.succes()) << r3.detail().toStdString();
    EXPECT_EQ(clesStockees(), avant);
    for (const auto &[ancienne, nouvelle] : troisieme.accounts) {
        Q_UNUSED(nouvelle);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE account_id = '")
                        + QString::number(ancienne) + QStringLiteral("'")),
                  0)
            << ancienne;
    }
    EXPECT_FALSE(logs(QStringLiteral("PURGE account_id=41000101 (desactive")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE user_export = 'COMPTABLE'")),
              count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")));
    EXPECT_EQ(aExporter(*p3), 0);
}

// A card that merely disappears leaves the other its pseudo-IBAN, and a card of the
// same connection with another name is a new card, not the one that left.
TEST_F(ReconnexionTest, CardRanksFollowTheCardsNotTheirOrder)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    sim.removeAccount(41000102);
    sim.addAccount(
        { { "id", 41000190 }, { "item_id", kItem }, { "name", "Carte Visa Premier" }, { "type", "card" } });
    sim.addAccount({ { "id", 41000191 },
                     { "item_id", kItem },
                     { "name", "Carte Mastercard Business J. Duval" },
                     { "type", "card" } });
    auto second = nouveauProcessus();
    ASSERT_TRUE(synchroniser(*second).succes());
    const auto rangDe = [&](const char *id) {
        return scalar(QStringLiteral("SELECT iban FROM T_CARTES_BRIDGE WHERE account_id = '")
                      + QLatin1String(id) + QStringLiteral("'"))
            .toString()
            .mid(kParent.size());
    };
    EXPECT_EQ(rangDe("41000103"), QStringLiteral("CB02"));
    // The renewed card (same name) takes over its predecessor's statements.
    EXPECT_EQ(rangDe("41000191"), QStringLiteral("CB01"));
    EXPECT_EQ(rangDe("41000190"), QStringLiteral("CB03"));
}
