// The installation's lock taken through the data module, as every caller takes it: the
// file in datas/ on SQLite, the database's advisory lock on PostgreSQL. Two data modules
// on one installation stand for two workstations (two connections).
#include "app/GlobalLock.h"
#include "db/ConnexionBase.h"
#include "db/SqlQuery.h"
#include "support/TempHome.h"

#include <QFile>
#include <QThread>

class VerrouInstallationTest : public TempHomeTest
{
};

TEST_F(VerrouInstallationTest, OneHolderAtATimeAcrossWorkstationsAndTheBusyKindIsKnown)
{
    auto poste2 = openAnother();
    struct Case
    {
        const char *detenteur;
        const char *demandeur;
    };
    for (const Case c : { Case{ "export", "synchro" }, Case{ "synchro", "export" } }) {
        GlobalLock premier(dm());
        ASSERT_EQ(premier.tenter(QString::fromLatin1(c.detenteur)), GlobalLock::Resultat::Acquis)
            << c.detenteur;
        GlobalLock second(*poste2);
        EXPECT_EQ(second.tenter(QString::fromLatin1(c.demandeur)), GlobalLock::Resultat::Occupe);
        EXPECT_EQ(second.typeDetenteur(), QString::fromLatin1(c.detenteur));
        EXPECT_FALSE(second.possede());
        premier.liberer();
        EXPECT_EQ(second.tenter(QString::fromLatin1(c.demandeur)), GlobalLock::Resultat::Acquis);
    } // the second is released by its destructor
    GlobalLock encore(dm());
    EXPECT_EQ(encore.tenter(QStringLiteral("synchro")), GlobalLock::Resultat::Acquis);
}

// A workstation that crashed or lost the network: its lock goes with its session (on
// SQLite with its process), and the next holder learns that it was abandoned.
TEST_F(VerrouInstallationTest, AHolderWhoseSessionEndedLeavesTheLockToTheNextAsAbandoned)
{
    auto poste2 = openAnother();
    GlobalLock mort(*poste2);
    ASSERT_EQ(mort.tenter(QStringLiteral("synchro")), GlobalLock::Resultat::Acquis);
    if (surPostgresql()) {
        EXPECT_EQ(
            SqlQuery::scalar(dm().UnConnection_dossier(),
                             QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_locks "
                                            "WHERE locktype = 'advisory' AND granted AND classid = %1 "
                                            "AND objid = %2 AND database = (SELECT oid FROM pg_database "
                                            "WHERE datname = current_database())")
                                 .arg(ConnexionBase::kCleVerrous)
                                 .arg(ConnexionBase::kVerrouInstallation))
                .toInt(),
            1);
    } else {
        // The file lock of a process that died: the note without the flock.
        mort.liberer();
        QFile note(GlobalLock::cheminPour(dm().chemin_data()));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("4242 synchro\n");
    }
    GlobalLock suivant(dm());
    // The server ends the session a moment after the request: the lock is free once it has.
    GlobalLock::Resultat resultat = suivant.tenter(QStringLiteral("synchro"));
    for (int essai = 0; essai < 200 && resultat == GlobalLock::Resultat::Occupe; ++essai) {
        QThread::msleep(10);
        resultat = suivant.tenter(QStringLiteral("synchro"));
    }
    EXPECT_EQ(resultat, GlobalLock::Resultat::AcquisApresAbandon);
    suivant.liberer();
    EXPECT_EQ(suivant.tenter(QStringLiteral("export")), GlobalLock::Resultat::Acquis);
}
