// A balance Bridge sends in a form that cannot be read is unknown, never 0.00: it records
// no reference for the balance control, does not overwrite the account's last balance,
// and the statements of the account say their balances are unknown.
#include "SynchronisationFixture.h"
#include "bridge/LectureSolde.h"
#include "db/SqlQuery.h"
#include "export/ControleSoldes.h"
#include "export/SoldesComptables.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The first account sends only a balance and kCourant sends both a balance and a booked
// accounting_balance. The first test breaks the former, the second test the latter.
const QString kQonto = QStringLiteral("41000005"); // balance only
const QString kIbanQonto = QStringLiteral("FR7616958000014712039856118");
const QString kCourant = QStringLiteral("41000001"); // balance and accounting_balance
const QString kIbanCourant = QStringLiteral("FR7610278063120002145860150");

// Runs on the "demo" scenario. Its helpers read the in-memory account list, the stored last
// balance, the number of recorded balance controls, and the unreadable-balance alerts in the log.
class SoldesIllisiblesTest : public SynchronisationTest
{
protected:
    void charger() override { sim.loadScenario(QStringLiteral("demo")); }

    // Linear search of the Bridge state's account table by ID; returns nullopt when the run did
    // not list the account.
    std::optional<CompteBridge> compte(const QString &AId)
    {
        for (const CompteBridge &c : dm().bridge().FDMemTableaccount) {
            if (c.ID == AId)
                return c;
        }
        return std::nullopt;
    }

    // Returns the QVariant untouched, so a NULL column stays distinguishable from 0.0, which the
    // tests rely on.
    QVariant dernierSolde(const QString &AIban)
    {
        return scalar(QStringLiteral("SELECT dernier_solde_bridge FROM T_COMPTES WHERE iban = '") + AIban
                      + QStringLiteral("'"));
    }

    // One row per recorded balance control, each standing for a reference balance kept for the
    // IBAN.
    int controles(const QString &AIban)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM T_CONTROLES_SOLDES WHERE iban = '") + AIban
                     + QStringLiteral("'"));
    }

    // Alerts in log_id order, so last() is the most recent one. Only ALERTE rows whose message
    // starts with "Solde illisible" are kept.
    QStringList alertesSolde()
    {
        QStringList out;
        SqlQuery q(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT message FROM T_LOG_OPERATIONS WHERE resultat = 'ALERTE' "
                                  "AND message LIKE 'Solde illisible%' ORDER BY log_id"));
        q.exec();
        while (q.next())
            out.append(q.text(0));
        return out;
    }
};

} // namespace

// The flag says whether the value arrived as a JSON number, which allows an exponent: "1.5e3" is
// read, while "1e3" as text is refused. Text accepts a point or a comma as the decimal separator,
// with single spaces, no-break or narrow no-break spaces grouping digits by three. Mixed
// separators, units, expressions, a lone sign and a trailing separator are refused. Magnitudes
// from 1e13 upward are refused in both forms, while -9999999999999.99 is still read.
TEST(LectureSoldeTest, OnlyNumbersAndPlainNumericTextsAreRead)
{
    const struct
    {
        const char *cas;
        QString texte;
        bool nombreJson;
        std::optional<double> valeur;
    } cas[] = {
        { "JSON number", QStringLiteral("12480.35"), true, 12480.35 },
        { "JSON number with exponent", QStringLiteral("1.5e3"), true, 1500.0 },
        { "JSON negative", QStringLiteral("-412.18"), true, -412.18 },
        { "decimal point", QStringLiteral("-1234.56"), false, -1234.56 },
        { "decimal comma", QStringLiteral("1234,56"), false, 1234.56 },
        { "plus sign", QStringLiteral("+10"), false, 10.0 },
        { "spaces around", QStringLiteral("  42,5 "), false, 42.5 },
        { "thousands by space", QStringLiteral("2 300,00"), false, 2300.0 },
        { "thousands by no-break space", QStringLiteral("1\u00A0234\u00A0567.89"), false, 1234567.89 },
        { "thousands by narrow no-break space", QStringLiteral("-2\u202F300,5"), false, -2300.5 },
        { "group not of three", QStringLiteral("2 30,00"), false, std::nullopt },
        { "two spaces", QStringLiteral("2  300"), false, std::nullopt },
        { "dot thousands and comma", QStringLiteral("1.234,56"), false, std::nullopt },
        { "comma thousands and dot", QStringLiteral("2,300.00"), false, std::nullopt },
        { "letters", QStringLiteral("abc"), false, std::nullopt },
        { "unit after", QStringLiteral("12 EUR"), false, std::nullopt },
        { "expression", QStringLiteral("(1+2)"), false, std::nullopt },
        { "exponent in a text", QStringLiteral("1e3"), false, std::nullopt },
        { "sign alone", QStringLiteral("-"), false, std::nullopt },
        { "decimal separator alone", QStringLiteral("12,"), false, std::nullopt },
        { "JSON number just below the limit", QStringLiteral("-9999999999999.99"), true, -9999999999999.99 },
        { "JSON number at the limit", QStringLiteral("1e13"), true, std::nullopt },
        { "JSON number beyond the limit", QStringLiteral("-1e308"), true, std::nullopt },
        { "JSON number no double holds", QStringLiteral("1e400"), true, std::nullopt },
        { "text at the limit", QStringLiteral("10 000 000 000 000,00"), false, std::nullopt },
        { "empty", QString(), false, std::nullopt },
    };
    // The presence check is an ASSERT, so the value is only dereferenced when both sides hold one.
    for (const auto &c : cas) {
        const std::optional<double> lu = LectureSolde::lire(c.texte, c.nombreJson);
        ASSERT_EQ(lu.has_value(), c.valeur.has_value()) << c.cas;
        if (lu) {
            EXPECT_DOUBLE_EQ(*lu, *c.valeur) << c.cas;
        }
    }
}

