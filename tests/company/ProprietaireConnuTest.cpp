// A known owner keeps what the register holds when a connection link names him again.
#include "company/BridgeProprietaires.h"

#include "company/QStringPrinter.h"
#include "db/SqlQuery.h"
#include "support/TempHome.h"

using namespace Qt::StringLiterals;

// Each test starts with one owner saved through SauverCourant; the id it was given is kept in
// stocke for comparison.
class ProprietaireConnuTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        clockOverride = &clock;
        QString message;
        ASSERT_TRUE(BridgeProprietaires::SauverCourant(
            dm(),
            { 0, u"Menuiserie Duval"_s, u"contact@duval.fr"_s, u"02 99 11 22 33"_s, u"client depuis 2019"_s },
            stocke, message))
            << message.toStdString();
    }
    // Reads the single owner row as name|email|telephone|observation, with NULL shown as empty, to
    // compare with a whole expected string.
    QString ligne()
    {
        return SqlQuery::scalar(dm().UnConnection_dossier(),
                                u"SELECT nom || '|' || email || '|' || COALESCE(telephone, '') || '|' || "
                                u"COALESCE(observation, '') "
                                "FROM T_PROPRIETAIRES_COMPTES"_s)
            .toString();
    }

    ManualClock clock;
    Proprietaire stocke;
};

// Lookup ignores case and surrounding spaces. On a miss, including a blank address, the output is
// reset to id 0 and an empty name.
TEST_F(ProprietaireConnuTest, TheOwnerOfAnAddressIsFoundWithEveryStoredField)
{
    for (const QString &email : { u"contact@duval.fr"_s, u" CONTACT@Duval.FR "_s }) {
        Proprietaire trouve;
        ASSERT_TRUE(BridgeProprietaires::ProprietaireDeLAdresse(dm(), email, trouve)) << email.toStdString();
        EXPECT_EQ(trouve.ProprietaireId, stocke.ProprietaireId);
        EXPECT_EQ(trouve.Nom, u"Menuiserie Duval"_s);
        EXPECT_EQ(trouve.Telephone, u"02 99 11 22 33"_s);
        EXPECT_EQ(trouve.Observation, u"client depuis 2019"_s);
    }
    Proprietaire aucun{ 7, u"x"_s, u"y"_s, u"z"_s, u"w"_s };
    for (const QString &email : { u"autre@duval.fr"_s, u"  "_s }) {
        EXPECT_FALSE(BridgeProprietaires::ProprietaireDeLAdresse(dm(), email, aucun)) << email.toStdString();
        EXPECT_EQ(aucun.ProprietaireId, 0);
        EXPECT_TRUE(aucun.Nom.isEmpty());
    }
}

// A new entry (id 0) whose address matches the stored owner updates that owner instead of adding
// one. Blank phone or note fields keep the stored values, and typed ones replace them. When the
// owner's own id is given, blanks clear the fields.
TEST_F(ProprietaireConnuTest, ANewEntryOnAKnownAddressBlanksNothingStored)
{
    const struct
    {
        const char *cas;
        Proprietaire saisie;
        const char *attendu;
    } cases[] = {
        // The account's values as a link request proposes them: name and address only.
        { "proposed from the account",
          { 0, u"SARL Duval"_s, u"Contact@duval.fr"_s, {}, {} },
          "SARL Duval|Contact@duval.fr|02 99 11 22 33|client depuis 2019" },
        { "blanks only",
          { 0, u"SARL Duval"_s, u"contact@duval.fr"_s, u"  "_s, u" "_s },
          "SARL Duval|contact@duval.fr|02 99 11 22 33|client depuis 2019" },
        { "typed values replace",
          { 0, u"SARL Duval"_s, u"contact@duval.fr"_s, u"06 00 00 00 00"_s, u"nouveau"_s },
          "SARL Duval|contact@duval.fr|06 00 00 00 00|nouveau" },
        // The owner being edited shows its stored values: emptying one is the user's choice.
        { "edited owner",
          { -1, u"SARL Duval"_s, u"contact@duval.fr"_s, {}, {} },
          "SARL Duval|contact@duval.fr||" },
    };
    // The row is reset before each case so no case depends on an earlier one.
    for (const auto &c : cases) {
        SqlQuery(dm().UnConnection_dossier(),
                 u"UPDATE T_PROPRIETAIRES_COMPTES SET nom = 'Menuiserie Duval', email = 'contact@duval.fr', "
                 "telephone = '02 99 11 22 33', observation = 'client depuis 2019'"_s)
            .exec();
        Proprietaire saisie = c.saisie;
        // -1 marks the edit case; the real id is only known after SetUp.
        if (saisie.ProprietaireId < 0)
            saisie.ProprietaireId = stocke.ProprietaireId;
        Proprietaire choisi;
        QString message;
        ASSERT_TRUE(BridgeProprietaires::SauverCourant(dm(), saisie, choisi, message)) << c.cas;
        EXPECT_EQ(choisi.ProprietaireId, stocke.ProprietaireId) << c.cas;
        EXPECT_EQ(ligne(), QString::fromUtf8(c.attendu)) << c.cas;
        EXPECT_EQ(choisi.Nom + u'|' + choisi.Email + u'|' + choisi.Telephone + u'|' + choisi.Observation,
                  QString::fromUtf8(c.attendu))
            << c.cas;
    }
    // All four saves updated the one existing row.
    EXPECT_EQ(SqlQuery::scalar(dm().UnConnection_dossier(), u"SELECT COUNT(*) FROM T_PROPRIETAIRES_COMPTES"_s)
                  .toInt(),
              1);
}
