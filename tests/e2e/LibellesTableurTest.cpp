// Labels a sender chooses so that a spreadsheet would run them as formulas, through the
// built program: the CSV statement shows them as text when Calc opens it.
#include "export/LecteurExterne.h"
#include "support/InstallationE2E.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The simulator account the six lines are added to.
const std::int64_t kCourantBnp = 41000003;

// One label as the sender writes it, its signed amount and the text expected in the label field of
// the CSV statement.
struct Cas
{
    const char *libelle;
    double montant;
    const char *ecrit; // the label field of the statement
};

// Each expected field is the label behind an apostrophe, so its leading =, +, -, @ or tab is not
// the first character; the first expected field also has no ';', so splitting a line on ';' keeps
// it whole.
constexpr std::array kCas = {
    Cas{ "=SOMME(1;2)", -12.5, "'=SOMME(12)" },
    Cas{ "=HYPERLINK(\"http://exemple.fr\",\"clic\")", 30.0, "'=HYPERLINK(\"http://exemple.fr\",\"clic\")" },
    Cas{ "+33 6 12 34 56 78", -1.05, "'+33 6 12 34 56 78" },
    Cas{ "-remboursement", 99.99, "'-remboursement" },
    Cas{ "@cmd", -2.0, "'@cmd" },
    Cas{ "\t=1+1", 7.5, "'\t=1+1" },
};

} // namespace

TEST(LibellesTableurTest, LabelsThatReadAsFormulasShowAsTextInTheCsvStatement)
{
    InstallationE2E inst{ QStringLiteral("demo") };
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    QTemporaryDir dossier;
    ASSERT_TRUE(dossier.isValid());

    // Both dates are derived from today's date, so the sent values move with the day the test
    // runs.
    const std::string hier = QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString();
    const std::string maj
        = QDate::currentDate().addYears(1).toString(Qt::ISODate).toStdString() + "T23:00:00.000Z";
    std::vector<QString> ids;
    // Each added transaction's id, kept in case order to find its line in the statement.
    for (const Cas &c : kCas)
        ids.push_back(QString::number(inst.sim().addTransaction({ { "account_id", kCourantBnp },
                                                                  { "date", hier },
                                                                  { "amount", c.montant },
                                                                  { "clean_description", c.libelle },
                                                                  { "updated_at", maj } })));
    const InstallationE2E::Run s = inst.synchro();
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    const InstallationE2E::Run e = inst.exporter(QStringLiteral("CSV"), dossier.path());
    ASSERT_GT(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();

    // The statement of the account that holds the lines.
    QString fichier;
    QStringList lignes;
    // Each CSV statement is read and the one holding the first id between two separators is kept,
    // so an id inside a longer number does not match.
    for (const QFileInfo &f : QDir(dossier.path()).entryInfoList({ QStringLiteral("*.csv") }, QDir::Files)) {
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file is read as Latin-1 and split on CRLF, the statement's line end.
        const QStringList contenu = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        if (!contenu.filter(QStringLiteral(";") + ids.front() + QStringLiteral(";")).isEmpty()) {
            fichier = f.filePath();
            lignes = contenu;
        }
    }
    ASSERT_FALSE(fichier.isEmpty());
    // Each case's line is found by its id in the sixth field.
    for (std::size_t i = 0; i < kCas.size(); ++i) {
        const auto ligne = std::find_if(lignes.begin(), lignes.end(), [&](const QString &l) {
            return l.section(QLatin1Char(';'), 5, 5) == ids[i];
        });
        ASSERT_NE(ligne, lignes.end()) << kCas[i].libelle;
        const QStringList champs = ligne->split(QLatin1Char(';'));
        // The label field must be written exactly as expected.
        EXPECT_EQ(champs.value(2), QString::fromUtf8(kCas[i].ecrit)) << kCas[i].libelle;
        // A negative amount goes in column 3 and a positive one in column 4, as a positive figure
        // with two decimals: -12.5 gives "12.50" in column 3, 30.0 gives "30.00" in column 4.
        EXPECT_EQ(champs.value(kCas[i].montant < 0 ? 3 : 4),
                  QString::number(std::abs(kCas[i].montant), 'f', 2))
            << kCas[i].libelle;
    }

    // Calc opens the whole statement: not one formula; dates and amounts keep their kind.
    const QJsonObject feuilles
        = lireAvec(QStringLiteral("calc_read.py"), fichier, { QStringLiteral("2057") });
    // The raw rows of the sheet as the reader returns them, each cell with its type and value.
    const QJsonArray brut = feuilles.value(QStringLiteral("brut")).toArray();
    ASSERT_FALSE(brut.isEmpty());
    // Row 0 is the header; every other row must hold no formula, a date in column 0 and no text in
    // the amount columns.
    for (qsizetype n = 1; n < brut.size(); ++n) {
        const QJsonArray c = brut.at(n).toArray();
        for (const QJsonValue &cellule : c)
            EXPECT_NE(cellule[QStringLiteral("type")].toString(), QStringLiteral("formule"))
                << cellule[QStringLiteral("valeur")].toString().toStdString();
        EXPECT_EQ(c[0][QStringLiteral("type")].toString(), QStringLiteral("date")) << n;
        for (const int colonne : { 3, 4 })
            EXPECT_NE(c[colonne][QStringLiteral("type")].toString(), QStringLiteral("texte")) << n;
    }
    // Each label is found again in the sheet, and its amount cell must read as the same number,
    // taken without its sign.
    for (std::size_t i = 0; i < kCas.size(); ++i) {
        const auto ligne = std::find_if(brut.begin(), brut.end(), [&](const QJsonValue &l) {
            return l[2][QStringLiteral("valeur")].toString() == QString::fromUtf8(kCas[i].ecrit);
        });
        ASSERT_NE(ligne, brut.end()) << kCas[i].libelle;
        EXPECT_DOUBLE_EQ((*ligne)[kCas[i].montant < 0 ? 3 : 4][QStringLiteral("valeur")].toDouble(),
                         std::abs(kCas[i].montant))
            << kCas[i].libelle;
    }
}
