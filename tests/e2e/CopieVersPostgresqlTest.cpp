// An installation that outgrows one workstation moves its SQLite database to the office's
// PostgreSQL server with tresoline-init, then goes on there: every row copied and checked,
// the SQLite file left as it was, a copy that fails leaving nothing behind.
#include "support/BaseTestPostgresql.h"
#include "support/InstallationE2E.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

// BNP account that receives the operation added after the move, to show that synchronisation goes
// on against PostgreSQL.
const std::int64_t kCourantBnp = 41000003;

// The source installation stays on SQLite even in the PostgreSQL run of the suite.
std::unique_ptr<InstallationE2E> installationSqlite()
{
    // The variable is cleared only while the installation is built, so it chooses SQLite; it is
    // restored afterwards for the rest of the test.
    const QByteArray serveur = qgetenv("TRESOLINE_TEST_POSTGRESQL");
    qunsetenv("TRESOLINE_TEST_POSTGRESQL");
    auto inst = std::make_unique<InstallationE2E>(QStringLiteral("demo"));
    qputenv("TRESOLINE_TEST_POSTGRESQL", serveur);
    return inst;
}

// A missing file reads as an empty one.
QByteArray empreinte(const QString &AFichier)
{
    // Returns the SHA-256 as hex text, so that two fingerprints can be compared as byte arrays.
    QFile f(AFichier);
    return QCryptographicHash::hash(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(),
                                    QCryptographicHash::Sha256)
        .toHex();
}

// The SQLite file and its journal's content (a reader may leave an empty journal where
// there was none).
QByteArray empreinteBase(const InstallationE2E &AInst)
{
    // The '/' keeps the two hashes apart; an equal pair before and after shows that no step wrote
    // to the SQLite file or its -wal journal.
    return empreinte(AInst.dbFile()) + '/' + empreinte(AInst.dbFile() + QStringLiteral("-wal"));
}

InstallationE2E::Run copier(const InstallationE2E &AInst, const QString &AConnexion)
{
    QProcess p;
    p.start(InstallationE2E::binary("tresoline-init"),
            { QStringLiteral("--home"), AInst.home(), QStringLiteral("--vers-postgresql"), AConnexion });
    InstallationE2E::Run r;
    // The tool gets up to 180 s to finish; if it runs longer it is killed, the process no longer
    // ends normally, and the exit code becomes -999.
    if (!p.waitForFinished(180000))
        p.kill();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -999;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A connection of the test to the PostgreSQL copy.
class LecturePostgresql final
{
public:
    explicit LecturePostgresql(const QString &AReglage)
    {
        // Each reader registers its connection under its own name, so the two readers in the first
        // test do not clash. m_nom is declared before m_db, so it is set before this body runs.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_nom);
        m_db.setConnectOptions(AReglage);
        m_db.open();
    }
    // The handle is released before removeDatabase, because Qt warns when a connection is removed
    // while a QSqlDatabase still refers to it.
    ~LecturePostgresql()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_nom);
    }
    LecturePostgresql(const LecturePostgresql &) = delete;
    LecturePostgresql &operator=(const LecturePostgresql &) = delete;

    bool ouverte() const { return m_db.isOpen(); }
    QVariant scalar(const QString &ASql)
    {
        QSqlQuery q(m_db);
        // A failed query or an empty result gives an invalid QVariant, which then converts to 0.
        return q.exec(ASql) && q.next() ? q.value(0) : QVariant();
    }

private:
    const QString m_nom = QStringLiteral("copie_") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase m_db;
};

} // namespace