TEST_F(SoldesIllisiblesTest, AnUnreadableBalanceRecordsNoReferenceAndNoZero)
{
    const struct
    {
        const char *cas;
        std::string texte;
        std::optional<double> solde; // the reference recorded, none when unknown
    } cas[] = {
        { "letters", "abc", std::nullopt },
        { "French grouping", "2 300,00", 2300.0 },
        { "dot thousands", "1.234,56", std::nullopt },
        { "unit", "2300 EUR", std::nullopt },
        { "plain text", "-2300.5", -2300.5 },
    };
    // Each case starts from empty control and account tables. EnsureTable runs first so the DELETE
    // has a table to act on, then only this account's balance text is changed.
    for (const auto &c : cas) {
        ControleSoldes::EnsureTable(dm().UnConnection_dossier());
        exec(QStringLiteral("DELETE FROM T_CONTROLES_SOLDES"));
        exec(QStringLiteral("DELETE FROM T_COMPTES"));
        sim.updateAccount(kQonto.toLongLong(), { { "balance", c.texte } });
        const ResultatSynchro r = synchroniser(dm());
        EXPECT_TRUE(r.complet()) << c.cas;
        const std::optional<CompteBridge> qonto = compte(kQonto);
        ASSERT_TRUE(qonto) << c.cas;
        // SoldeIllisible must be the exact negation of having a value, so a readable zero is never
        // flagged and an unreadable text never turns into 0.
        EXPECT_EQ(qonto->Solde, c.solde) << c.cas;
        EXPECT_EQ(qonto->SoldeIllisible, !c.solde.has_value()) << c.cas;
        // A readable balance records exactly one control reference; an unreadable one records none
        // and leaves dernier_solde_bridge NULL.
        EXPECT_EQ(controles(kIbanQonto), c.solde ? 1 : 0) << c.cas;
        const QVariant stocke = dernierSolde(kIbanQonto);
        EXPECT_EQ(stocke.isNull(), !c.solde.has_value()) << c.cas;
        if (c.solde) {
            EXPECT_DOUBLE_EQ(stocke.toDouble(), *c.solde) << c.cas;
        } else {
            // The alert names the account as "ID=" plus its id and quotes the raw text in double
            // quotes, so the case's text is wrapped the same way to match.
            EXPECT_TRUE(alertesSolde().last().contains(QStringLiteral("ID=") + kQonto)
                        && alertesSolde().last().contains(QString::fromStdString("\"" + c.texte + "\"")))
                << c.cas << " " << alertesSolde().join(QLatin1Char('\n')).toStdString();
        }
        // The checking account is untouched by the change and must still get its single control in
        // every case.
        EXPECT_EQ(controles(kIbanCourant), 1) << c.cas << ": other accounts keep their control";
    }
}

TEST_F(SoldesIllisiblesTest, AnUnreadableBookedBalanceLeavesTheLastOneAndMakesLaterStatementsUnknown)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    ASSERT_EQ(controles(kIbanCourant), 1);
    // The balance stored by the first run; it must still be there after the booked balance becomes
    // unreadable.
    const double avant = dernierSolde(kIbanCourant).toDouble();

    // The next day the booked balance comes unreadable while the instant one is fine.
    clock.advanceSecs(24 * 3600);
    // The simulator's today follows the advanced clock, so the next run is on a new day.
    sim.setToday(clock.now().date());
    // Only the booked balance is broken while the instant one stays readable. The control must not
    // fall back to the instant balance, hence no gap, still one control, and the old stored
    // balance.
    sim.updateAccount(kCourant.toLongLong(), { { "accounting_balance", "n/a" } });
    auto suivant = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*suivant);
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    EXPECT_TRUE(r.ecartsSoldes.isEmpty()) << "no control against the instant balance instead";
    EXPECT_EQ(controles(kIbanCourant), 1);
    EXPECT_DOUBLE_EQ(dernierSolde(kIbanCourant).toDouble(), avant);
    // The log message is matched in full, so any rewording of it breaks this count.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LOG_OPERATIONS WHERE operation = 'CONTROLE_SOLDE' "
                                   "AND message = 'Controle de solde IBAN ")
                    + kIbanCourant
                    + QStringLiteral(" impossible : solde Bridge illisible, aucune reference enregistree'")),
              1);

    const QDate aujourdhui = clock.now().date();
    // Asks for statement balances over the 30 days up to today. Because the last known booked
    // balance is older than today, the balances are reported unknown, with a reason starting with
    // the day they were last known.
    const SoldesReleve releve = SoldesComptables::PourReleve(suivant->UnConnection_dossier(), kIbanCourant,
                                                             aujourdhui.addDays(-30), aujourdhui, 0.0);
    EXPECT_FALSE(releve.connus);
    EXPECT_TRUE(releve.raison.startsWith(QStringLiteral("solde bancaire connu jusqu'au ")))
        << releve.raison.toStdString();
}
