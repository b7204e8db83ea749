// Times the statement exports on a fresh database: selection of every line of 10
// accounts, then the CSV export or the OFX export with their marking. Each size runs
// on its own temporary installation so the figures show how the time grows.
//
//   bench_export [--entrelace] [lines...]        default: 25000 50000 100000

#include "common/Configuration.h"
#include "db/DataModule.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"
#include "export/CsvStatementExport.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/OfxStatementExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace {

// Number of accounts the rows are spread over. remplir numbers them 1 to kComptes, and each row's
// account_id (9000 + n) and IBAN suffix (10 + n) come from that number.
constexpr int kComptes = 10;

// Rows are stored the way daily synchronisations store them: day after day, account
// after account. With "entrelace" the accounts alternate row by row instead, the worst
// case for marking (every file's transaction touches every page of the table).
void remplir(DataModule &dm, int lignes, bool entrelace)
{
    const QSqlDatabase &db = dm.UnConnection_dossier();
    // All inserts run inside one transaction that is committed at the end, so the fill pays for
    // one commit rather than one per row.
    DbTransaction transaction(db);
    // The statement is prepared once and rebound for every row. import_id, bank_name, account_type
    // and currency_code are fixed literals for every line.
    SqlQuery insert(db, QStringLiteral(
        "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, account_id, iban, bank_name, "
        "account_type, date_ecriture, value_date, description, provider_description, amount, "
        "amount_txt, currency_code, updated_at) VALUES (:c, 1, :id, :acc, :iban, 'Banque', "
        "'checking', :d, :v, :descr, :prov, :m, :mt, 'EUR', :u)"));
    const QDate debut(2024, 1, 1);
    // Rows per day, so the lines cover about a year. std::max keeps it at 1 or more, so the
    // divisions below never divide by zero when lignes is under 365. For example, 25000 lines
    // gives 68 per day.
    const int parJour = std::max(1, lignes / 365);
    for (int i = 0; i < lignes; ++i) {
        // In the default layout, the position inside the day's block (i % parJour) is scaled onto
        // 1..kComptes, so each account gets a run of consecutive rows. With parJour 68 and i = 34,
        // that is 34 * 10 / 68 + 1 = 6. With entrelace, the account is i % 10 + 1 and changes on
        // every row.
        const int compte = entrelace ? i % kComptes + 1 : (i % parJour) * kComptes / parJour + 1;
        // In the default layout the date moves one day every parJour rows. With entrelace it moves
        // one day per round of kComptes rows and wraps after 366 days.
        const QDate date = debut.addDays(entrelace ? (i / kComptes) % 366 : i / parJour);
        // Every third row is a credit and the others are debits. The magnitude cycles through 997
        // values from 10.00 in steps of 0.37, so the data is the same on every run without any
        // randomness.
        const double montant = (i % 3 == 0 ? 1 : -1) * (10.0 + (i % 997) * 0.37);
        insert.bind(QStringLiteral(":c"), compte)
            .bind(QStringLiteral(":id"), QString(QStringLiteral("tx-") + QString::number(i)))
            .bind(QStringLiteral(":acc"), QString::number(9000 + compte))
            .bind(QStringLiteral(":iban"), QString(QStringLiteral("FR76300040000312345678901") + QString::number(10 + compte)))
            .bind(QStringLiteral(":d"), date.toString(Qt::ISODate))
            .bind(QStringLiteral(":v"), QString(date.addDays(1).toString(Qt::ISODate) + QStringLiteral("T00:00:00")))
            .bind(QStringLiteral(":descr"), QString(QStringLiteral("Paiement carte magasin numéro ") + QString::number(i % 500)))
            .bind(QStringLiteral(":prov"), QString(QStringLiteral("CB MAGASIN ") + QString::number(i % 500) + QStringLiteral(" PARIS")))
            .bind(QStringLiteral(":m"), montant)
            .bind(QStringLiteral(":mt"), QString::number(montant, 'f', 2))
            .bind(QStringLiteral(":u"), QStringLiteral("2024-12-31T10:00:00Z"))
            .exec();
    }
    transaction.commit();
}

// Clears every export mark the CSV run set, so the OFX run that follows selects and marks the same
// lines from scratch.
void effacerMarquage(DataModule &dm)
{
    SqlQuery::run(dm.UnConnection_dossier(),
                  QStringLiteral("UPDATE T_ECRITURES SET date_export = NULL, heure_export = NULL, "
                                 "user_export = NULL, format_dernier_export = NULL, nb_exports = 0"));
}

