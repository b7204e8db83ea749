// Naming an account's client from the main window: stored with its stamp and logged, and
// an account removed meanwhile is said, never reported as named.
#include "company/ClientCompte.h"

#include "company/QStringPrinter.h"
#include "db/SqlQuery.h"
#include "support/SessionSous.h"
#include "support/TempHome.h"

using namespace Qt::StringLiterals;

// Fixture on TempHomeTest; db() is the folder connection of its data module, used both to set up
// rows and to check them.
class ClientCompteTest : public TempHomeTest
{
protected:
    const QSqlDatabase &db() { return dm().UnConnection_dossier(); }
    // Joins the message, result and source of the latest COMPTES log row with '|', so one
    // comparison checks all three.
    QString dernierLog()
    {
        return SqlQuery::scalar(db(),
                                u"SELECT message || '|' || resultat || '|' || source FROM T_LOG_OPERATIONS "
                                "WHERE operation = 'COMPTES' ORDER BY log_id DESC LIMIT 1"_s)
            .toString();
    }
};

TEST_F(ClientCompteTest, TheNameIsStoredForAnExistingAccountOnly)
{
    // Opening the session under MARIE is what puts MARIE into user_modification.
    ouvrirSessionSous(dm(), u"MARIE"_s);
    SqlQuery::run(
        db(), u"INSERT INTO T_COMPTES (iban, nom_banque) VALUES ('FR7630004028370001078891215', 'BNP')"_s);
    // The id of the account just inserted; it is reused after the delete to name a missing
    // account.
    const QVariant id = SqlQuery::scalar(db(), u"SELECT MAX(compte_id) FROM T_COMPTES"_s);
    QString erreur;
    ASSERT_TRUE(ClientCompte::Renseigner(dm(), id, u"SARL Duval"_s, u"Form2"_s, erreur))
        << erreur.toStdString();
    EXPECT_EQ(
        SqlQuery::scalar(db(), u"SELECT client_raison_sociale || '|' || user_modification FROM T_COMPTES"_s)
            .toString(),
        u"SARL Duval|MARIE"_s);
    EXPECT_EQ(dernierLog(),
              u"Nom société/client renseigné pour compte_id="_s + id.toString()
                  + u" : SARL Duval|OK|Form2"_s);

    // With the row gone the same id matches nothing, so Renseigner returns false and logs ECHEC
    // with its error text as message.
    SqlQuery::run(db(), u"DELETE FROM T_COMPTES"_s);
    EXPECT_FALSE(ClientCompte::Renseigner(dm(), id, u"Autre"_s, u"Form2"_s, erreur));
    EXPECT_TRUE(erreur.startsWith(u"Compte introuvable (compte_id="_s)) << erreur.toStdString();
    EXPECT_EQ(dernierLog(), erreur + u"|ECHEC|Form2"_s);
}
