/*
 * Tests of the card-transactions window and of the dialogs it opens: card selection, typed
 * filters, CSV and accounting exports, checks in the options dialog, refusal while the global lock
 * is held, corrections (changes and deletions) and their restoration from the review window, and
 * lines withdrawn by the bank. The fixture adds three accounts and their lines through
 * DataWindowTest's helpers; the level given to loginAs decides what the window allows. Each modal
 * dialog is driven by whenModalShown, armed before the click that opens it. Messages and answers
 * pass through the fixture's dialogs, which dernierMessage reads.
 */
#include "cards/ui/FormCartesBancairesModal.h"

#include "app/GlobalLock.h"
#include "cards/ui/FormCorrectionsCartesModal.h"
#include "cards/ui/FormExportComptableCartesOptions.h"
#include "export/ui/PiedDeGrille.h"
#include "ui_data/DataWindowTest.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Identifiers of the two card accounts and of the current account, used both to create the data
// and to open the window on one account.
const QString kCarte = QStringLiteral("FR76CARTE0001");
const QString kCarte2 = QStringLiteral("FR76CARTE0002");
// Not a card account: opening the window on it falls back to all cards.
const QString kCompte = QStringLiteral("FR7630004000031234567890143");

// Two card accounts (the second one a card by its bank name only) and a current
// account; one card line already exported.
class CardsWindowTest : public DataWindowTest
{
protected:
    // Builds the first card account (type card), a second account of type checking that counts as
    // a card only through its bank name, and a current account. It adds four lines on the first
    // card, with only k3 marked exported, one line on the second card and one on the current
    // account. With all cards shown, five lines are expected: k1 to k4 and k5.
    void cartes()
    {
        carte = compte(kCarte, QStringLiteral("card"), QStringLiteral("Banque Alpha"), QStringLiteral("Jean Martin"));
        const qint64 carte2 = compte(kCarte2, QStringLiteral("checking"), QStringLiteral("Banque Alpha / CARTE"));
        const qint64 courant = compte(kCompte, QStringLiteral("checking"), QStringLiteral("Banque Alpha"));
        // Short form of ecriture for the first card account, with the card type and bank name
        // filled in.
        const auto ligne = [this](const QString &id, const QString &date, double montant, const QString &libelle,
                                  bool exportee = false) {
            return ecriture(carte, kCarte, id, date, montant, libelle, exportee, QStringLiteral("card"),
                            QStringLiteral("Banque Alpha"));
        };
        k1 = ligne(QStringLiteral("k1"), QStringLiteral("2024-01-10"), -45.9, QStringLiteral("Restaurant"));
        k2 = ligne(QStringLiteral("k2"), QStringLiteral("2024-01-11"), 30, QStringLiteral("Remboursement"));
        k3 = ligne(QStringLiteral("k3"), QStringLiteral("2024-01-05"), -12.5, QStringLiteral("Peage"), true);
        k4 = ligne(QStringLiteral("k4"), QStringLiteral("2024-01-12"), -10, QStringLiteral("Achat essence"));
        ecriture(carte2, kCarte2, QStringLiteral("k5"), QStringLiteral("2024-01-15"), -20, QStringLiteral("Librairie"), false,
                 QStringLiteral("checking"), QStringLiteral("Banque Alpha / CARTE"));
        ecriture(courant, kCompte, QStringLiteral("a1"), QStringLiteral("2024-01-15"), -99, QStringLiteral("Loyer"));
    }

    // The empty default opens the window with no account chosen; an account that is not a card is
    // treated the same way.
    std::unique_ptr<FenetreEcritures> ouvrirCartes(const QString &iban = {})
    {
        return ouvrir(TFormCartesBancairesModal::Genre(), iban);
    }

    // Points the export directory field at the test's output directory, so the exported files land
    // where fichiers and lignesFichier read them.
    void repertoire(FenetreEcritures &w) { widget<QLineEdit>(w, QStringLiteral("EditRepertoire"))->setText(outDir()); }

    // Reads one column of the T_CORRECTIONS_CARTES row whose id_bridge is cle, as text; cle is one
    // of the line references created by cartes().
    QString correction(const QString &cle, const QString &colonne)
    {
        return SqlQuery::scalar(db(), QStringLiteral("SELECT ") + colonne
                                          + QStringLiteral(" FROM T_CORRECTIONS_CARTES WHERE id_bridge = '") + cle
                                          + QStringLiteral("'"))
            .toString();
    }

    // Drives the edit dialog opened by `ouvrirDialogue`: `remplir` fills it, then it is saved.
    void modifier(FenetreEcritures &w, qint64 id, const std::function<void(QWidget *)> &remplir)
    {
        // The line must be the current one before BtnModifier is clicked, because the edit acts on
        // the focused line.
        w.selectionnerEcriture(id);
        ASSERT_EQ(w.EcritureIdCourante(), id);
        // Armed before the click below, since the click blocks until the edit dialog closes. After
        // remplir the dialog is saved. If it is still visible, the save was refused, and Cancel
        // closes it so the test does not hang.
        whenModalShown(QStringLiteral("TFormModifierCarteModal"), [&](QWidget *d) {
            remplir(d);
            d->findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("BtnAnnuler"))->click();
        });
        cliquer(w, QStringLiteral("BtnModifier"));
    }

    // Ids of the first card account and of its four lines; they stay 0 until cartes() runs.
    qint64 carte = 0, k1 = 0, k2 = 0, k3 = 0, k4 = 0;
};

