// Operations the bank changes under their id after we stored them, through the built
// program: the stored line follows, the accountant is told only when the line had been
// exported, and the next statement carries the final amount.
#include "support/InstallationE2E.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using bridgesim::Scenario;
using nlohmann::json;

namespace {

const QString kBnp = QStringLiteral("FR7630004028370001078891215");
// Simulator account id the new pending transaction is added to.
const std::int64_t kCourantBnp = 41000003;

class OperationsModifieesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
        ASSERT_TRUE(premier.isValid());
        ASSERT_TRUE(second.isValid());
    }

    // Later than every update time of the scenario.
    static std::string maintenant(int AMinute = 0)
    {
        // The minute is padded to two digits: 5 gives "23:05" and 10 gives "23:10". The one-year
        // shift keeps the stamp after every scenario update.
        return QDate::currentDate().addYears(1).toString(Qt::ISODate).toStdString()
            + "T23:" + (AMinute < 10 ? "0" : "") + std::to_string(AMinute) + ":00.000Z";
    }

    // Reads one column of the row with that id_bridge, converted to text.
    QString colonne(const QString &AColonne, const QString &AIdBridge) const
    {
        return inst
            .scalar(QStringLiteral("SELECT ") + AColonne
                    + QStringLiteral(" FROM T_ECRITURES WHERE id_bridge = '") + AIdBridge
                    + QStringLiteral("'"))
            .toString();
    }

    // Every data line of the CSV statements of a folder.
    static QStringList lignesCsv(const QString &ADossier)
    {
        QStringList lignes;
        for (const QFileInfo &f : QDir(ADossier).entryInfoList({ QStringLiteral("*.csv") }, QDir::Files)) {
            QFile file(f.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Each file is split on CRLF with empty parts skipped, and mid(1) drops that file's
            // header line; files that cannot be opened add nothing.
            lignes += QString::fromLatin1(file.readAll())
                          .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                          .mid(1);
        }
        return lignes;
    }

    InstallationE2E inst{ QStringLiteral("demo") };
    QTemporaryDir premier;
    QTemporaryDir second;
};

} // namespace

