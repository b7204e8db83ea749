// What a user meets with the built programs: a Bridge user id the service would refuse
// is refused where it is typed (tresoline-init) and, when an installation already holds
// one, every run says so without asking Bridge; a balance Bridge sends in a form that
// cannot be read is unknown in the statements, never 0.00.
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "common/Configuration.h"
#include "db/DataModule.h"
#include "db/SqlQuery.h"
#include "support/InstallationE2E.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Path of the Bridge token request as the simulator records it; the invalid-id test checks that no
// request ever reached it.
const QString kTokenPath = QStringLiteral("/v3/aggregation/authorization/token");
const std::int64_t kQonto = 41000005;
const QString kIbanQonto = QStringLiteral("FR7616958000014712039856118");
const std::int64_t kCourant = 41000001;
const QString kIbanCourant = QStringLiteral("FR7610278063120002145860150");

// Outcome of one tresoline-init run. The code stays at -1000 when the program does not finish in
// time, a value no case expects, so a hang fails the test instead of passing as a refusal.
struct Sortie
{
    int code = -1000;
    QString err;
};

// Runs the built tresoline-init on home with a fixed company, e-mail and code, so only the Bridge
// user id changes between cases. Standard error is trimmed so it can be compared whole with the
// expected message.
Sortie init(const QString &home, const QString &bridgeUser)
{
    QProcess p;
    p.start(InstallationE2E::binary("tresoline-init"),
            { QStringLiteral("--home"), home, QStringLiteral("--societe"), QStringLiteral("Atelier Lefevre"),
              QStringLiteral("--email"), QStringLiteral("compta@lefevre.test"), QStringLiteral("--code"),
              QStringLiteral("ABCD1234"), QStringLiteral("--bridge-user"), bridgeUser });
    Sortie s;
    // Waits at most 60 s. On timeout the default Sortie goes back with code -1000 and an empty
    // err.
    if (!p.waitForFinished(60000))
        return s;
    s.code = p.exitCode();
    s.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return s;
}

// Reads a whole file as Latin-1. An empty string means the file could not be opened, and callers
// treat that as a failure.
QString lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Returns the path of the folder's one file, or an empty string when it holds none or several. An
// export that writes an unexpected number of files then fails at the read.
QString seulFichier(const QString &dossier)
{
    const QStringList fichiers = QDir(dossier).entryList(QDir::Files);
    return fichiers.size() == 1 ? dossier + QLatin1Char('/') + fichiers.first() : QString();
}

} // namespace

TEST(SaisieEtSoldesTest, InitRefusesABridgeUserIdTheServiceWouldRefuse)
{
    // Each case gives the id as typed and what the table must hold afterwards. The 128 and 129
    // cases sit on either side of the length limit. The lower-case case shows that an accepted id
    // is stored trimmed and in capitals.
    const struct
    {
        const char *cas;
        QString id;
        QString stocke; // empty: refused
    } cas[] = {
        { "space", QStringLiteral("ATELIER LEFEVRE"), {} },
        { "accent", QStringLiteral("LEFÈVRE"), {} },
        { "129 characters", QString(129, QLatin1Char('L')), {} },
        { "slash", QStringLiteral("LEFEVRE/2026"), {} },
        { "lower case, spaces around", QStringLiteral("  atelier_lefevre-2 "),
          QStringLiteral("ATELIER_LEFEVRE-2") },
        { "128 characters", QString(128, QLatin1Char('L')), QString(128, QLatin1Char('L')) },
    };
    for (const auto &c : cas) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const Sortie s = init(home.path(), c.id);
        // A refusal must exit with code 2, print exactly the shared message for that id, and never
        // create the database file.
        if (c.stocke.isEmpty()) {
            EXPECT_EQ(s.code, 2) << c.cas;
            EXPECT_EQ(s.err, IdentifiantUtilisateurBridge::messageInvalide(c.id)) << c.cas;
            EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/datas/MORVANEBANK.db")))
                << c.cas << ": nothing is prepared";
            continue;
        }
        EXPECT_EQ(s.code, 0) << c.cas << " " << s.err.toStdString();
        // Opens the installation just written through the program's own data module, with the
        // default configuration for that home, to read back the stored id.
        DataModule dm(Configuration::defaults(home.path()));
        dm.DataModuleCreate();
        EXPECT_EQ(
            SqlQuery::scalar(dm.UnConnection_dossier(),
                             QStringLiteral("SELECT bridge_external_user_id FROM T_IDENTIFICATION_SOCIETE"))
                .toString(),
            c.stocke)
            << c.cas;
    }
}