// Sets the text directly, without any key handling, unlike typeText.
void saisir(QWidget *d, const char *nom, const QString &texte)
{
    d->findChild<QLineEdit *>(QString::fromLatin1(nom))->setText(texte);
}

} // namespace

// kCompte is not a card, so the selector stays on its first entry (all cards) and the full history
// of both cards loads straight onto the result page.
TEST_F(CardsWindowTest, AnIbanThatIsNoCardKeepsAllCardsAndLoadsTheirWholeHistory)
{
    loginAs(9);
    cartes();
    auto w = ouvrirCartes(kCompte);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Cartes bancaires"));
    auto *choix = widget<QComboBox>(*w, QStringLiteral("cbCarte"));
    ASSERT_EQ(choix->count(), 3);
    EXPECT_EQ(choix->currentIndex(), 0);
    EXPECT_EQ(choix->itemText(0), QStringLiteral("-- Toutes les cartes --"));
    EXPECT_EQ(choix->itemText(1), kCarte + QStringLiteral("  [Banque Alpha / Jean Martin]"));
    EXPECT_EQ(choix->itemText(2), kCarte2 + QStringLiteral("  [Banque Alpha / CARTE]"));
    EXPECT_EQ(page(*w), QStringLiteral("tsResultat"));
    // k1 to k4 on the first card plus k5 on the second; the current account's line is left out,
    // while the already exported k3 is kept.
    EXPECT_EQ(lignes(*w), 5) << "every card line, exported ones included, and no other";
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("Historique complet : 4 a exporter, 1 deja exportee(s)."));
    EXPECT_EQ(w->detail()->selectionBehavior(), QAbstractItemView::SelectRows);
    // The hidden column holds the line id used for selection.
    EXPECT_TRUE(w->detail()->isColumnHidden(12)) << "ecriture_id";
    EXPECT_TRUE(widget(*w, QStringLiteral("BtnModifier"))->isEnabled());
    EXPECT_TRUE(widget(*w, QStringLiteral("BtnSupprimer"))->isEnabled());
    // Clipping is checked at the smallest size the window allows, where it is most likely to
    // occur.
    w->resize(w->minimumSize());
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty()) << "at the smallest size: " << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("cartes-resultat"));
    // On a 1366 x 768 laptop the grid scrolls and its totals stay in sight.
    w->resize(1366, 700);
    // Passes once at least two totals are in sight: those that horsVue lists, plus each of columns
    // 7 and 8 whose section fits fully inside the viewport. For example, with both columns fully
    // visible the list already holds two entries.
    EXPECT_TRUE(waitFor([&] {
        QStringList totaux = w->piedDetail()->horsVue();
        for (int col : { 7, 8 }) {
            const QHeaderView *h = w->detail()->horizontalHeader();
            const int x = h->sectionViewportPosition(col);
            if (x >= 0 && x + h->sectionSize(col) <= w->detail()->viewport()->width())
                totaux << QString::number(col);
        }
        return totaux.size() >= 2;
    })) << "debit and credit totals under their columns or on the second line";
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty())
        << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    saveScreenshot(w.get(), QStringLiteral("cartes-1366x768"));

    cliquer(*w, QStringLiteral("BtnNouvelleSelection"));
    // The re-export option is offered on the selection page at level 9.
    EXPECT_FALSE(widget<QCheckBox>(*w, QStringLiteral("chkReexport"))->isHidden());
    saveScreenshot(w.get(), QStringLiteral("cartes-selection"));
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty()) << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    cliquer(*w, QStringLiteral("BtnGo"));
    // Once the selection is run again outside full history, only never-exported lines remain: k1,
    // k2, k4 and k5, without k3.
    EXPECT_EQ(lignes(*w), 4) << "out of full history: never-exported lines only";
}

TEST_F(CardsWindowTest, LevelSevenExportsNeverExportedLinesOnlyEvenInFullHistory)
{
    // At level 7 the re-export option is hidden and correction buttons are disabled, but export is
    // still allowed.
    loginAs(7);
    cartes();
    auto w = ouvrirCartes(kCarte);
    EXPECT_TRUE(widget<QCheckBox>(*w, QStringLiteral("chkReexport"))->isHidden());
    EXPECT_FALSE(widget(*w, QStringLiteral("BtnModifier"))->isEnabled());
    EXPECT_FALSE(widget(*w, QStringLiteral("BtnSupprimer"))->isEnabled());
    EXPECT_EQ(lignes(*w), 4) << "the grid shows the exported line too";
    repertoire(*w);
    cliquer(*w, QStringLiteral("BtnExportCSV"));

    const QStringList csv = fichiers(QStringLiteral("export_*.csv"));
    ASSERT_EQ(csv.size(), 1);
    const QStringList contenu = lignesFichier(csv.constFirst());
    // A header line plus k1, k2 and k4: the exported k3 (Peage) is shown in the grid but never
    // written again.
    EXPECT_EQ(contenu.size(), 1 + 3);
    EXPECT_FALSE(contenu.join(QLatin1Char('\n')).contains(QStringLiteral("Peage")));
    EXPECT_EQ(dialogs.texts().constLast(), QStringLiteral("3 ecriture(s) exportee(s) en CSV.\r\n") + outDir());
    EXPECT_EQ(SqlQuery::scalar(db(), QStringLiteral("SELECT type_export FROM T_EXPORTS")).toString(), QStringLiteral("EXPORT"));
    EXPECT_EQ(journal(QStringLiteral("EXPORT_CARTES")),
              (QStringList{QStringLiteral("EXPORT_CARTES|Debut export CSV cartes. Compte=") + kCarte
                               + QStringLiteral(" Mode=EXPORT Repertoire=") + outDir()
                               + QStringLiteral(" Utilisateur=TESTEUR|DEBUT|Cartes"),
                           QStringLiteral("EXPORT_CARTES|Export CSV cartes termine : 3 ecriture(s)|OK|Cartes")}));
    // After the export, the reload keeps the full history, so all four lines now read as already
    // exported.
    EXPECT_EQ(colonne(*w, QStringLiteral("Statut")), QStringList(4, QStringLiteral("Deja exportee")))
        << "still in full history after the reload";
}

