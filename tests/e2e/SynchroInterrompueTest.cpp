// Synchronisations killed at random moments, and at the moment their first change reaches
// the file: a run leaves all its lines stored, with their import rows, audit rows, the
// accounts' incremental points and the last-sync status, or none of them; the next run
// takes the lock over and stores every line of the bank exactly once.
#include "app/GlobalLock.h"
#include "bridge-sim/Scenario.h"
#include "support/BaseTestPostgresql.h"
#include "support/InstallationE2E.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kComptes = 8;
constexpr int kLignesParCompte = 2000;
// Length of each kill loop, in measured runs: more kills on a fast build, never fewer than
// the minimum on a slow one (sanitizers).
constexpr int kBudgetPremieres = 80;
constexpr int kBudgetSuivantes = 30;

const QString kRecupere = QStringLiteral("Verrou global recupere apres l'arret anormal d'une autre instance");
const QString kIgnoree
    = QStringLiteral("Synchronisation ignoree : une autre instance Tresoline synchronise deja");

// What the runs stored, read back in one query.
struct Etat
{
    int ecritures = 0;
    int idsDistincts = 0;
    int importees = 0; // nb_ecritures_inserees of the import rows
    int imports = 0;
    int audits = 0;
    int idsAudites = 0;
    int comptesAvecPoint = 0;
    int pointsFaux = 0; // accounts whose point is not the latest updated_at of their lines
    int statutNb = 0;
    bool statutDate = false;
    int retirees = 0;

    bool operator==(const Etat &) const = default;
};

void PrintTo(const Etat &e, std::ostream *os)
{
    *os << "{ecritures " << e.ecritures << ", ids " << e.idsDistincts << ", importees " << e.importees
        << ", imports " << e.imports << ", audits " << e.audits << ", ids audites " << e.idsAudites
        << ", comptes avec point " << e.comptesAvecPoint << ", points faux " << e.pointsFaux << ", statut "
        << e.statutNb << (e.statutDate ? " date" : " sans date") << ", retirees " << e.retirees << "}";
}

Etat lire(const InstallationE2E &AInst)
{
    const QList<QVariantList> lignes = AInst.lignes(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM T_ECRITURES), (SELECT COUNT(DISTINCT id_bridge) FROM T_ECRITURES), "
        "(SELECT COALESCE(SUM(nb_ecritures_inserees), 0) FROM T_HISTORIQUE_IMPORTS), "
        "(SELECT COUNT(*) FROM T_HISTORIQUE_IMPORTS), (SELECT COUNT(*) FROM T_AUDIT_ECRITURES), "
        "(SELECT COUNT(DISTINCT id_bridge) FROM T_AUDIT_ECRITURES), "
        "(SELECT COUNT(*) FROM T_COMPTES WHERE dernier_updated_at IS NOT NULL), "
        "(SELECT COUNT(*) FROM T_COMPTES c WHERE c.dernier_updated_at IS DISTINCT FROM "
        "  (SELECT MAX(e.updated_at) FROM T_ECRITURES e WHERE e.iban = c.iban AND COALESCE(e.deleted, 0) = "
        "0)), "
        "(SELECT COALESCE(MAX(derniere_sync_nb), 0) FROM T_IDENTIFICATION_SOCIETE), "
        "(SELECT COUNT(*) FROM T_IDENTIFICATION_SOCIETE WHERE derniere_sync_date IS NOT NULL), "
        "(SELECT COUNT(*) FROM T_ECRITURES WHERE deleted = 1)"));
    if (lignes.size() != 1 || lignes.front().size() != 11)
        return { -1, -1, -1, -1, -1, -1, -1, -1, -1, false, -1 };
    const QVariantList &l = lignes.front();
    return { l[0].toInt(), l[1].toInt(), l[2].toInt(), l[3].toInt(),     l[4].toInt(), l[5].toInt(),
             l[6].toInt(), l[7].toInt(), l[8].toInt(), l[9].toInt() > 0, l[10].toInt() };
}

// The database of an installation as it is now, put back on demand; the lock stays as
// the killed run left it. On SQLite the database's files are copied; on PostgreSQL the
// database is copied on the server (a template of it) and made again from the copy.
class CopieBase final
{
public:
    explicit CopieBase(const InstallationE2E &AInst)
        : m_dossier(QFileInfo(AInst.dbFile()).absolutePath())
        , m_nom(QFileInfo(AInst.dbFile()).fileName())
        , m_base(AInst.base().section(QStringLiteral("dbname="), 1).section(QLatin1Char(' '), 0, 0))
    {
        if (!m_base.isEmpty()) {
            m_modele = m_base + QStringLiteral("_copie");
            QString erreur;
            BaseTestPostgresql::administrer(QStringLiteral("CREATE DATABASE ") + m_modele
                                                + QStringLiteral(" TEMPLATE ") + m_base,
                                            erreur);
            return;
        }
        for (const QString &nom : fichiers(m_dossier))
            QFile::copy(m_dossier + QLatin1Char('/') + nom, m_copie.filePath(nom));
    }
    ~CopieBase()
    {
        if (!m_modele.isEmpty()) {
            QString erreur;
            BaseTestPostgresql::administrer(QStringLiteral("DROP DATABASE IF EXISTS ") + m_modele
                                                + QStringLiteral(" WITH (FORCE)"),
                                            erreur);
        }
    }
    CopieBase(const CopieBase &) = delete;
    CopieBase &operator=(const CopieBase &) = delete;