TEST(SaisieEtSoldesTest, EachRunWithAnInvalidStoredIdSaysWhyAndAsksBridgeNothing)
{
    InstallationE2E inst(QStringLiteral("demo"));
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    // Written before the check existed, or by hand.
    const QString id = QStringLiteral("MENUISERIE LEFÈVRE");
    // Writes the refused id straight into the table, past the check made at init.
    inst.sql(QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET bridge_external_user_id = '") + id
             + QStringLiteral("'"));
    const QString message = IdentifiantUtilisateurBridge::messageInvalide(id);

    // Two runs: the log and mail counts must grow by one with each run, which shows the check is
    // made on every run and not only the first.
    for (int run = 1; run <= 2; ++run) {
        const InstallationE2E::Run r = inst.synchro();
        EXPECT_EQ(r.exitCode, 1) << run << " " << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed(), QStringLiteral("Fin du mode synchro : echec"));
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("Token Bridge manquant ou impossible a rafraichir : ") + message))
            << r.err.toStdString();
        const QStringList token = inst.logs(QStringLiteral("TOKEN"), QStringLiteral("ECHEC"));
        // TOKEN/ECHEC entries pile up across runs, so after run n there are exactly n of them.
        ASSERT_EQ(token.size(), run);
        EXPECT_TRUE(token.last().startsWith(message)) << token.last().toStdString();
        const QStringList synchro = inst.logs(QStringLiteral("SYNCHRO"), QStringLiteral("ECHEC"));
        ASSERT_FALSE(synchro.isEmpty());
        EXPECT_TRUE(synchro.last().startsWith(
            QStringLiteral("Synchronisation annulee : Token Bridge manquant ou impossible a rafraichir : ")
            + message))
            << synchro.last().toStdString();
        const auto mails = inst.relay().messages();
        ASSERT_EQ(int(mails.size()), run);
        EXPECT_EQ(mails.back().subject, QStringLiteral("[Tresoline] Rapport de synchronisation - ECHEC"));
        EXPECT_TRUE(mails.back().body.contains(message)) << mails.back().body.toStdString();
    }
    // No request reached the token endpoint in either run, so the id was refused before Bridge was
    // asked.
    EXPECT_TRUE(inst.sim().requestsTo(kTokenPath.toStdString()).empty());

    // Corrected, the next run synchronises.
    inst.sql(QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET bridge_external_user_id = '")
             + inst.sim().externalUserId() + QStringLiteral("'"));
    // With the simulator's own external user id stored, the same installation synchronises, so the
    // earlier failures came only from the id.
    EXPECT_EQ(inst.synchro().exitCode, 0);
}

