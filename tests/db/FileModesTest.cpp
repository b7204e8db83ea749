// The database, its journal files and the program's folders are for the installation's
// owner and group only, also when the session's mask would let everyone read them.
#include "support/MasqueSession.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

class DataFileModesTest : public TempHomeTest
{
protected:
    MasqueSession masque;
};

TEST_F(DataFileModesTest, AFirstStartCreatesEverythingForOwnerAndGroupOnly)
{
    DataModule &data = dm();
    // A write while the connection is open: the -wal and -shm files exist now.
    data.LogOperation(QStringLiteral("TEST"), QStringLiteral("ecriture"), QStringLiteral("OK"),
                      QStringLiteral("Test"));
    for (const char *dossier : { "datas", "datas/releves", "datas/dossiers", "datas/commun" })
        EXPECT_EQ(MasqueSession::mode(home() + QString::fromLatin1(dossier)), 0770) << dossier;
    if (surPostgresql()) {
        EXPECT_FALSE(QFile::exists(data.chemin_data() + QStringLiteral("MORVANEBANK.db")));
        return;
    }
    for (const char *fichier : { "MORVANEBANK.db", "MORVANEBANK.db-wal", "MORVANEBANK.db-shm" })
        EXPECT_EQ(MasqueSession::mode(data.chemin_data() + QString::fromLatin1(fichier)), 0660) << fichier;
}

TEST_F(DataFileModesTest, AnOlderInstallationLosesOtherUsersRights)
{
    openAnother(); // created and closed, as by an earlier version
    const QString base = home() + QStringLiteral("datas/MORVANEBANK.db");
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0644), 0);
    for (const char *dossier : { "datas", "datas/releves", "datas/dossiers", "datas/commun" })
        ASSERT_EQ(::chmod(QFile::encodeName(home() + QString::fromLatin1(dossier)).constData(), 0755), 0);

    DataModule &data = dm();
    data.LogOperation(QStringLiteral("TEST"), QStringLiteral("ecriture"), QStringLiteral("OK"),
                      QStringLiteral("Test"));
    for (const char *dossier : { "datas", "datas/releves", "datas/dossiers", "datas/commun" })
        EXPECT_EQ(MasqueSession::mode(home() + QString::fromLatin1(dossier)), 0750) << dossier;
    for (const char *fichier : { "MORVANEBANK.db", "MORVANEBANK.db-wal", "MORVANEBANK.db-shm" })
        EXPECT_EQ(MasqueSession::mode(data.chemin_data() + QString::fromLatin1(fichier)) & 07, 0) << fichier;
}