TEST_F(CardsWindowTest, TypedFiltersReadBothSeparatorsAndCompareTheLargerAmount)
{
    loginAs(9);
    cartes();
    auto w = ouvrirCartes(kCarte);
    auto *libelle = widget<QLineEdit>(*w, QStringLiteral("EditFiltreLibelle"));
    auto *mini = widget<QLineEdit>(*w, QStringLiteral("EditFiltreMontantMini"));
    auto *maxi = widget<QLineEdit>(*w, QStringLiteral("EditFiltreMontantMaxi"));
    // Each case gives the label, minimum and maximum filters and the references expected, newest
    // first. The minimum accepts a comma or a dot, and its sign is ignored. Amounts are compared
    // by absolute value: a minimum of 12,5 keeps k2 (30), k1 (-45,90) and k3 (-12,50) but drops k4
    // (-10). Unreadable numbers match nothing. The label filter ignores case and also matches the
    // original bank label, as shown by "origine" finding k1.
    const struct
    {
        const char *libelle, *mini, *maxi;
        QStringList references;
    } cas[] = {
        {"", "12,5", "", {QStringLiteral("k2"), QStringLiteral("k1"), QStringLiteral("k3")}},
        {"", "12.5", "", {QStringLiteral("k2"), QStringLiteral("k1"), QStringLiteral("k3")}},
        {"", "-12.5", "", {QStringLiteral("k2"), QStringLiteral("k1"), QStringLiteral("k3")}},
        {"", "abc", "", {}},
        {"", "", "abc", {}},
        {"", "30", "30", {QStringLiteral("k2")}},
        {"", "", "12,5", {QStringLiteral("k4"), QStringLiteral("k3")}},
        {"ESSENCE", "", "", {QStringLiteral("k4")}},
        {"origine", "40", "", {QStringLiteral("k1")}},
    };
    for (const auto &c : cas) {
        libelle->setText(QString::fromUtf8(c.libelle));
        mini->setText(QString::fromUtf8(c.mini));
        // filtrer sets the last field; the expected rows are then compared.
        filtrer(maxi, QString::fromUtf8(c.maxi));
        EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), c.references) << c.libelle << " " << c.mini << " " << c.maxi;
    }
    mini->setText(QStringLiteral("30"));
    maxi->setText(QStringLiteral("30"));
    libelle->clear();
    // Return in the label field runs the filter again with a minimum and maximum of 30, which
    // leaves only k2.
    touche(libelle, Qt::Key_Return);
    // The footer adds up only the rows shown: k2's 30,00 goes in column 8 and nothing in column 7.
    EXPECT_EQ(w->piedDetail()->texte(8), QStringLiteral("30,00")) << "footer sums the lines shown";
    EXPECT_EQ(w->piedDetail()->texte(7), QStringLiteral("0,00"));
    cliquer(*w, QStringLiteral("BtnEffacerFiltres"));
    // Clearing the filters brings back all four lines of the card and empties the three fields.
    EXPECT_EQ(lignes(*w), 4);
    EXPECT_TRUE(mini->text().isEmpty() && maxi->text().isEmpty() && libelle->text().isEmpty());
}