TEST(CopieVersPostgresqlTest,
     AnInstallationMovesWholeToPostgresqlAndGoesOnThereWhileItsSqliteFileStaysAsItWas)
{
    const std::unique_ptr<InstallationE2E> inst = installationSqlite();
    QString erreur;
    ASSERT_TRUE(inst->preparer(erreur)) << erreur.toStdString();
    const InstallationE2E::Run s = inst->synchro();
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    const int lignes = inst->count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES"));
    ASSERT_GT(lignes, 0);
    // The fingerprint is taken after the synchronisation, so the later comparison checks only the
    // copy and the runs that follow it.
    const QByteArray avant = empreinteBase(*inst);

    BaseTestPostgresql cible;
    ASSERT_TRUE(cible.active()) << cible.erreur().toStdString();
    const InstallationE2E::Run c = copier(*inst, cible.reglage());
    ASSERT_EQ(c.exitCode, 0) << c.out.toStdString() << c.err.toStdString();
    EXPECT_TRUE(c.out.contains(QStringLiteral("Installation copiee vers PostgreSQL"))) << c.out.toStdString();
    EXPECT_EQ(empreinteBase(*inst), avant);

    {
        LecturePostgresql pg(cible.reglage());
        ASSERT_TRUE(pg.ouverte());
        // Row counts must match table by table between the SQLite source and the PostgreSQL copy.
        for (const char *table : { "T_ECRITURES", "T_COMPTES", "T_AUDIT_ECRITURES", "T_HISTORIQUE_IMPORTS",
                                   "T_USERS", "T_IDENTIFICATION_SOCIETE" }) {
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table);
            EXPECT_EQ(pg.scalar(sql).toLongLong(), inst->scalar(sql).toLongLong()) << table;
        }
        // The copy's own line follows the installation's log.
        EXPECT_EQ(pg.scalar(QStringLiteral("SELECT COUNT(*) FROM T_LOG_OPERATIONS")).toLongLong(),
                  inst->scalar(QStringLiteral("SELECT COUNT(*) FROM T_LOG_OPERATIONS")).toLongLong() + 1);
        // Sums are compared in whole cents: a total of -1234.567 gives -123456.7, which rounds to
        // -123457 on both sides, so small floating-point differences between the engines do not
        // matter.
        EXPECT_EQ(
            pg.scalar(QStringLiteral("SELECT ROUND(SUM(amount)::numeric * 100) FROM T_ECRITURES"))
                .toLongLong(),
            inst->scalar(QStringLiteral("SELECT ROUND(SUM(amount) * 100) FROM T_ECRITURES")).toLongLong());
    }

    // A second copy into the same database is refused.
    const InstallationE2E::Run encore = copier(*inst, cible.reglage());
    // Exit code 2 together with this message means the target already holds data.
    EXPECT_EQ(encore.exitCode, 2);
    EXPECT_TRUE(encore.err.contains(QStringLiteral("contient deja des donnees"))) << encore.err.toStdString();

    // The installation goes on on PostgreSQL: a new line takes the next id, none is stored twice.
    const QString hier = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    // The update time is a year ahead at 23:00 UTC, so it comes after every earlier run and the
    // operation is picked up.
    const QString maj
        = QDate::currentDate().addYears(1).toString(Qt::ISODate) + QStringLiteral("T23:00:00.000Z");
    inst->sim().addTransaction({ { "account_id", kCourantBnp },
                                 { "date", hier.toStdString() },
                                 { "amount", -42.1 },
                                 { "clean_description", "Apres la copie" },
                                 { "updated_at", maj.toStdString() } });
    // TRESOLINE_BASE in the environment points this run at the PostgreSQL copy instead of the
    // SQLite file.
    const InstallationE2E::Run suite = inst->synchro({ QStringLiteral("TRESOLINE_BASE=") + cible.reglage() });
    ASSERT_EQ(suite.exitCode, 0) << suite.err.toStdString();
    LecturePostgresql pg(cible.reglage());
    // One more row, and as many distinct id_bridge values as rows, so no copied row is stored a
    // second time.
    EXPECT_EQ(pg.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")).toInt(), lignes + 1);
    EXPECT_EQ(pg.scalar(QStringLiteral("SELECT COUNT(DISTINCT id_bridge) FROM T_ECRITURES")).toInt(),
              lignes + 1);
    // The new row holds the highest ecriture_id, which shows that ids continue after the copied
    // ones.
    EXPECT_EQ(pg.scalar(QStringLiteral("SELECT description FROM T_ECRITURES WHERE ecriture_id = "
                                       "(SELECT MAX(ecriture_id) FROM T_ECRITURES)"))
                  .toString(),
              QStringLiteral("Apres la copie"));
    // The SQLite file is still at the old count and fingerprint, so every later write went to
    // PostgreSQL.
    EXPECT_EQ(inst->count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), lignes);
    EXPECT_EQ(empreinteBase(*inst), avant);
}

TEST(CopieVersPostgresqlTest, ACopyThatCannotBeMadeLeavesNothingInPostgresqlAndSaysWhere)
{
    const std::unique_ptr<InstallationE2E> inst = installationSqlite();
    QString erreur;
    ASSERT_TRUE(inst->preparer(erreur)) << erreur.toStdString();
    // A first synchronisation fills T_ECRITURES, so there is a row to damage.
    ASSERT_EQ(inst->synchro().exitCode, 0);
    // SQLite keeps a text in a column of amounts; PostgreSQL refuses it.
    inst->sql(QStringLiteral("UPDATE T_ECRITURES SET amount = 'douze' WHERE ecriture_id = "
                             "(SELECT MAX(ecriture_id) FROM T_ECRITURES)"));
    // The fingerprint is taken after the damage, so the comparison covers only the failed copy.
    const QByteArray avant = empreinteBase(*inst);

    BaseTestPostgresql cible;
    ASSERT_TRUE(cible.active()) << cible.erreur().toStdString();
    const InstallationE2E::Run c = copier(*inst, cible.reglage());
    // A failed copy ends with the same code 2; the message names the table at fault and says that
    // nothing was copied.
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_TRUE(c.err.contains(QStringLiteral("table T_ECRITURES"))) << c.err.toStdString();
    EXPECT_TRUE(c.err.contains(QStringLiteral("rien n'a ete copie"))) << c.err.toStdString();
    LecturePostgresql pg(cible.reglage());
    // The tables that hold no bad value are empty too, so the copy is all or nothing.
    for (const char *table : { "T_ECRITURES", "T_COMPTES", "T_AUDIT_ECRITURES" })
        EXPECT_EQ(pg.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt(), 0)
            << table;
    EXPECT_EQ(empreinteBase(*inst), avant);
}
