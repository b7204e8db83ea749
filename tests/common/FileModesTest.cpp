// Files and folders the program creates leave other local users out, whatever the
// mask of the session that runs it.
#include "common/FileModes.h"
#include "common/AtomicFile.h"
#include "support/MasqueSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(FileModes, AtomicFilesAreForOwnerAndGroupOnly)
{
    // With this mask in place a plain mkdir gives 0755 (asserted in the folder test), so the
    // tighter modes checked here must come from the program's own mode handling.
    const MasqueSession masque;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString neuf = dir.filePath(QStringLiteral("releve.csv"));
    const QString ancien = dir.filePath(QStringLiteral("liste_comptes_bridge.csv"));
    {
        QFile f(ancien);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ancien");
    }
    // The old file starts readable by others; its replacement must not keep 0644 but come out 0660
    // like a new file.
    ASSERT_TRUE(QFile::setPermissions(
        ancien, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_EQ(MasqueSession::mode(ancien), 0644);
    // A new path and an already existing one must end with the same mode.
    for (const QString &path : { neuf, ancien }) {
        QString error;
        ASSERT_TRUE(AtomicFile::write(path, QByteArray("contenu"), error)) << error.toStdString();
        EXPECT_EQ(MasqueSession::mode(path), 0660) << path.toStdString();
    }
}

TEST(FileModes, CreatedFoldersAreForOwnerAndGroupOnly)
{
    const MasqueSession masque;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("existant")));
    ASSERT_EQ(MasqueSession::mode(dir.filePath(QStringLiteral("existant"))), 0755);
    const QString profond = dir.filePath(QStringLiteral("existant/exports/2026/mars"));
    // Every missing level is created in one call, and a second call on the now existing folder
    // still returns true.
    ASSERT_TRUE(FileModes::creerDossier(profond));
    EXPECT_TRUE(FileModes::creerDossier(profond)) << "an existing folder is fine";
    // Each of the three levels it created gets 0770.
    for (const char *cree : { "existant/exports", "existant/exports/2026", "existant/exports/2026/mars" })
        EXPECT_EQ(MasqueSession::mode(dir.filePath(QString::fromLatin1(cree))), 0770) << cree;
    EXPECT_EQ(MasqueSession::mode(dir.filePath(QStringLiteral("existant"))), 0755)
        << "a folder it did not create is left alone";

    // A shared installation's folder hands its group down through the set-group-id bit.
    const QString partage = dir.filePath(QStringLiteral("partage"));
    ASSERT_TRUE(QDir().mkdir(partage));
    // 02770 sets the set-group-id bit; the folders created below then carry 02770 too, so the bit
    // is kept rather than masked off.
    ASSERT_EQ(::chmod(QFile::encodeName(partage).constData(), 02770), 0);
    ASSERT_TRUE(FileModes::creerDossier(partage + QStringLiteral("/datas/releves")));
    EXPECT_EQ(MasqueSession::mode(partage + QStringLiteral("/datas")), 02770);
    EXPECT_EQ(MasqueSession::mode(partage + QStringLiteral("/datas/releves")), 02770);

    QFile bloquant(dir.filePath(QStringLiteral("fichier")));
    ASSERT_TRUE(bloquant.open(QIODevice::WriteOnly));
    bloquant.close();
    // A regular file in the middle of the path makes creation return false.
    EXPECT_FALSE(FileModes::creerDossier(dir.filePath(QStringLiteral("fichier/sous-dossier"))));
}

TEST(FileModes, OtherUsersLoseTheirRightsOnExistingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        int avant;
        int apres;
    } cases[]
        = { { 0644, 0640 }, { 0666, 0660 }, { 0755, 0750 }, { 0777, 0770 }, { 0660, 0660 }, { 0600, 0600 } };
    const QString path = dir.filePath(QStringLiteral("base.db"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    for (const auto &c : cases) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(c.avant)), 0);
        FileModes::retirerAutres(path);
        // std::oct makes a failure print the starting mode in octal, as written in the table.
        EXPECT_EQ(MasqueSession::mode(path), c.apres) << std::oct << c.avant;
    }
    FileModes::retirerAutres(dir.filePath(QStringLiteral("absent.db"))); // nothing to do, no failure
}