    bool remettre() const
    {
        if (!m_modele.isEmpty()) {
            QString erreur;
            return BaseTestPostgresql::administrer(
                       QStringLiteral("DROP DATABASE ") + m_base + QStringLiteral(" WITH (FORCE)"), erreur)
                && BaseTestPostgresql::administrer(QStringLiteral("CREATE DATABASE ") + m_base
                                                       + QStringLiteral(" TEMPLATE ") + m_modele,
                                                   erreur);
        }
        for (const QString &nom : fichiers(m_dossier)) {
            if (!QFile::remove(m_dossier + QLatin1Char('/') + nom))
                return false;
        }
        for (const QString &nom : fichiers(m_copie.path())) {
            if (!QFile::copy(m_copie.filePath(nom), m_dossier + QLatin1Char('/') + nom))
                return false;
        }
        return true;
    }

private:
    // The base and its -wal and -shm companions.
    QStringList fichiers(const QString &ADossier) const
    {
        return QDir(ADossier).entryList({ m_nom + QLatin1Char('*') }, QDir::Files);
    }

    QString m_dossier;
    QString m_nom;
    QString m_base; // on PostgreSQL
    QString m_modele;
    QTemporaryDir m_copie;
};

unsigned graine()
{
    const QByteArray valeur = qgetenv("TRESOLINE_GRAINE_KILL");
    bool ok = false;
    const unsigned g = valeur.toUInt(&ok);
    return ok ? g : 20260117u;
}

class SynchroInterrompueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(m_inst.preparer(erreur)) << erreur.toStdString();
        std::cout << "graine " << m_graine << " (TRESOLINE_GRAINE_KILL pour rejouer)" << std::endl;
    }

    int lignesDuService()
    {
        return int(
            m_inst.sim().withScenario([](const bridgesim::Scenario &s) { return s.transactionCount(); }));
    }

    // The holder's "PID KIND" while a run holds it, empty once released (on PostgreSQL
    // the holder's row beside the server's lock).
    bool verrouAbandonne() const
    {
        if (!m_inst.base().isEmpty())
            // The holder's table comes with the first lock: a database put back may not have it.
            return m_inst.count(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                               "WHERE table_name = 't_verrou_installation'"))
                > 0
                && m_inst.count(QStringLiteral("SELECT COUNT(*) FROM T_VERROU_INSTALLATION")) > 0;
        QFile f(GlobalLock::cheminPour(m_inst.home() + QStringLiteral("/datas")));
        return f.open(QIODevice::ReadOnly) && !f.readAll().trimmed().isEmpty();
    }

    // SQLite's check of its file; a PostgreSQL server keeps its own.
    QString integrite() const
    {
        return m_inst.base().isEmpty() ? m_inst.scalar(QStringLiteral("PRAGMA integrity_check")).toString()
                                       : QStringLiteral("ok");
    }

    int messages(const QString &ATexte) const
    {
        const QStringList journal = m_inst.logs(QStringLiteral("SYNCHRO"));
        return int(std::count(journal.begin(), journal.end(), ATexte));
    }

    // A run to the end: it is not refused, takes over a lock a killed run left, and the
    // installation then holds every line of the service once, in a sound file.
    void terminer(int ARetirees = 0)
    {
        const bool abandonne = verrouAbandonne();
        const int recuperations = messages(kRecupere);
        const InstallationE2E::Run fin = m_inst.synchro();
        EXPECT_EQ(fin.exitCode, 0) << fin.err.toStdString();
        EXPECT_EQ(messages(kRecupere) - recuperations, abandonne ? 1 : 0);
        EXPECT_EQ(messages(kIgnoree), 0);
        EXPECT_FALSE(verrouAbandonne());
        m_recuperations += abandonne ? 1 : 0;

        const int attendu = lignesDuService();
        const Etat e = lire(m_inst);
        EXPECT_EQ(e.ecritures, attendu);
        EXPECT_EQ(e.idsDistincts, attendu);
        EXPECT_EQ(e.importees, attendu);
        EXPECT_EQ(e.idsAudites, attendu);
        EXPECT_EQ(e.comptesAvecPoint, kComptes);
        EXPECT_EQ(e.pointsFaux, 0);
        EXPECT_EQ(e.retirees, ARetirees);
        EXPECT_EQ(integrite(), QStringLiteral("ok"));
    }

    // After a killed run: the installation as it was before, or holding every line the
    // service has (ARetirees of them withdrawn) with all that goes with them; true then.
    bool toutOuRien(const Etat &AAvant, const Etat &AApres, int ARetirees)
    {
        EXPECT_EQ(integrite(), QStringLiteral("ok"));
        if (AApres.ecritures == AAvant.ecritures) {
            EXPECT_EQ(AApres, AAvant);
            return false;
        }
        const int service = lignesDuService();
        const int nouveau = service - AAvant.ecritures;
        EXPECT_EQ(AApres.ecritures, service);
        EXPECT_EQ(AApres.idsDistincts, service);
        EXPECT_EQ(AApres.importees, service);
        EXPECT_EQ(AApres.imports, AAvant.imports + kComptes);
        EXPECT_GE(AApres.audits - AAvant.audits, nouveau);
        EXPECT_EQ(AApres.idsAudites, service);
        EXPECT_EQ(AApres.comptesAvecPoint, kComptes);
        EXPECT_EQ(AApres.pointsFaux, 0);
        EXPECT_EQ(AApres.statutNb, nouveau);
        EXPECT_TRUE(AApres.statutDate);
        EXPECT_EQ(AApres.retirees, ARetirees);
        return true;
    }

    // New operations on every account, stamped after every earlier one, as the bank
    // serves them.
    void nouvelles(int AParCompte)
    {
        const std::string aujourdhui = QDate::currentDate().toString(Qt::ISODate).toStdString();
        std::vector<nlohmann::json> lignes;
        for (const std::int64_t compte : comptes()) {
            for (int k = 0; k < AParCompte; ++k, ++m_ajoutees)
                lignes.push_back({ { "account_id", compte },
                                   { "date", aujourdhui },
                                   { "amount", -10.0 - m_ajoutees % 97 },
                                   { "clean_description", "Carte Boulangerie Paul" },
                                   { "provider_description", "CB PAUL 0117 PARIS" },
                                   { "updated_at", horodatage(8 * 3600 + m_ajoutees) } });
        }
        m_inst.sim().withScenario([&](bridgesim::Scenario &s) { s.addTransactions(std::move(lignes)); });
    }

    // Today at ASecondes (UTC), as the service stamps its changes.
    static std::string horodatage(int ASecondes)
    {
        return QStringLiteral("%1T%2:%3:%4.000Z")
            .arg(QDate::currentDate().toString(Qt::ISODate))
            .arg(ASecondes / 3600, 2, 10, QLatin1Char('0'))
            .arg(ASecondes / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(ASecondes % 60, 2, 10, QLatin1Char('0'))
            .toStdString();
    }

    std::vector<std::int64_t> comptes()
    {
        std::vector<std::int64_t> ids;
        const std::string utilisateur = m_inst.sim().externalUserId().toStdString();
        m_inst.sim().withScenario([&](const bridgesim::Scenario &s) {
            for (const nlohmann::json *compte : s.accountsOf(utilisateur, std::nullopt))
                ids.push_back(compte->at("id").get<std::int64_t>());
        });
        return ids;
    }

    // `tresoline synchro` killed as soon as the query finds a row.
    void synchroTueeQuand(const QString &ASql)
    {
        m_inst.tresolineTueQuand({ QStringLiteral("synchro"), InstallationE2E::kCode },
                                 [this, ASql] { return m_inst.count(ASql) > 0; });
    }

    int delai(int ADureeMs) { return std::uniform_int_distribution<int>(0, ADureeMs)(m_hasard); }

    InstallationE2E m_inst{ kComptes, kLignesParCompte };
    const unsigned m_graine = graine();
    std::mt19937 m_hasard{ m_graine };
    int m_recuperations = 0;
    int m_ajoutees = 0;
};

} // namespace

