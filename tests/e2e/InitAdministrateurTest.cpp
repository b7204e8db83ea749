// tresoline-init --administrateur: the demo and unattended set-ups get an
// installation whose first administrator can log in at once, the password coming
// from standard input; a weak password or a second administrator is refused and
// leaves the users as they were.
#include "common/Configuration.h"
#include "db/DataModule.h"
#include "security/MorvaneSecurityUsers.h"
#include "security/MorvaneUtilisateur.h"
#include "support/InstallationE2E.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The exit code stays -1000 when the process does not finish in time, so it matches none of the
// expected codes.
struct Init
{
    int exitCode = -1000;
    QString err;
};

// Runs tresoline-init on a home folder with fixed company details and the given administrator
// login, feeding the password through standard input.
Init init(const QString &home, const QString &login, const QByteArray &stdinText)
{
    QProcess p;
    p.start(InstallationE2E::binary("tresoline-init"),
            { QStringLiteral("--home"), home, QStringLiteral("--societe"), QStringLiteral("Atelier Lefevre"),
              QStringLiteral("--email"), QStringLiteral("compta@lefevre.test"), QStringLiteral("--code"),
              QStringLiteral("ABCD1234"), QStringLiteral("--bridge-user"), QStringLiteral("LEFEVRE"),
              QStringLiteral("--administrateur"), login });
    p.write(stdinText);
    // Closing the channel ends standard input, so the case with no input sees end of input at once
    // instead of waiting.
    p.closeWriteChannel();
    Init r;
    // Up to 60 seconds for the init to finish; past that the default result is returned.
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(InitAdministrateurTest, CreatesTheFirstAdministratorOnceWithAValidPasswordFromStandardInput)
{
    // An empty accepted password marks a refused case: the installation must then still ask for a
    // first administrator.
    const struct
    {
        const char *cas;
        QByteArray entree;
        int code;
        QString erreur; // start of standard error
        QString accepte; // password the login must then accept; empty: no administrator
    } cas[] = {
        { "valid", "Demo2026!\n", 0, {}, QStringLiteral("Demo2026!") },
        { "crlf line end", "Demo2026!\r\n", 0, {}, QStringLiteral("Demo2026!") },
        { "too short", "abc1\n", 2, QStringLiteral("Mot de passe de l'administrateur"), {} },
        { "no digit", "motdepasse\n", 2, QStringLiteral("Mot de passe de l'administrateur"), {} },
        { "nothing on input", "", 2, QStringLiteral("Mot de passe de l'administrateur"), {} },
    };
    for (const auto &c : cas) {
        // A fresh home folder for each case, so each init is the first on its installation.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const Init r = init(home.path(), QStringLiteral("demo"), c.entree);
        EXPECT_EQ(r.exitCode, c.code) << c.cas << " " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.erreur)) << c.cas << " " << r.err.toStdString();

        // The installation is reopened through a data module to read its users as the desktop
        // would.
        DataModule dm(Configuration::defaults(home.path()));
        dm.DataModuleCreate();
        // An administrator is still required exactly when the case was refused, so a refusal
        // creates no user.
        EXPECT_EQ(MorvaneSecurityUsers::AdministrateurInitialRequis(dm), c.accepte.isEmpty()) << c.cas;
        if (c.accepte.isEmpty())
            continue;
        MorvaneUtilisateur user;
        QString erreur;
        EXPECT_TRUE(MorvaneSecurityUsers::Authentifier(dm, QStringLiteral("demo"), c.accepte, user, erreur))
            << c.cas << " " << erreur.toStdString();
        // The created administrator must carry level 9.
        EXPECT_EQ(user.Niveau, 9) << c.cas;
    }
}

TEST(InitAdministrateurTest, ASecondAdministratorIsRefusedAndTheFirstKeepsItsPassword)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The first administrator must be created, so the second call is the only one refused.
    ASSERT_EQ(init(home.path(), QStringLiteral("demo"), "Demo2026!\n").exitCode, 0);
    const Init second = init(home.path(), QStringLiteral("autre"), "Autre2026!\n");
    // The second administrator is refused with code 2, the code the weak-password cases expect.
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_TRUE(second.err.startsWith(QStringLiteral("Un administrateur existe deja")))
        << second.err.toStdString();

    DataModule dm(Configuration::defaults(home.path()));
    dm.DataModuleCreate();
    MorvaneUtilisateur user;
    QString erreur;
    // The first administrator's password still works after the refusal.
    EXPECT_TRUE(MorvaneSecurityUsers::Authentifier(dm, QStringLiteral("demo"), QStringLiteral("Demo2026!"),
                                                   user, erreur))
        << erreur.toStdString();
    // The refused login was not created, so it cannot log in.
    EXPECT_FALSE(MorvaneSecurityUsers::Authentifier(dm, QStringLiteral("autre"), QStringLiteral("Autre2026!"),
                                                    user, erreur));
}
