/*
 * Exercises the company identification window on the company row of the database. On opening, it
 * stores a console security code at once, hides the placeholder name and proposes an export folder
 * without storing it. A save is refused with one reason per broken rule and leaves the window
 * open. The console code is filtered as it is typed, and a valid save stores trimmed values and
 * logs without the code. On opening, the window also warns of a stored Bridge user id that the
 * identifier rules reject.
 */
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "company/IdentificationSociete.h"
#include "company/ui/IdentificationSocieteWindow.h"
#include "db/SqlQuery.h"
#include "ui/UiTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class CompanyWindowTest : public UiTest
{
protected:
    // Looks a line edit up by object name; this gives null when the window has no such child.
    QLineEdit *field(QWidget &w, const char *name) { return w.findChild<QLineEdit *>(QString::fromLatin1(name)); }
    // Reads one column of the company row with the lowest societe_id; the column name is pasted
    // into the SQL, so it must be a plain column name.
    QString stored(const QString &column)
    {
        return SqlQuery::scalar(data().UnConnection_dossier(),
                                QStringLiteral("SELECT ") + column
                                    + QStringLiteral(" FROM T_IDENTIFICATION_SOCIETE ORDER BY societe_id LIMIT 1"))
            .toString();
    }
    void fill(IdentificationSocieteWindow &w, const QString &name, const QString &email)
    {
        field(w, "EditRaisonSociale")->setText(name);
        field(w, "EditEmail")->setText(email);
    }
};

} // namespace

