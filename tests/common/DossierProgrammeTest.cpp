/*
 * Checks how DossierProgramme::resoudre picks the data folder. A non-blank home argument comes
 * first. Next comes the absolute path written in the installation file under
 * <prefix>/share/tresoline. Otherwise it falls back to the folder of the executable. Each case
 * builds its own temporary prefix through Installation, and only that prefix's bin folder is
 * handed to resoudre, so the file is found from that folder. Expected values may hold the {bin}
 * token, which is replaced per case with that temporary bin path.
 */
#include "common/DossierProgramme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// <prefix>/bin with, when given, the installation file naming the shared data folder.
struct Installation
{
    QTemporaryDir prefix;

    QString bin() const { return prefix.path() + QStringLiteral("/bin"); }

    // A null pointer leaves only the bin folder, as in a build tree; otherwise the file holds
    // exactly the given bytes, line ending included.
    explicit Installation(const QByteArray *AFichier)
    {
        QDir().mkpath(bin());
        if (!AFichier)
            return;
        QDir().mkpath(prefix.path() + QStringLiteral("/share/tresoline"));
        QFile f(prefix.path() + QStringLiteral("/share/tresoline/dossier-donnees"));
        if (f.open(QIODevice::WriteOnly))
            f.write(*AFichier);
    }
};

} // namespace

TEST(DossierProgramme, HomeThenSharedFolderOfAnInstallationThenFolderOfTheExecutable)
{
    const QByteArray partage("/var/lib/tresoline\n");
    // Surrounding blanks and CR LF are trimmed, the doubled slash collapsed and the trailing slash
    // dropped, so the expected result is /var/lib/tresoline.
    const QByteArray partageNonNettoye("  /var/lib//tresoline/ \r\n");
    const QByteArray relatif("var/lib/tresoline\n");
    const QByteArray vide("\n");
    const struct
    {
        const char *cas;
        QString home;
        const QByteArray *fichier; // nullptr: a build tree, no installation file
        QString attendu; // "{bin}": the folder of the executable
    } cas[] = {
        { "build tree", {}, nullptr, QStringLiteral("{bin}") },
        { "build tree, blank home", QStringLiteral("  "), nullptr, QStringLiteral("{bin}") },
        { "installed", {}, &partage, QStringLiteral("/var/lib/tresoline") },
        { "installed, path cleaned", {}, &partageNonNettoye, QStringLiteral("/var/lib/tresoline") },
        { "installed, home wins", QStringLiteral("/srv/compta"), &partage, QStringLiteral("/srv/compta") },
        { "build tree, home wins", QStringLiteral("/srv/compta"), nullptr, QStringLiteral("/srv/compta") },
        { "relative path ignored", {}, &relatif, QStringLiteral("{bin}") },
        { "empty file ignored", {}, &vide, QStringLiteral("{bin}") },
    };
    for (const auto &c : cas) {
        const Installation inst(c.fichier);
        ASSERT_TRUE(inst.prefix.isValid());
        QString attendu = c.attendu;
        // Each case has its own temporary prefix, so the token can only be resolved once that
        // prefix exists.
        attendu.replace(QStringLiteral("{bin}"), inst.bin());
        EXPECT_EQ(DossierProgramme::resoudre(c.home, inst.bin()), attendu) << c.cas;
    }
}