TEST(SaisieEtSoldesTest, AnUnreadableBalanceMakesEveryStatementOfTheAccountSayItsBalancesAreUnknown)
{
    InstallationE2E inst(QStringLiteral("demo"));
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    // The first account gets a balance that is no number at all. The second gets a value written
    // with a space between thousands and a decimal comma.
    inst.sim().updateAccount(kQonto, { { "balance", "abc" } });
    inst.sim().updateAccount(kCourant, { { "balance", "2 300,00" }, { "accounting_balance", "2 300,00" } });
    const InstallationE2E::Run synchro = inst.synchro();
    ASSERT_EQ(synchro.exitCode, 0) << synchro.err.toStdString();

    // An unreadable balance writes no balance-check row for the account and leaves its last Bridge
    // balance NULL instead of storing 0.
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_CONTROLES_SOLDES WHERE iban = '") + kIbanQonto
                         + QStringLiteral("'")),
              0);
    EXPECT_TRUE(inst.scalar(QStringLiteral("SELECT dernier_solde_bridge FROM T_COMPTES WHERE iban = '")
                            + kIbanQonto + QStringLiteral("'"))
                    .isNull());
    // The alert must name the account id and quote the raw value received.
    const QStringList alertes = inst.logs(QStringLiteral("INFO"), QStringLiteral("ALERTE"));
    EXPECT_TRUE(std::any_of(alertes.begin(), alertes.end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Solde illisible pour le compte ID=41000005"))
            && l.contains(QStringLiteral("balance \"abc\""));
    })) << alertes.join(QLatin1Char('\n')).toStdString();
    // Grouped by thousands, the balance is read right.
    EXPECT_DOUBLE_EQ(inst.scalar(QStringLiteral("SELECT solde_banque FROM T_CONTROLES_SOLDES WHERE iban = '")
                                 + kIbanCourant + QStringLiteral("'"))
                         .toDouble(),
                     2300.0);

    const double total
        = inst.scalar(QStringLiteral("SELECT ROUND(SUM(amount), 2) FROM T_ECRITURES WHERE iban = '")
                      + kIbanQonto + QStringLiteral("'"))
              .toDouble();
    // The lines must not sum to zero. Otherwise a statement showing their total could not be told
    // apart from one wrongly showing 0.00.
    ASSERT_NE(total, 0.0);
    const QString inconnu = QStringLiteral("(aucun solde bancaire releve pour ce compte)");
    // Each format is exported into its own fresh folder, so seulFichier finds exactly that
    // export's file. OUI lets lines already sent out by the previous format go out again.
    for (const QString &format : { QStringLiteral("OFX"), QStringLiteral("CAMT"), QStringLiteral("CFONB") }) {
        QTemporaryDir sorties;
        ASSERT_TRUE(sorties.isValid());
        const InstallationE2E::Run r = inst.tresoline({ QStringLiteral("export"), InstallationE2E::kCode,
                                                        kIbanQonto, QStringLiteral("-"), QStringLiteral("-"),
                                                        format, sorties.path(), QStringLiteral("OUI") });
        // The test accepts a positive exit code as a completed export.
        EXPECT_GT(r.exitCode, 0) << format.toStdString() << " " << r.err.toStdString();
        // OFX says it in the log, CAMT and CFONB on standard error too.
        const QString attendu = QStringLiteral("Releve ") + format + QLatin1Char(' ') + kIbanQonto;
        if (format == QLatin1String("OFX")) {
            const QStringList info = inst.logs(QStringLiteral("EXPORT_COMMANDE"), QStringLiteral("INFO"));
            EXPECT_TRUE(std::any_of(info.begin(), info.end(), [&](const QString &l) {
                return l.startsWith(attendu) && l.contains(inconnu);
            })) << info.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("ATTENTION : ") + attendu)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(inconnu)) << r.err.toStdString();
        }
        const QString contenu = lire(seulFichier(sorties.path()));
        ASSERT_FALSE(contenu.isEmpty()) << format.toStdString();
        // An OFX file still needs a LEDGERBAL, so the amount written there is compared with the
        // SQL total of the account's lines.
        if (format == QLatin1String("OFX")) {
            const QRegularExpressionMatch solde
                = QRegularExpression(QStringLiteral("<LEDGERBAL>\\s*<BALAMT>([-0-9.]+)")).match(contenu);
            ASSERT_TRUE(solde.hasMatch());
            EXPECT_DOUBLE_EQ(solde.captured(1).toDouble(), total)
                << "the lines' total, said to be no bank balance";
        }
    }
}