TEST_F(CardsWindowTest, OptionsDialogChecksTheJournalAndTheCardAccount)
{
    loginAs(9);
    // A null message means the entry is accepted. The journal code is trimmed and must have 1 to
    // 10 letters, digits, - or _ (twelve characters, an inner space or an empty code are refused).
    // The account must be numeric and start with 511 or 58; a leading 512, a letter, 21 digits and
    // a lone 5 are all refused.
    const struct
    {
        const char *journal, *compte, *message;
    } cas[] = {
        {"ba", "511", nullptr},
        {" ba ", "58", nullptr},
        {"BQ_CB-1", "5110", nullptr},
        {"BANQUE-CB_01", "511", "Le code journal est obligatoire (1 a 10 lettres, chiffres, - ou _)."},
        {"AC HAT", "511", "Le code journal est obligatoire (1 a 10 lettres, chiffres, - ou _)."},
        {"", "511", "Le code journal est obligatoire (1 a 10 lettres, chiffres, - ou _)."},
        {"BA", "512000", "Le compte carte / caisse est obligatoire, numerique et doit commencer par 511 ou 58."},
        {"BA", "511A", "Le compte carte / caisse est obligatoire, numerique et doit commencer par 511 ou 58."},
        {"BA", "511000000000000000000", "Le compte carte / caisse est obligatoire, numerique et doit commencer par 511 ou 58."},
        {"BA", "5", "Le compte carte / caisse est obligatoire, numerique et doit commencer par 511 ou 58."},
    };
    for (const auto &c : cas) {
        // A new dialog for each case, so no input from the previous case carries over.
        TFormExportComptableCartesOptions dialogue(data(), nullptr);
        dialogue.show();
        QLineEdit *journal = dialogue.findChild<QLineEdit *>(QStringLiteral("FEditJournal"));
        // Typed key by key, so the field's own handling runs; that is how a lowercase "ba" becomes
        // "BA" in the field text checked below.
        typeText(journal, QString::fromUtf8(c.journal));
        dialogue.findChild<QLineEdit *>(QStringLiteral("FEditCompte511"))->setText(QString::fromUtf8(c.compte));
        // Counting the dialogs shown before the click proves that exactly one message appears on
        // refusal and none on acceptance.
        const size_t avant = dialogs.shown().size();
        dialogue.findChild<QPushButton *>(QStringLiteral("BtnExporter"))->click();
        if (c.message) {
            ASSERT_EQ(dialogs.shown().size(), avant + 1) << c.journal << " " << c.compte;
            EXPECT_EQ(dernierMessage(), QString::fromUtf8(c.message));
            EXPECT_TRUE(dialogue.isVisible()) << "the dialog stays open";
        } else {
            EXPECT_EQ(dialogs.shown().size(), avant) << c.journal << " " << c.compte;
            EXPECT_EQ(dialogue.result(), QDialog::Accepted);
            EXPECT_EQ(dialogue.codeJournal(), QString::fromUtf8(c.journal).trimmed().toUpper());
            EXPECT_EQ(journal->text().trimmed(), QString::fromUtf8(c.journal).trimmed().toUpper()) << "typed in upper case";
        }
    }
    TFormExportComptableCartesOptions dialogue(data(), nullptr);
    dialogue.show();
    EXPECT_EQ(dialogue.size(), QSize(620, 260));
    EXPECT_TRUE(clippedTexts(&dialogue).isEmpty()) << clippedTexts(&dialogue).join(QLatin1Char(',')).toStdString();
    saveScreenshot(&dialogue, QStringLiteral("cartes-options-compta"));
}

TEST_F(CardsWindowTest, AccountingExportThroughTheOptionsThenACancelledOne)
{
    loginAs(9);
    cartes();
    auto w = ouvrirCartes(kCarte);
    repertoire(*w);
    // The handler first tries account 512000, which is refused and leaves the dialog open, then
    // retries with 58 in the same dialog, which is accepted.
    whenModalShown(QStringLiteral("TFormExportComptableCartesOptions"), [](QWidget *d) {
        saisir(d, "FEditJournal", QStringLiteral("ba"));
        saisir(d, "FEditCompte511", QStringLiteral("512000"));
        d->findChild<QPushButton *>(QStringLiteral("BtnExporter"))->click();
        saisir(d, "FEditCompte511", QStringLiteral("58"));
        d->findChild<QPushButton *>(QStringLiteral("BtnExporter"))->click();
    });
    cliquer(*w, QStringLiteral("BtnExportComptable"));

    // The file name holds the card identifier and the account id, followed by a fixed suffix the
    // test expects.
    const QString nom = QStringLiteral("cartes_comptables_") + kCarte + QStringLiteral("_C") + QString::number(carte)
        + QStringLiteral("_20240205_101502.csv");
    ASSERT_EQ(fichiers(QStringLiteral("cartes_comptables_*.csv")), QStringList{nom});
    // The header plus two accounting lines for each of k1, k2 and k4; the exported k3 is left out.
    EXPECT_EQ(lignesFichier(nom).size(), 1 + 6) << "two entry lines for each never-exported transaction";
    // The journal code reaches the file in upper case even though it was entered as "ba".
    EXPECT_TRUE(lignesFichier(nom).at(1).startsWith(QStringLiteral("\"10/01/2024\";\"BA\";\"4711100\";")));
    EXPECT_EQ(dialogs.texts().constLast(), QStringLiteral("3 ecriture(s) exportee(s) en 6 lignes comptables.\r\n1 fichier(s) cree(s) "
                                                          "dans :\r\n")
                                               + outDir());
    const QStringList logs = journal(QStringLiteral("EXPORT_CARTES_COMPTABLE"));
    // Only the first and last of the three log entries are checked: the start entry, with the
    // accepted account 58, and the final summary.
    ASSERT_EQ(logs.size(), 3);
    EXPECT_EQ(logs[0], QStringLiteral("EXPORT_CARTES_COMPTABLE|Debut export comptable cartes. Journal=BA Compte=58 "
                                      "Contrepartie=4711100 Mode=EXPORT Repertoire=")
                           + outDir() + QStringLiteral(" Utilisateur=TESTEUR|DEBUT|Cartes"));
    EXPECT_EQ(logs[2], QStringLiteral("EXPORT_CARTES_COMPTABLE|Export comptable termine : 3 ecriture(s), 6 ligne(s) "
                                      "comptable(s), 1 fichier(s)|OK|Cartes"));
    EXPECT_EQ(champ(k1, QStringLiteral("format_dernier_export")).toString(), QStringLiteral("CSV-COMPTA-CB"));

    // The second run is cancelled in the options dialog: this is logged as ANNULE and no new file
    // is written.
    whenModalShown(QStringLiteral("TFormExportComptableCartesOptions"),
                   [](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("BtnAnnuler"))->click(); });
    cliquer(*w, QStringLiteral("BtnExportComptable"));
    EXPECT_EQ(journal(QStringLiteral("EXPORT_CARTES_COMPTABLE")).constLast(),
              QStringLiteral("EXPORT_CARTES_COMPTABLE|Export comptable annule dans la boite d'options|ANNULE|Cartes"));
    EXPECT_EQ(fichiers(QStringLiteral("cartes_comptables_*.csv")).size(), 1);
}