TEST_F(CompanyWindowTest, OpeningStoresAConsoleCodeAndProposesTheExportFolder)
{
    loginAs(9);
    // A lower-case placeholder with a trailing dot, to check the window still treats it as no
    // name.
    SqlQuery::run(data().UnConnection_dossier(),
                  QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale = 'a renseigner.'"));
    IdentificationSocieteWindow window(data(), nullptr);
    window.show();
    const QString code = field(window, "EditCodeSecuriteConsole")->text();
    EXPECT_TRUE(IdentificationSociete::CodeSecuriteConsoleValide(code)) << code.toStdString();
    // The code is written as soon as the window opens, so cancelling below leaves it stored.
    EXPECT_EQ(stored(QStringLiteral("code_securite_console")), code) << "stored at once, even if cancelled";
    EXPECT_EQ(field(window, "EditRaisonSociale")->text(), QString()) << "the placeholder is not shown";
    // The proposed folder is the program path plus datas/releves; it is only shown, and the column
    // stays empty until a save.
    EXPECT_EQ(field(window, "EditRepertoireExport")->text(),
              data().chemin_prog() + QStringLiteral("datas/releves"));
    EXPECT_EQ(stored(QStringLiteral("repertoire_export")), QString());
    EXPECT_FALSE(field(window, "EditContactEmail")->isVisible());
    EXPECT_TRUE(window.findChild<QPlainTextEdit *>(QStringLiteral("MemoInfo"))->isReadOnly());
    // Fixed size, so the layout and the screenshot stay comparable.
    EXPECT_EQ(window.size(), QSize(620, 542));
    EXPECT_TRUE(clippedTexts(&window).isEmpty()) << clippedTexts(&window).join(QLatin1Char(',')).toStdString();
    saveScreenshot(&window, QStringLiteral("company"));
    window.findChild<QPushButton *>(QStringLiteral("BtnAnnuler"))->click();
    EXPECT_FALSE(window.FEnregistre);
    EXPECT_EQ(stored(QStringLiteral("code_securite_console")), code);
}

TEST_F(CompanyWindowTest, SaveRefusesPlaceholderNameBadEmailAndBadCode)
{
    loginAs(9);
    IdentificationSocieteWindow window(data(), nullptr);
    window.show();
    // Each case breaks one rule and keeps the others valid: an upper-case placeholder name, a name
    // of spaces only, an email with no dot after the @, an email with nothing before the @, and a
    // seven-character code.
    const struct
    {
        const char *name;
        const char *email;
        const char *code;
        const char *message;
    } cases[] = {
        {"A RENSEIGNER", "compta@dupont.fr", "AB12CD34", "La raison sociale de la societe emettrice est obligatoire."},
        {"  ", "compta@dupont.fr", "AB12CD34", "La raison sociale de la societe emettrice est obligatoire."},
        {"SARL Dupont", "compta@dupont", "AB12CD34",
         "L'email des rapports de synchronisation est obligatoire et doit etre valide."},
        {"SARL Dupont", "@dupont.fr", "AB12CD34",
         "L'email des rapports de synchronisation est obligatoire et doit etre valide."},
        {"SARL Dupont", "compta@dupont.fr", "AB12CD3",
         "Le code de securite console doit contenir exactement 8 lettres ou chiffres."},
    };
    // One window serves every case, which also shows that a refusal leaves it open and usable for
    // the next try.
    for (const auto &c : cases) {
        fill(window, QString::fromUtf8(c.name), QString::fromUtf8(c.email));
        field(window, "EditCodeSecuriteConsole")->setText(QString::fromUtf8(c.code));
        window.findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
        ASSERT_FALSE(dialogs.shown().empty());
        // Every refusal reads the same prefix, then CRLF, then the single reason.
        EXPECT_EQ(dialogs.shown().back().text,
                  QStringLiteral("Impossible d'enregistrer la societe emettrice :\r\n") + QString::fromUtf8(c.message));
        EXPECT_FALSE(window.FEnregistre);
        EXPECT_TRUE(window.isVisible()) << "the window stays open";
    }
    // No case reached the database: the name column is still empty.
    EXPECT_EQ(stored(QStringLiteral("raison_sociale")), QString());
}

TEST_F(CompanyWindowTest, CodeIsTypedUpperCaseAtMostEightAndTheSaveIsLoggedWithoutIt)
{
    loginAs(9);
    IdentificationSocieteWindow window(data(), nullptr);
    window.show();
    QLineEdit *code = field(window, "EditCodeSecuriteConsole");
    code->clear();
    code->setFocus();
    // Traced: a and b are upper-cased, the hyphen is dropped, and 1 2 c d 3 4 make eight
    // characters, so e and f are refused.
    typeText(code, QStringLiteral("ab-12cd34ef"));
    EXPECT_EQ(code->text(), QStringLiteral("AB12CD34")) << "hyphen refused, eight characters at most";

    // Scripts the folder chooser's answer; the edit must then show exactly that path.
    dialogs.answerFolder(home() + QStringLiteral("exports"));
    window.findChild<QPushButton *>(QStringLiteral("BtnChoisirRepertoire"))->click();
    EXPECT_EQ(field(window, "EditRepertoireExport")->text(), home() + QStringLiteral("exports"));

    // The name padded with spaces is stored trimmed.
    fill(window, QStringLiteral("  SARL Dupont "), QStringLiteral("compta@dupont.fr"));
    window.findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
    EXPECT_TRUE(window.FEnregistre);
    // A valid save accepts the dialog as well as setting FEnregistre.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(stored(QStringLiteral("raison_sociale")), QStringLiteral("SARL Dupont"));
    EXPECT_EQ(stored(QStringLiteral("code_securite_console")), QStringLiteral("AB12CD34"));
    EXPECT_EQ(stored(QStringLiteral("repertoire_export")), home() + QStringLiteral("exports"));
    // The first log line is taken as the one this save wrote; it must say that a code is
    // configured without containing the code.
    const QString log = logLines(data()).constFirst();
    EXPECT_TRUE(log.contains(QStringLiteral("code console configure"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("AB12CD34")));
}

TEST_F(CompanyWindowTest, OpeningWarnsOfAStoredBridgeUserIdBridgeWouldRefuse)
{
    loginAs(9);
    // The stored ids are one with a space, one with accented letters, one valid, and none; only
    // the first two should warn.
    const struct
    {
        QString stocke;
        bool avertit;
    } cas[] = {
        { QStringLiteral("SARL DUPONT"), true },
        { QStringLiteral("SOCIÉTÉ-DUPONT"), true },
        { QStringLiteral("SARL-DUPONT"), false },
        { QString(), false },
    };
    for (const auto &c : cas) {
        // Every company row is updated, so the window reads the tested id whichever row it opens.
        SqlQuery(data().UnConnection_dossier(),
                 QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET bridge_external_user_id = :id"))
            .bind(QStringLiteral(":id"), c.stocke)
            .exec();
        // The box count before opening; a warning shows as exactly one more box.
        const std::size_t avant = dialogs.shown().size();
        IdentificationSocieteWindow window(data(), nullptr);
        window.show();
        if (!c.avertit) {
            EXPECT_EQ(dialogs.shown().size(), avant) << c.stocke.toStdString();
            continue;
        }
        ASSERT_EQ(dialogs.shown().size(), avant + 1) << c.stocke.toStdString();
        const auto &montre = dialogs.shown().back();
        EXPECT_EQ(montre.kind, QStringLiteral("warn"));
        // The warning begins with the message the identifier rules give for that id, then points
        // to the Bridge users window.
        EXPECT_TRUE(montre.text.startsWith(IdentifiantUtilisateurBridge::messageInvalide(c.stocke)))
            << montre.text.toStdString();
        EXPECT_TRUE(montre.text.contains(QStringLiteral("fenetre Utilisateurs Bridge")));
    }
}