TEST_F(OperationsModifieesTest, ALineChangedAfterItsExportIsReportedAndOneChangedBeforeIsExportedFinal)
{
    ASSERT_EQ(inst.synchro().exitCode, 0);
    // The first export stamps every line stored so far, so anything added later counts as not yet
    // exported.
    ASSERT_GT(inst.exporter(QStringLiteral("CSV"), premier.path()).exitCode, 0);
    // An exported, booked line of the account.
    const QString exportee
        = inst.scalar(QStringLiteral("SELECT id_bridge FROM T_ECRITURES WHERE iban = '") + kBnp
                      + QStringLiteral("' AND date_export IS NOT NULL AND COALESCE(future, 0) = 0 "
                                       "ORDER BY date_ecriture DESC LIMIT 1"))
              .toString();
    ASSERT_FALSE(exportee.isEmpty());
    const double ancienMontant = colonne(QStringLiteral("amount"), exportee).toDouble();
    const QString ancienneDate = colonne(QStringLiteral("date_ecriture"), exportee);

    // A card payment stored while pending, not exported yet.
    const QString hier = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    // Added with an update stamp a year ahead, so the next synchronisation takes it in; it is
    // dated yesterday and exported by no one yet.
    const QString enAttente
        = QString::number(inst.sim().addTransaction({ { "account_id", kCourantBnp },
                                                      { "date", hier.toStdString() },
                                                      { "amount", -7.25 },
                                                      { "clean_description", "CB EN ATTENTE" },
                                                      { "updated_at", maintenant() } }));
    ASSERT_EQ(inst.synchro().exitCode, 0);
    ASSERT_DOUBLE_EQ(colonne(QStringLiteral("amount"), enAttente).toDouble(), -7.25);

    inst.sim().withScenario([&](Scenario &s) {
        // Both lines change under their own ids, with a stamp at minute 10, later than the stamp
        // used when the pending line was added.
        s.changeTransaction(exportee.toLongLong(), { { "amount", ancienMontant - 10.0 } }, maintenant(10));
        s.changeTransaction(enAttente.toLongLong(),
                            { { "amount", -99.99 }, { "clean_description", "CB BOULANGERIE DU PORT" } },
                            maintenant(10));
    });
    // Emptied so that only this synchronisation's mail is read.
    inst.relay().clear();
    const InstallationE2E::Run s = inst.synchro();
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();

    // The stored rows follow the bank's new amount, and the new label for the pending line.
    EXPECT_DOUBLE_EQ(colonne(QStringLiteral("amount"), exportee).toDouble(), ancienMontant - 10.0);
    EXPECT_DOUBLE_EQ(colonne(QStringLiteral("amount"), enAttente).toDouble(), -99.99);
    EXPECT_EQ(colonne(QStringLiteral("description"), enAttente), QStringLiteral("CB BOULANGERIE DU PORT"));
    // At least one INFO line reports the stored update.
    EXPECT_FALSE(
        inst.logs(QStringLiteral("INFO")).filter(QStringLiteral("Mis a jour account_id=")).isEmpty());

    // Only the exported one needs the accountant: one alert naming it, and a section of the mail.
    const QStringList alertes = inst.logs(QStringLiteral("SYNCHRO"), QStringLiteral("ALERTE"));
    // A single alert: the pending line changed too, but it was never exported, so it raises none.
    ASSERT_EQ(alertes.size(), 1) << alertes.join(QLatin1Char('\n')).toStdString();
    // Each fragment must appear in the alert. For an old amount of 45.00 this expects
    // "montant=45.00 -> 35.00", and the old date is shown as dd/MM/yyyy.
    for (const QString &part : QStringList{
             QStringLiteral("Operation modifiee par la banque apres export : id_bridge=") + exportee,
             QStringLiteral("IBAN=") + kBnp,
             QStringLiteral("montant=") + QString::number(ancienMontant, 'f', 2) + QStringLiteral(" -> ")
                 + QString::number(ancienMontant - 10.0, 'f', 2),
             QStringLiteral("date=")
                 + QDate::fromString(ancienneDate, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy")),
             QStringLiteral("a corriger en comptabilite") })
        EXPECT_TRUE(alertes.front().contains(part))
            << alertes.front().toStdString() << " / " << part.toStdString();
    const auto mails = inst.relay().messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].subject.endsWith(QStringLiteral(" - A VERIFIER"))) << mails[0].subject.toStdString();
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("OPERATIONS MODIFIEES PAR LA BANQUE APRES EXPORT")));
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("id_bridge=") + exportee))
        << mails[0].body.toStdString();
    // The changed pending line is not listed in the mail.
    EXPECT_FALSE(mails[0].body.contains(QStringLiteral("id_bridge=") + enAttente));
    // The running totals followed the bank's balance.
    EXPECT_FALSE(mails[0].body.contains(QStringLiteral("ECARTS DE SOLDE"))) << mails[0].body.toStdString();

    // Read again: already up to date, nothing more to say.
    inst.relay().clear();
    // A third synchronisation with no bank change.
    ASSERT_EQ(inst.synchro().exitCode, 0);
    // The alert list is unchanged, and no mail asks for a check.
    EXPECT_EQ(inst.logs(QStringLiteral("SYNCHRO"), QStringLiteral("ALERTE")), alertes);
    for (const auto &mail : inst.relay().messages())
        EXPECT_FALSE(mail.subject.endsWith(QStringLiteral(" - A VERIFIER"))) << mail.body.toStdString();

    // The next statement carries the final amount and label of the line not exported yet.
    const InstallationE2E::Run e = inst.exporter(QStringLiteral("CSV"), second.path());
    // Exit code 1: only the pending line is exported. The exported line that changed is not handed
    // out again.
    EXPECT_EQ(e.exitCode, 1) << e.out.toStdString() << e.err.toStdString();
    const QStringList lignes = lignesCsv(second.path());
    ASSERT_EQ(lignes.size(), 1) << lignes.join(QLatin1Char('\n')).toStdString();
    const QStringList champs = lignes.front().split(QLatin1Char(';'));
    // Fields used: label at index 2, amount at 3 (written unsigned, so -99.99 appears as "99.99"),
    // and the bridge id at 5.
    ASSERT_GE(champs.size(), 6);
    EXPECT_EQ(champs[2], QStringLiteral("CB BOULANGERIE DU PORT"));
    EXPECT_EQ(champs[3], QStringLiteral("99.99"));
    EXPECT_EQ(champs[5], enAttente);
}