TEST_F(CardsWindowTest, AccountingExportRefusesWhileTheLockIsHeld)
{
    loginAs(9);
    cartes();
    auto w = ouvrirCartes(kCarte);
    repertoire(*w);
    // A second lock holder takes "export" first and keeps it until the test ends, so the export
    // below must be refused.
    GlobalLock autre(data());
    ASSERT_EQ(autre.tenter(QStringLiteral("export")), GlobalLock::Resultat::Acquis);
    whenModalShown(QStringLiteral("TFormExportComptableCartesOptions"), [](QWidget *d) {
        saisir(d, "FEditJournal", QStringLiteral("BA"));
        saisir(d, "FEditCompte511", QStringLiteral("511"));
        d->findChild<QPushButton *>(QStringLiteral("BtnExporter"))->click();
    });
    cliquer(*w, QStringLiteral("BtnExportComptable"));
    EXPECT_EQ(dernierMessage(), QStringLiteral("Export refuse : une synchronisation ou un export est deja en cours"));
    EXPECT_EQ(journal(QStringLiteral("EXPORT_CARTES_COMPTABLE")).constLast(),
              QStringLiteral("EXPORT_CARTES_COMPTABLE|Export refuse : une synchronisation ou un export est deja en "
                             "cours|REFUSE|Cartes"));
    // A refused export leaves no file in the output directory and no row in T_EXPORTS.
    EXPECT_TRUE(QDir(outDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
}

TEST_F(CardsWindowTest, ModifyTwiceThenDeleteThenRestoreFromTheReviewWindow)
{
    loginAs(9);
    cartes();
    auto w = ouvrirCartes(kCarte);

    // The first change checks the prefilled fields, shown with a comma and two decimals, and then
    // tries inputs that must be refused. "12 000" is invalid. Values of 10 000 000 000 000 or more
    // in absolute value, such as -1e308, are out of range. 1e400 and "inf" are invalid. A blank
    // label is refused. The handler ends without saving, and modifier's own click saves the last
    // entries.
    modifier(*w, k1, [this](QWidget *d) {
        EXPECT_EQ(d->findChild<QDateEdit *>(QStringLiteral("DateEcriture"))->date(), QDate(2024, 1, 10));
        EXPECT_FALSE(d->findChild<QCheckBox *>(QStringLiteral("DateValeurCochee"))->isChecked()) << "no value date";
        EXPECT_EQ(d->findChild<QDateEdit *>(QStringLiteral("DateValeur"))->date(), QDate(2024, 1, 10));
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("EditQuelvo"))->text(), QStringLiteral("Restaurant"));
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("EditOriginal"))->text(), QStringLiteral("Restaurant ORIGINE"));
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("EditMontant"))->text(), QStringLiteral("-45,90"));
        EXPECT_EQ(d->size(), QSize(640, 310));
        EXPECT_TRUE(clippedTexts(d).isEmpty()) << clippedTexts(d).join(QLatin1Char(',')).toStdString();
        saveScreenshot(d, QStringLiteral("cartes-modifier"));
        saisir(d, "EditMontant", QStringLiteral("12 000"));
        d->findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
        EXPECT_EQ(dernierMessage(), QStringLiteral("Montant invalide."));
        EXPECT_TRUE(d->isVisible());
        const QString horsLimites = QStringLiteral(
            "Montant hors limites : saisissez un montant inferieur a 10 000 000 000 000 en valeur absolue.");
        const struct
        {
            const char *saisi;
            QString message;
        } refus[] = { { "10000000000000", horsLimites },
                      { "-1e308", horsLimites },
                      { "1e400", QStringLiteral("Montant invalide.") },
                      { "inf", QStringLiteral("Montant invalide.") } };
        for (const auto &r : refus) {
            saisir(d, "EditMontant", QString::fromLatin1(r.saisi));
            d->findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
            EXPECT_EQ(dernierMessage(), r.message) << r.saisi;
            EXPECT_TRUE(d->isVisible());
        }
        saisir(d, "EditQuelvo", QStringLiteral("   "));
        saisir(d, "EditMontant", QStringLiteral("-12,30"));
        d->findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
        EXPECT_EQ(dernierMessage(), QStringLiteral("Le libelle Quelvo ne peut pas etre vide."));
        saisir(d, "EditQuelvo", QStringLiteral(" Resto corrige "));
    });
    EXPECT_DOUBLE_EQ(champ(k1, QStringLiteral("amount")).toDouble(), -12.3);
    EXPECT_EQ(champ(k1, QStringLiteral("description")).toString(), QStringLiteral("Resto corrige"));
    // The value date stays empty because its check box was never ticked.
    EXPECT_EQ(champ(k1, QStringLiteral("value_date")).toString(), QString());
    EXPECT_EQ(correction(QStringLiteral("k1"), QStringLiteral("action")), QStringLiteral("MODIFICATION"));
    // After saving, the window reloads and keeps the changed line focused.
    EXPECT_EQ(w->EcritureIdCourante(), k1) << "the modified line stays focused after the reload";
    EXPECT_EQ(journal(QStringLiteral("CARTE_MODIFICATION")).size(), 1);

    // The second change ticks the value date and uses a dot as the decimal separator.
    modifier(*w, k1, [](QWidget *d) {
        d->findChild<QCheckBox *>(QStringLiteral("DateValeurCochee"))->setChecked(true);
        d->findChild<QDateEdit *>(QStringLiteral("DateValeur"))->setDate(QDate(2024, 1, 9));
        saisir(d, "EditMontant", QStringLiteral("-12.30"));
        saisir(d, "EditQuelvo", QStringLiteral("Resto 2"));
    });
    EXPECT_DOUBLE_EQ(champ(k1, QStringLiteral("amount")).toDouble(), -12.3);
    EXPECT_EQ(champ(k1, QStringLiteral("value_date")).toString(), QStringLiteral("2024-01-09"));
    // The old label recorded is still the bank's original one, not the label from the first
    // change, so the correction row keeps the bank values across changes.
    EXPECT_EQ(correction(QStringLiteral("k1"), QStringLiteral("ancien_libelle_quelvo")), QStringLiteral("Restaurant"));
    EXPECT_EQ(correction(QStringLiteral("k1"), QStringLiteral("nouveau_libelle_quelvo")), QStringLiteral("Resto 2"));

    // The yes answer is queued before the click, because the confirmation blocks inside the click.
    dialogs.answerYesNo(true);
    cliquer(*w, QStringLiteral("BtnSupprimer"));
    EXPECT_EQ(dialogs.shown().back().text,
              QStringLiteral("Supprimer definitivement cette ligne de carte ?\r\n10/01/2024 - Resto 2\r\n-12,30\r\n\r\nElle "
                             "disparaitra des grilles et des exports.\r\nLa suppression est annulable a tout moment depuis le "
                             "bouton Corrections."));
    EXPECT_EQ(champ(k1, QStringLiteral("supprimee")).toInt(), 1);
    // Deleting turns the same correction row into SUPPRESSION. It keeps the bank amount as the old
    // value and the corrected amount as the new one.
    EXPECT_EQ(correction(QStringLiteral("k1"), QStringLiteral("action")), QStringLiteral("SUPPRESSION"));
    EXPECT_DOUBLE_EQ(correction(QStringLiteral("k1"), QStringLiteral("ancien_montant")).toDouble(), -45.9);
    EXPECT_DOUBLE_EQ(correction(QStringLiteral("k1"), QStringLiteral("nouveau_montant")).toDouble(), -12.3);
    EXPECT_FALSE(colonne(*w, QStringLiteral("Reference")).contains(QStringLiteral("k1")));

    // The review window lists the single correction. Restore stays disabled until a row is
    // selected. Restoring asks for confirmation, reports the result and empties the list.
    whenModalShown(QStringLiteral("TFormCorrectionsCartesModal"), [this](QWidget *d) {
        auto *revue = qobject_cast<TFormCorrectionsCartesModal *>(d);
        ASSERT_NE(revue, nullptr);
        // waitFor gives the review window time to finish opening before its list is read.
        waitFor([revue] { return revue->ouverte(); });
        auto *liste = d->findChild<QTreeWidget *>(QStringLiteral("lvCorrections"));
        ASSERT_EQ(liste->topLevelItemCount(), 1);
        QStringList textes;
        for (int c = 0; c < liste->columnCount(); ++c)
            textes << liste->topLevelItem(0)->text(c);
        EXPECT_EQ(textes, (QStringList{QStringLiteral("k1"), QStringLiteral("SUPPRESSION"), QStringLiteral("2024-01-10"),
                                       QStringLiteral("Restaurant"), QStringLiteral("(ligne supprimee)"),
                                       QStringLiteral("-45,90"), QString(), QStringLiteral("2024-02-05 10:15:02"),
                                       QStringLiteral("TESTEUR")}));
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("LabelTotal"))->text(), QStringLiteral("1 correction(s)"));
        auto *restaurer = d->findChild<QPushButton *>(QStringLiteral("BtnRestaurer"));
        EXPECT_FALSE(restaurer->isEnabled());
        liste->topLevelItem(0)->setSelected(true);
        EXPECT_TRUE(restaurer->isEnabled());
        EXPECT_EQ(revue->apres(3)->text(), QStringLiteral("(ligne supprimee de la base)"));
        EXPECT_EQ(revue->apres(4)->text(), QString());
        EXPECT_EQ(revue->avant(4)->text(), QStringLiteral("-45,90"));
        saveScreenshot(d, QStringLiteral("cartes-corrections"));
        dialogs.answerYesNo(true);
        restaurer->click();
        EXPECT_EQ(dialogs.texts().mid(dialogs.texts().size() - 2),
                  (QStringList{QStringLiteral("Annuler la suppression de cette ecriture ?\r\nElle reapparaitra immediatement "
                                              "dans les grilles et les exports."),
                               QStringLiteral("Suppression annulee. La ligne reapparait dans les grilles et les exports.")}));
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("LabelTotal"))->text(), QStringLiteral("0 correction(s)"));
        d->findChild<QPushButton *>(QStringLiteral("BtnFermer"))->click();
    });
    cliquer(*w, QStringLiteral("BtnCorrections"));
    EXPECT_EQ(champ(k1, QStringLiteral("supprimee")).toInt(), 0);
    EXPECT_TRUE(colonne(*w, QStringLiteral("Reference")).contains(QStringLiteral("k1"))) << "reloaded after the review";
}

