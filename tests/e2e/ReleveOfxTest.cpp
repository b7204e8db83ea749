// Statement lines that once made OFX readers fail or misread, synchronised from the
// simulator and exported by the built program: every reader gets each line's label,
// amount and currency as stored.
#include "export/LecteurExterne.h"
#include "support/InstallationE2E.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

const std::int64_t kCourantBnp = 41000003;
const std::int64_t kItemBnp = 8100002;
const std::string kIbanXpf = "FR0514889000011234567890132";
const std::string kIbanUsd = "FR7130004000010000098765432";

// One transaction to add to the simulator, with the amount text and label every OFX reader must
// return for it.
struct Cas
{
    std::int64_t compte;
    const char *libelle; // clean_description and provider_description
    const char *type; // operation_type
    double montant;
    const char *ecrit; // TRNAMT
    const char *lu; // the label every reader reads (MEMO)
};

constexpr std::int64_t kCompteXpf = 41000901;
constexpr std::int64_t kCompteUsd = 41000902;

// Empty labels are read as a label derived from the operation type, including when there is none.
// A tab and CR LF each become a space, giving "VIR SEPA  LOYER". XML-special characters read back
// unchanged. XPF amounts carry no decimals, EUR and USD two.
constexpr std::array kCas = {
    Cas{ kCourantBnp, "", "card", -12.34, "-12.34", "Paiement par carte" },
    Cas{ kCourantBnp, "", "transfer", 1500.0, "1500.00", "Virement" },
    Cas{ kCourantBnp, "", "", -3.5, "-3.50", "Operation bancaire" },
    Cas{ kCourantBnp, "VIR\tSEPA\r\nLOYER", "transfer", -800.0, "-800.00", "VIR SEPA  LOYER" },
    Cas{ kCourantBnp, "Dupont & Fils <SARL> > Frères", "transfer", 99.99, "99.99",
         "Dupont & Fils <SARL> > Frères" },
    Cas{ kCompteXpf, "Boulangerie de Papeete", "card", -1500.0, "-1500", "Boulangerie de Papeete" },
    Cas{ kCompteXpf, "", "transfer", 250000.0, "250000", "Virement" },
    Cas{ kCompteUsd, "Coffee & Co", "card", -12.5, "-12.50", "Coffee & Co" },
};

// Turns a JSON array into strings; a value that is not an array gives an empty list.
QStringList textes(const QJsonValue &AValeur)
{
    QStringList out;
    for (const QJsonValue &v : AValeur.toArray())
        out << v.toString();
    return out;
}

} // namespace

TEST(ReleveOfxTest, EveryReaderReadsEachLineAsStored)
{
    InstallationE2E inst{ QStringLiteral("demo") };
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    QTemporaryDir dossier;
    ASSERT_TRUE(dossier.isValid());

    // Two extra accounts under the BNP item, so the export also writes XPF and USD statements.
    inst.sim().addAccount({ { "id", kCompteXpf },
                            { "item_id", kItemBnp },
                            { "name", "Compte Papeete" },
                            { "iban", kIbanXpf },
                            { "currency_code", "XPF" } });
    inst.sim().addAccount({ { "id", kCompteUsd },
                            { "item_id", kItemBnp },
                            { "name", "Compte USD" },
                            { "iban", kIbanUsd },
                            { "currency_code", "USD" } });
    const std::string hier = QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString();
    // An update stamp a year ahead, so the synchronisation takes in every added transaction.
    const std::string maj
        = QDate::currentDate().addYears(1).toString(Qt::ISODate).toStdString() + "T23:00:00.000Z";
    std::vector<QString> ids;
    for (const Cas &c : kCas) {
        nlohmann::json t = { { "account_id", c.compte },
                             { "date", hier },
                             { "amount", c.montant },
                             { "clean_description", c.libelle },
                             { "provider_description", c.libelle },
                             { "updated_at", maj } };
        // operation_type is set only when the case gives one, so the third case has none.
        if (*c.type)
            t["operation_type"] = c.type;
        // ids follow kCas order, so ids[i] belongs to kCas[i].
        ids.push_back(QString::number(inst.sim().addTransaction(t)));
    }
    const InstallationE2E::Run s = inst.synchro();
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    const InstallationE2E::Run e = inst.exporter(QStringLiteral("OFX"), dossier.path());
    ASSERT_GT(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();

    const std::map<std::int64_t, QString> devises = { { kCourantBnp, QStringLiteral("EUR") },
                                                      { kCompteXpf, QStringLiteral("XPF") },
                                                      { kCompteUsd, QStringLiteral("USD") } };
    const QStringList fichiers = QDir(dossier.path()).entryList({ QStringLiteral("*.ofx") }, QDir::Files);
    std::vector<bool> trouve(kCas.size(), false);
    for (const QString &nom : fichiers) {
        const QString fichier = dossier.filePath(nom);
        // Each file is parsed by two external reader scripts, and both must agree with what was
        // stored.
        const QJsonObject ofxparse = lireAvec(QStringLiteral("ofxparse_read.py"), fichier);
        const QJsonObject ofxjs = lireAvec(QStringLiteral("ofx_js_read.mjs"), fichier);
        for (const QJsonObject &lu : { ofxparse, ofxjs }) {
            // No line of any statement goes out without a label.
            for (const QString &memo : textes(lu.value(QStringLiteral("memos"))))
                EXPECT_FALSE(memo.trimmed().isEmpty()) << nom.toStdString();
            for (const QString &n : textes(lu.value(QStringLiteral("names"))))
                EXPECT_FALSE(n.trimmed().isEmpty()) << nom.toStdString();
        }
        for (std::size_t i = 0; i < kCas.size(); ++i) {
            // The case is located through ofxparse's id list; a case that is not in this file is
            // skipped here.
            const qsizetype rang = textes(ofxparse.value(QStringLiteral("ids"))).indexOf(ids[i]);
            if (rang < 0)
                continue;
            trouve[i] = true;
            const Cas &c = kCas[i];
            SCOPED_TRACE(c.lu);
            const QString devise = devises.at(c.compte);
            // ofxparse's currency is compared in upper case, while ofxjs must match exactly.
            EXPECT_EQ(ofxparse.value(QStringLiteral("currency")).toString().toUpper(), devise);
            EXPECT_EQ(ofxjs.value(QStringLiteral("currency")).toString(), devise);
            for (const QJsonObject &lu : { ofxparse, ofxjs }) {
                EXPECT_EQ(textes(lu.value(QStringLiteral("ids"))).value(rang), ids[i]);
                EXPECT_EQ(textes(lu.value(QStringLiteral("amounts"))).value(rang),
                          QString::fromLatin1(c.ecrit));
                EXPECT_EQ(textes(lu.value(QStringLiteral("memos"))).value(rang), QString::fromUtf8(c.lu));
                // NAME holds the label cut to its first 32 characters and trimmed.
                EXPECT_EQ(textes(lu.value(QStringLiteral("names"))).value(rang),
                          QString::fromUtf8(c.lu).left(32).trimmed());
            }
            // Dates are checked only through ofxparse, and must equal yesterday in ISO form.
            EXPECT_EQ(textes(ofxparse.value(QStringLiteral("dates"))).value(rang),
                      QString::fromStdString(hier));
        }
    }
    // Every case must turn up in some statement file.
    for (std::size_t i = 0; i < kCas.size(); ++i)
        EXPECT_TRUE(trouve[i]) << kCas[i].lu << ": in no statement";
}
