// An installation prepared and run by the built programs keeps its bank data, its
// settings and its exports, also in a folder the user names, away from the other
// users of the machine: folders 0770, files 0660.
#include "support/InstallationE2E.h"
#include "support/MasqueSession.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every entry under the folder with its mode, the folder itself first.
QList<QPair<QString, int>> modesSous(const QString &dossier)
{
    QList<QPair<QString, int>> out{ { dossier, MasqueSession::mode(dossier) } };
    QDirIterator it(dossier, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.append({ path, MasqueSession::mode(path) });
    }
    return out;
}

} // namespace

TEST(InstallationFileModesTest, NothingTheProgramsCreateIsReadableByOtherUsers)
{
    const MasqueSession masque;
    InstallationE2E inst(QStringLiteral("demo"));
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    QTemporaryDir choisi; // the folder the user names for the exports
    ASSERT_TRUE(choisi.isValid());
    const QString csv = choisi.filePath(QStringLiteral("releves-csv"));
    const QString ofx = choisi.filePath(QStringLiteral("releves-ofx"));

    const InstallationE2E::Run synchro = inst.synchro();
    ASSERT_EQ(synchro.exitCode, 0) << synchro.err.toStdString();
    const InstallationE2E::Run enCsv = inst.exporter(QStringLiteral("CSV"), csv);
    ASSERT_GT(enCsv.exitCode, 0) << enCsv.err.toStdString();
    const InstallationE2E::Run enOfx = inst.tresoline(
        { QStringLiteral("export"), InstallationE2E::kCode, QStringLiteral("tous"), QStringLiteral("-"),
          QStringLiteral("-"), QStringLiteral("OFX"), ofx, QStringLiteral("OUI") });
    ASSERT_GT(enOfx.exitCode, 0) << enOfx.err.toStdString();

    const QString datas = inst.home() + QStringLiteral("/datas");
    const struct
    {
        QString path;
        int attendu;
    } attendus[] = {
        { datas, 0770 },
        { datas + QStringLiteral("/releves"), 0770 },
        { datas + QStringLiteral("/dossiers"), 0770 },
        { datas + QStringLiteral("/commun"), 0770 },
        { datas + QStringLiteral("/MORVANEBANK.db"), 0660 },
        { datas + QStringLiteral("/Tresoline.ini"), 0660 },
        { datas + QStringLiteral("/releves/liste_comptes_bridge.csv"), 0660 },
        { csv, 0770 },
        { ofx, 0770 },
    };
    for (const auto &a : attendus)
        EXPECT_EQ(MasqueSession::mode(a.path), a.attendu)
            << a.path.toStdString() << " " << std::oct << MasqueSession::mode(a.path);

    int exports = 0;
    for (const QString &dossier : { csv, ofx }) {
        for (const auto &[path, m] : modesSous(dossier)) {
            if (path == dossier)
                continue;
            ++exports;
            EXPECT_EQ(m, 0660) << path.toStdString() << " " << std::oct << m;
        }
    }
    EXPECT_GE(exports, 2) << "one statement per account and format at least";

    // Whatever else the runs left (lock file, journal files): nothing for other users.
    for (const auto &[path, m] : modesSous(datas))
        EXPECT_EQ(m & 07, 0) << path.toStdString() << " " << std::oct << m;
}