// Restoring a change puts back the bank amount and label, deletes the correction row and writes
// one restoration log entry.
TEST_F(CardsWindowTest, RestoringAModificationBringsTheBankValuesBack)
{
    loginAs(9);
    cartes();
    auto w = ouvrirCartes(kCarte);
    modifier(*w, k4, [](QWidget *d) {
        saisir(d, "EditMontant", QStringLiteral("-11,00"));
        saisir(d, "EditQuelvo", QStringLiteral("Essence corrigee"));
    });
    ASSERT_EQ(correction(QStringLiteral("k4"), QStringLiteral("action")), QStringLiteral("MODIFICATION"));

    whenModalShown(QStringLiteral("TFormCorrectionsCartesModal"), [this](QWidget *d) {
        auto *revue = qobject_cast<TFormCorrectionsCartesModal *>(d);
        waitFor([revue] { return revue->ouverte(); });
        auto *liste = d->findChild<QTreeWidget *>(QStringLiteral("lvCorrections"));
        ASSERT_EQ(liste->topLevelItemCount(), 1);
        liste->topLevelItem(0)->setSelected(true);
        // Changed fields are marked in red: the label and amount are, the unchanged date is not.
        const QString rouge = QStringLiteral("rgb(200, 0, 0)");
        EXPECT_FALSE(revue->apres(0)->styleSheet().contains(rouge)) << "same date";
        EXPECT_TRUE(revue->apres(3)->styleSheet().contains(rouge));
        EXPECT_EQ(revue->apres(3)->text(), QStringLiteral("Essence corrigee"));
        EXPECT_TRUE(revue->apres(4)->styleSheet().contains(rouge));
        // The No answer leaves the correction in place; the Yes that follows restores it.
        dialogs.answerYesNo(false);
        d->findChild<QPushButton *>(QStringLiteral("BtnRestaurer"))->click();
        EXPECT_EQ(dialogs.shown().back().text,
                  QStringLiteral("Restaurer les valeurs bancaires d'origine ?\r\n2024-01-12 - Achat essence - -10,00"));
        EXPECT_EQ(liste->topLevelItemCount(), 1) << "nothing restored on No";
        dialogs.answerYesNo(true);
        d->findChild<QPushButton *>(QStringLiteral("BtnRestaurer"))->click();
        EXPECT_EQ(dernierMessage(), QStringLiteral("Valeurs bancaires d'origine restaurees."));
        d->findChild<QPushButton *>(QStringLiteral("BtnFermer"))->click();
    });
    cliquer(*w, QStringLiteral("BtnCorrections"));
    EXPECT_DOUBLE_EQ(champ(k4, QStringLiteral("amount")).toDouble(), -10);
    EXPECT_EQ(champ(k4, QStringLiteral("description")).toString(), QStringLiteral("Achat essence"));
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    EXPECT_EQ(journal(QStringLiteral("CARTE_RESTAURATION")).size(), 1);
}