// Each kill on a copy of the installation before its first synchronisation.
TEST_F(SynchroInterrompueTest,
       AFirstSynchronisationKilledAnywhereStoresAllOrNothingAndTheNextRunStoresEachLineOnce)
{
    const CopieBase vierge(m_inst);
    const Etat vide = lire(m_inst);
    ASSERT_EQ(vide, Etat{});

    // A whole run's length, from which the kills are drawn, and what it stores.
    QElapsedTimer chrono;
    chrono.start();
    ASSERT_EQ(m_inst.synchro().exitCode, 0);
    const int duree = static_cast<int>(chrono.elapsed());
    const Etat plein = lire(m_inst);
    const int total = kComptes * kLignesParCompte;
    ASSERT_EQ(plein, (Etat{ total, total, total, kComptes, total, total, kComptes, 0, total, true, 0 }));

    const int tours = std::clamp(kBudgetPremieres * 1000 / std::max(duree, 1) / 2, 6, 30);
    int rien = 0;
    int tout = 0;
    for (int i = 0; i < tours; ++i) {
        ASSERT_TRUE(vierge.remettre());
        const int d = delai(duree);
        SCOPED_TRACE(
            QStringLiteral("synchro %1 tuee apres %2 ms sur %3").arg(i).arg(d).arg(duree).toStdString());
        m_inst.tresolineTue({ QStringLiteral("synchro"), InstallationE2E::kCode }, d);

        const Etat e = lire(m_inst);
        EXPECT_TRUE(e == vide || e == plein) << ::testing::PrintToString(e);
        EXPECT_EQ(integrite(), QStringLiteral("ok"));
        (e == plein ? tout : rien) += 1;
        terminer();
        if (HasFailure())
            break;
    }
    std::cout << tours << " premieres synchros tuees (run complet " << duree << " ms) : " << rien
              << " sans rien, " << tout << " entieres ; verrou repris " << m_recuperations << " fois"
              << std::endl;
}

// The same installation killed again and again while the bank brings new lines, then
// run to the end: every killed run, first or incremental, stored all it read or nothing.
TEST_F(SynchroInterrompueTest, SynchronisationsKilledInARowWhileTheBankAddsLinesStoreAllOrNothingEachTime)
{
    // A first run's length on a copy of the installation.
    const CopieBase vierge(m_inst);
    QElapsedTimer chrono;
    chrono.start();
    ASSERT_EQ(m_inst.synchro().exitCode, 0);
    const int duree = static_cast<int>(chrono.elapsed());
    ASSERT_TRUE(vierge.remettre());

    const int tours = std::clamp(kBudgetSuivantes * 1000 / std::max(duree, 1), 8, 15);
    int rien = 0;
    int tout = 0;
    // Kills drawn over the length of the latest run that ended on its own (once the first
    // run is through, the incremental runs are much shorter), and half again: the lines of
    // the runs killed since make the next one longer.
    int longueur = duree;
    Etat avant = lire(m_inst);
    for (int i = 0; i < tours; ++i) {
        if (i > 0)
            nouvelles(std::uniform_int_distribution<int>(1, 300)(m_hasard));
        const int d = delai(longueur * 3 / 2);
        SCOPED_TRACE(
            QStringLiteral("synchro %1 tuee apres %2 ms sur %3").arg(i).arg(d).arg(longueur).toStdString());
        chrono.restart();
        if (m_inst.tresolineTue({ QStringLiteral("synchro"), InstallationE2E::kCode }, d).exitCode != -999)
            longueur = static_cast<int>(chrono.elapsed());

        const Etat e = lire(m_inst);
        (toutOuRien(avant, e, 0) ? tout : rien) += 1;
        avant = e;
        if (HasFailure())
            break;
    }
    nouvelles(40);
    terminer();
    std::cout << tours << " synchros tuees a la suite (premier run complet " << duree << " ms) : " << rien
              << " sans rien, " << tout << " entieres ; verrou repris " << m_recuperations << " fois"
              << std::endl;
}

// Kills at the moments a run's first changes reach the file: the moment its lines become
// visible, and, in an incremental run that also brings a withdrawal, the moment the
// withdrawal's mark becomes visible. Either the run's changes are all there or none.
TEST_F(SynchroInterrompueTest, ASynchronisationKilledAsSoonAsItsFirstChangeIsVisibleStoredAllOrNothing)
{
    Etat avant = lire(m_inst);
    synchroTueeQuand(QStringLiteral("SELECT EXISTS (SELECT 1 FROM T_ECRITURES)"));
    {
        SCOPED_TRACE("premiere synchro tuee des ses premieres lignes visibles");
        toutOuRien(avant, lire(m_inst), 0);
        terminer();
    }

    // The bank withdraws an operation stored earlier, later than it brings new ones.
    const qint64 retiree
        = m_inst.scalar(QStringLiteral("SELECT MIN(CAST(id_bridge AS BIGINT)) FROM T_ECRITURES"))
              .toLongLong();
    nouvelles(1000);
    m_inst.sim().withScenario(
        [&](bridgesim::Scenario &s) { s.withdrawTransaction(retiree, horodatage(23 * 3600)); });
    avant = lire(m_inst);
    synchroTueeQuand(QStringLiteral("SELECT EXISTS (SELECT 1 FROM T_ECRITURES WHERE deleted = 1)"));
    {
        SCOPED_TRACE("synchro tuee des le retrait visible");
        toutOuRien(avant, lire(m_inst), 1);
        terminer(1);
    }
}
