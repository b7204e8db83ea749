/*
 * Base fixture for end-to-end runs against the Bridge simulator. SetUp loads the scenario chosen
 * by the overridable charger, configures the simulator, stores its external user id on the company
 * and binds the session to it. synchroniser advances the clock an hour, obtains a token and runs a
 * full synchronisation capped at 10000 rows. The other helpers add, list and timestamp simulator
 * transactions relative to the manual clock, and read back the stored last-sync status.
 */
#pragma once

#include "SyncFixture.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "support/BridgeSimFixture.h"
#include "sync/SyncState.h"
#include "sync/Synchronisation.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

// The shared IBAN and the two account ids of the default "two-channels" scenario.
inline const QString kIban = QStringLiteral("FR7618206002106501234567859");
inline const QString kAncien = QStringLiteral("41000401");
inline const QString kNouveau = QStringLiteral("41000402");

// A temporary home whose company is the simulator's Bridge user, on a manual clock
// whose day is the scenario's "today".
class SynchronisationTest : public SyncFixture
{
protected:
    // Calls TempHomeTest::SetUp directly rather than SyncFixture::SetUp, so the INCREMENTAL
    // persistence switch made there is not applied. The simulator's today is set before the
    // scenario is loaded.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        clockOverride = &clock;
        sim.setToday(clock.now().date());
        charger();
        sim.configure(config());
        exec(QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET bridge_external_user_id = '")
             + sim.externalUserId() + QStringLiteral("'"));
        dm().session().lierUtilisateurBridge(sim.externalUserId());
    }

    // Subclasses override this to load another scenario; it runs between setToday and configure.
    virtual void charger() { sim.loadScenario(QStringLiteral("two-channels")); }

    ResultatSynchro synchroniser(DataModule &ADm)
    {
        // The hour's advance gives each run its own clock time, which tests compare with the
        // stored last-sync date and the deletion dates.
        clock.advanceSecs(3600);
        const QString token
            = BridgeTransport(ADm).ObtenirTokenBridge(ADm.bridge().bridge_token, ADm.utilisateur_token_soc());
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void; an empty token still goes on to the run.
        EXPECT_FALSE(token.isEmpty());
        // 10000 is the row cap; the volume tests call synchroniser_tout directly with smaller caps
        // to cut walks short.
        return Synchronisation(ADm).synchroniser_tout(token, 10000);
    }

    // The process that runs next: a data module of its own on the same folder.
    std::unique_ptr<DataModule> nouveauProcessus() { return openAnother(&clock); }

    // Reads, inside withScenario, the stored JSON of every transaction the simulator holds for one
    // account of the company's Bridge user.
    std::vector<nlohmann::json> transactionsDe(const QString &AAccountId)
    {
        const std::string user = utilisateur().toStdString();
        return sim.withScenario([&](bridgesim::Scenario &s) {
            bridgesim::Scenario::TransactionFilter filtre;
            filtre.accountId = AAccountId.toLongLong();
            std::vector<nlohmann::json> out;
            for (const bridgesim::StoredTransaction *t : s.transactionsOf(user, filtre))
                out.push_back(t->value);
            return out;
        });
    }

    QString utilisateur() { return dm().utilisateur_token_soc(); }
    // ISO day offset from the clock's date, e.g. -10 gives the day ten days before today.
    QString jour(int ADecalage) { return clock.now().date().addDays(ADecalage).toString(Qt::ISODate); }
    // Noon UTC of that day, in the millisecond form used for updated_at.
    QString horodatage(int ADecalage) { return jour(ADecalage) + QStringLiteral("T12:00:00.000Z"); }

    void ajouterTransaction(const QString &AAccountId, const QString &ADate, double AMontant,
                            const QString &ALibelle, const QString &AUpdatedAt)
    {
        sim.addTransaction({ { "account_id", AAccountId.toLongLong() },
                             { "date", ADate.toStdString() },
                             { "amount", AMontant },
                             { "clean_description", ALibelle.toStdString() },
                             { "updated_at", AUpdatedAt.toStdString() } });
    }

    // Joins the count and the date with a space, so one comparison checks both. In SQLite a NULL
    // in either column makes the whole concatenation NULL, which toString turns into an empty
    // string.
    QString statutStocke()
    {
        return scalar(
                   QStringLiteral(
                       "SELECT derniere_sync_nb || ' ' || derniere_sync_date FROM T_IDENTIFICATION_SOCIETE"))
            .toString();
    }

    BridgeSimFixture sim;
};