TEST_F(CardsWindowTest, AWithdrawnCardLineShowsItWasExportedAndCannotBeCorrected)
{
    loginAs(9);
    cartes();
    // An exported line then withdrawn by the bank: it is shown but counted nowhere.
    const qint64 retiree = ecriture(carte, kCarte, QStringLiteral("kw"), QStringLiteral("2024-01-08"), -60,
                                    QStringLiteral("Hotel"), true, QStringLiteral("card"), QStringLiteral("Banque Alpha"));
    EcrituresFixture::retirer(db(), retiree, QStringLiteral("2024-02-03 08:30:00"));
    auto w = ouvrirCartes(kCarte);
    ASSERT_EQ(page(*w), QStringLiteral("tsResultat"));
    w->selectionnerEcriture(retiree);
    const QModelIndex courant = w->detail()->currentIndex();
    ASSERT_TRUE(courant.isValid());
    EXPECT_EQ(cellule(*w, courant.row(), QStringLiteral("Statut")), QStringLiteral("Retiree par la banque le 03/02/2024"));
    EXPECT_EQ(courant.siblingAtColumn(6).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Operation retiree par la banque le 03/02/2024 : affichee pour information, elle n'est "
                             "plus comptee dans les totaux ni exportee.\nElle avait deja ete exportee : si ce fichier a "
                             "ete integre en comptabilite, l'ecriture y est a annuler."));
    // The counts cover k1, k2 and k4 to export and k3 already exported; the withdrawn line appears
    // only in its own clause.
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("Historique complet : 3 a exporter, 1 deja exportee(s). 1 ecriture(s) retiree(s) par la "
                             "banque : barree(s), jamais exportee(s)."));
    // Column 7 adds up 45,90 + 12,50 + 10,00 = 68,40: the exported k3 counts, the withdrawn 60,00
    // does not.
    EXPECT_EQ(w->piedDetail()->texte(7), QStringLiteral("68,40")) << "45,90 + 12,50 + 10,00, not the 60,00 withdrawn";
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("cartes-retiree"));

    // Refused before the edit dialog would open, and by the double-click too.
    const QString refus = QStringLiteral("Ecriture retiree par la banque le 03/02/2024 : elle ne peut plus etre "
                                         "modifiee ni supprimee.");
    cliquer(*w, QStringLiteral("BtnModifier"));
    EXPECT_EQ(dernierMessage(), refus);
    cliquer(*w, QStringLiteral("BtnSupprimer"));
    EXPECT_EQ(dernierMessage(), refus);
    w->viewDetailCellDblClick(Qt::LeftButton);
    EXPECT_EQ(dernierMessage(), refus);
    // The three attempts produce only the refusal, with no confirmation before it, and nothing is
    // written.
    EXPECT_EQ(dialogs.texts(), QStringList(3, refus)) << "no confirmation asked";
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0);
    EXPECT_EQ(champ(retiree, QStringLiteral("supprimee")).toInt(), 0);
}

