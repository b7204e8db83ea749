#include "db/ConnexionBase.h"
#include "db/DbError.h"

#include <gtest/gtest.h>

// The database setting: what selects PostgreSQL, what the driver gets, what the user
// sees; a password is refused wherever it is written.
TEST(ConnexionBase, SettingsSelectTheEngineAndNeverShowAPassword)
{
    struct Case
    {
        const char *reglage;
        Moteur moteur;
        const char *description;
        const char *options; // a part of what libpq gets
    };
    for (const Case c : {
             Case{ "", Moteur::Sqlite, "SQLite", "" },
             Case{ "   ", Moteur::Sqlite, "SQLite", "" },
             Case{ "cabinet", Moteur::Postgresql, "PostgreSQL (service cabinet)", "service='cabinet'" },
             Case{ "postgresql:///tresoline?service=cabinet", Moteur::Postgresql,
                   "PostgreSQL (service cabinet, tresoline)", "dbname='tresoline'" },
             Case{ "postgresql://compta@srv-compta:5433/livres", Moteur::Postgresql,
                   "PostgreSQL (livres sur srv-compta)", "port='5433'" },
             Case{ "host=/run/postgresql dbname=livres user=o'brien", Moteur::Postgresql,
                   "PostgreSQL (livres)", "user='o\\'brien'" },
             Case{ "host=srv application_name=poste3", Moteur::Postgresql, "PostgreSQL (sur srv)",
                   "application_name='poste3'" },
         }) {
        const ConnexionBase connexion = ConnexionBase::depuisReglage(QString::fromUtf8(c.reglage));
        EXPECT_EQ(connexion.moteur(), c.moteur) << c.reglage;
        EXPECT_EQ(connexion.description(), QString::fromUtf8(c.description)) << c.reglage;
        EXPECT_TRUE(connexion.optionsLibpq().contains(QString::fromUtf8(c.options)))
            << c.reglage << " -> " << connexion.optionsLibpq().toStdString();
        if (c.moteur == Moteur::Postgresql) {
            EXPECT_EQ(connexion.optionsLibpq().count(QStringLiteral("application_name=")), 1) << c.reglage;
        }
    }
}

TEST(ConnexionBase, APasswordOrAnUnreadableSettingIsRefusedInFrench)
{
    for (const char *reglage :
         { "host=srv dbname=livres password=secret", "postgresql://compta:secret@srv/livres",
           "postgresql:///livres?password=x", "host=srv dbname='livres", "dbname=a;b" }) {
        try {
            ConnexionBase::depuisReglage(QString::fromUtf8(reglage));
            ADD_FAILURE() << reglage;
        } catch (const DbError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Base PostgreSQL : ")))
                << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret"))) << reglage;
        }
    }
}