// CPU time of the process (user + system) in ms: the machine is shared, wall time is not.
qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately. The microsecond sum may exceed one million,
    // and the division by 1000 still folds it correctly into milliseconds.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Wall and process-CPU milliseconds for the selection and for the write-and-mark step, plus the
// line count the export returns.
struct Mesure
{
    qint64 selection = 0;
    qint64 ecriture = 0;
    qint64 cpuSelection = 0;
    qint64 cpuEcriture = 0;
    int lignes = 0;
};

// The two steps are timed in sequence. timer.restart() returns the selection time and restarts the
// timer, and cpu is read again, so ecriture and cpuEcriture cover only the writing.
Mesure mesurer(DataModule &dm, bool ofx, const QString &dossier)
{
    Mesure m;
    QElapsedTimer timer;
    timer.start();
    qint64 cpu = cpuMs();
    ExportSelection selection(dm);
    // The selection fills the export state in dm. The OFX writer is then handed
    // dm.exports().FDMemTableExport explicitly; the CSV writer receives only dm.
    selection.ChargerExportEnMemTable({}, {}, {}, {}, false, QStringLiteral("NOCARD"));
    m.selection = timer.restart();
    m.cpuSelection = cpuMs() - cpu;
    cpu = cpuMs();
    if (ofx) {
        int fichiers = 0;
        QString erreur;
        // A negative result means failure, with the reason in erreur.
        m.lignes = ExportUtils::ExporterRelevesOFXSilencieux(
            dm.UnConnection_dossier(), dm.exports().FDMemTableExport, dossier, QStringLiteral("EXPORT"),
            dm.user_courant_login(), fichiers, erreur, dm.clock());
        // A negative count is still printed by afficher, after this error line.
        if (m.lignes < 0)
            std::fprintf(stderr, "OFX : %s\n", qPrintable(erreur));
    } else {
        CsvStatementExport csv(dm);
        m.lignes = csv.ExporterCSVCompte({}, dossier, QStringLiteral("EXPORT"), false);
    }
    m.ecriture = timer.elapsed();
    m.cpuEcriture = cpuMs() - cpu;
    return m;
}

void afficher(const char *format, int lignes, const Mesure &m)
{
    // The total columns are the sums of the two steps, computed separately for wall time and CPU
    // time.
    std::printf("%-4s %7d lines | wall: selection %5lld ms, write+mark %5lld ms, total %5lld ms "
                "| cpu: %5lld + %5lld = %5lld ms | %d written\n",
                format, lignes, static_cast<long long>(m.selection), static_cast<long long>(m.ecriture),
                static_cast<long long>(m.selection + m.ecriture),
                static_cast<long long>(m.cpuSelection), static_cast<long long>(m.cpuEcriture),
                static_cast<long long>(m.cpuSelection + m.cpuEcriture), m.lignes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> tailles;
    bool entrelace = false;
    // Every argument other than --entrelace is read as a line count, and each count gives its own
    // run, in the order given.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--entrelace"))
            entrelace = true;
        else
            tailles.push_back(arg.toInt());
    }
    if (tailles.empty())
        tailles = {25000, 50000, 100000};

    // home is declared before dm, so the DataModule is destroyed before QTemporaryDir removes the
    // directory at the end of each iteration. Sizes never share rows or a page cache.
    for (const int lignes : tailles) {
        QTemporaryDir home;
        DataModule dm(Configuration::defaults(home.path()));
        const QString erreur = dm.DataModuleCreate();
        if (!erreur.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(erreur));
            return 1;
        }
        dm.session().ouvrir({ dm.user_courant_id(), QStringLiteral("BENCH"), dm.user_courant_nom(), 9,
                              dm.user_courant_droits() });
        // BENCH_CACHE_KIB is optional. SQLite reads a negative cache_size as KiB, so a value of
        // 2000 becomes -2000, about 2 MB of page cache.
        if (const char *cache = std::getenv("BENCH_CACHE_KIB"))
            SqlQuery::run(dm.UnConnection_dossier(),
                          QStringLiteral("PRAGMA cache_size = -") + QString::fromLatin1(cache));
        remplir(dm, lignes, entrelace);

        // CSV runs first, then the marks are cleared and OFX runs on the same rows. Each format
        // writes into its own subfolder of home.
        afficher("CSV", lignes, mesurer(dm, false, home.path() + QStringLiteral("/csv")));
        effacerMarquage(dm);
        afficher("OFX", lignes, mesurer(dm, true, home.path() + QStringLiteral("/ofx")));
    }
    return 0;
}