TEST_F(CardsWindowTest, CorrectionsAreForLevelNineAndNeedAFocusedLine)
{
    // At level 8 both static entry points refuse with their level message before anything else.
    loginAs(8);
    cartes();
    auto w = ouvrirCartes(kCarte);
    w->selectionnerEcriture(k1);
    TFormCartesBancairesModal::ModifierSelection(*w);
    EXPECT_EQ(dernierMessage(), QStringLiteral("La correction des cartes est reservee au niveau 9."));
    TFormCartesBancairesModal::SupprimerSelection(*w);
    EXPECT_EQ(dernierMessage(), QStringLiteral("La suppression des lignes de carte est reservee au niveau 9."));

    // A double-click by a level-8 user opens nothing; a dialog appearing would be closed and noted.
    bool ouvert = false;
    // A guard timer closes any modal that appears and notes it, so a wrongly opened dialog cannot
    // block sendEvent forever.
    QTimer garde;
    QObject::connect(&garde, &QTimer::timeout, [&] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            ouvert = true;
            m->close();
        }
    });
    garde.start(50);
    const QRect cellule = w->detail()->visualRect(w->detail()->model()->index(0, 3));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(cellule.center()), w->detail()->viewport()->mapToGlobal(QPointF(cellule.center())),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->detail()->viewport(), &dbl);
    // Pumping events lets the guard run once before the check.
    QApplication::processEvents();
    EXPECT_FALSE(ouvert);
    garde.stop();

    // Raised to level 9 with no current line, the edit now stops at "select a line first".
    data().session().changerDroits(9, data().user_courant_droits());
    w->detail()->setCurrentIndex({});
    TFormCartesBancairesModal::ModifierSelection(*w);
    EXPECT_EQ(dernierMessage(), QStringLiteral("Selectionnez d'abord une ligne dans la grille."));

    whenModalShown(QStringLiteral("TFormModifierCarteModal"), [&](QWidget *d) {
        ouvert = true;
        d->findChild<QPushButton *>(QStringLiteral("BtnAnnuler"))->click();
    });
    // The same double-click event, now at level 9, opens the edit dialog, which the handler
    // cancels, so no correction row is written.
    QApplication::sendEvent(w->detail()->viewport(), &dbl);
    EXPECT_TRUE(ouvert) << "level 9: the double-click opens the edit dialog";
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 0) << "cancelled";
}

TEST_F(CardsWindowTest, EntryPointOpensTheSelectionPageFromTheMenu)
{
    loginAs(7);
    cartes();
    QString pageVue;
    // The handler waits for the window to finish opening, records the current page of pcCartes and
    // closes it from the selection page so that Executer returns.
    whenModalShown(QStringLiteral("TFormCartesBancairesModal"), [&](QWidget *modal) {
        auto *f = qobject_cast<FenetreEcritures *>(modal);
        ASSERT_NE(f, nullptr);
        waitFor([f] { return f->ouverte(); });
        pageVue = f->findChild<QStackedWidget *>(QStringLiteral("pcCartes"))->currentWidget()->objectName();
        f->findChild<QPushButton *>(QStringLiteral("BtnFermerSelection"))->click();
    });
    // With no parent and an empty account, the window opens on the selection page, unlike the
    // result page reached with an account given.
    TFormCartesBancairesModal::Executer(nullptr, data(), {});
    EXPECT_EQ(pageVue, QStringLiteral("tsSelection"));
}
