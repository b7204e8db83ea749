/*
 * Tests the bank statements window end to end by filling the test database with accounts and
 * lines, opening the window through TFormRelevesBancairesModal and driving it with clicks, keys
 * and direct calls. The checks cover the grids, footer totals, warning label, written files,
 * T_EXPORTS rows and journal entries. Each test runs in a set order: login level first, then the
 * data, then opening the window, since the chooser and any opening selection are checked right
 * after opening. Clicking GO reads the selection into the detail grid and the recap. After each
 * export the grids are read again, and tests check that reload as well as the files. The last two
 * tests read accounts one step at a time to check progressive loading against a read done in one
 * go.
 */
#include "export/ui/FormRelevesBancairesModal.h"

#include "app/GlobalLock.h"
#include "export/ui/PiedDeGrille.h"
#include "ui_data/DataWindowTest.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>

namespace {

// Compared as plain strings, the four IBANs rank A, C, D, B from highest to lowest. The grids list
// accounts by IBAN in descending order, so this ranking fixes every expected row order below.
const QString kIbanA = QStringLiteral("FR7630004000031234567890143");
const QString kIbanB = QStringLiteral("FR7611111000011111111111111");
const QString kIbanC = QStringLiteral("FR7620041000011111111111111");
const QString kIbanD = QStringLiteral("FR7617515000011111111111111");

// Two current accounts (one line of A already exported), a card account and an
// account that is a card only by its bank name, in lower case.
class StatementsWindowTest : public DataWindowTest
{
protected:
    // Most tests use this data. It must run after loginAs and before the window opens, because the
    // chooser is checked right after opening. The never-exported lines of non-card accounts are
    // a1, a2 and b1, which give 12,50 + 30,00 = 42,50 of debit and 100,00 of credit, the totals
    // the footer tests expect.
    void comptes()
    {
        // Only A has a client name, so the chooser shows it as bank / client and the account
        // search can find it by that client.
        const qint64 a = compte(kIbanA, QStringLiteral("checking"), QStringLiteral("Banque Alpha"), QStringLiteral("SARL Dupont"));
        const qint64 b = compte(kIbanB, QStringLiteral("savings"), QStringLiteral("Banque Beta"));
        // Kept out of the chooser by its card account type.
        const qint64 c = compte(QStringLiteral("FR76CARTE0001"), QStringLiteral("card"), QStringLiteral("Banque Alpha"));
        // Typed checking, yet still kept out, because its bank name contains the lower-case word
        // for card. The chooser count of 3 in the first test depends on this.
        const qint64 d = compte(QStringLiteral("FR76CARTE0002"), QStringLiteral("checking"), QStringLiteral("Banque Alpha / carte"));
        // The grid shows this label as "Achat carte", without the semicolon.
        a1 = ecriture(a, kIbanA, QStringLiteral("a1"), QStringLiteral("2024-01-10"), -12.5, QStringLiteral("Achat; carte"));
        a2 = ecriture(a, kIbanA, QStringLiteral("a2"), QStringLiteral("2024-01-12"), 100, QStringLiteral("Virement"));
        // The trailing true leaves a3 already exported (stamped 2024-01-31). Plain selections hide
        // it, and only history or reexport show it as Deja exportee.
        a3 = ecriture(a, kIbanA, QStringLiteral("a3"), QStringLiteral("2024-01-05"), -7, QStringLiteral("Frais"), true);
        b1 = ecriture(b, kIbanB, QStringLiteral("b1"), QStringLiteral("2024-01-20"), -30, QStringLiteral("Prelevement"));
        // Card lines are stored, but none of them appears in any grid these tests check.
        ecriture(c, QStringLiteral("FR76CARTE0001"), QStringLiteral("c1"), QStringLiteral("2024-01-11"), -9,
                 QStringLiteral("Carte"), false, QStringLiteral("card"), QStringLiteral("Banque Alpha"));
        ecriture(d, QStringLiteral("FR76CARTE0002"), QStringLiteral("d1"), QStringLiteral("2024-01-11"), -4,
                 QStringLiteral("Carte"), false, QStringLiteral("checking"), QStringLiteral("Banque Alpha / carte"));
    }

    // Four current accounts of three lines each; C holds a line the bank withdrew. In the
    // grids' order (IBAN descending): A, C, D, B.
    void quatreComptes()
    {
        // Used by the progressive loading tests: 12 lines, of which 11 count once C's third line
        // is withdrawn. Debits: A and B give 10,25 + 3,00 each, C only 10,25 and D 10,25 + 75,50,
        // for 122,50 in all. Credits are 4 × 200 = 800,00.
        const std::pair<QString, QString> comptes[] = {
            {kIbanA, QStringLiteral("A")}, {kIbanB, QStringLiteral("B")}, {kIbanC, QStringLiteral("C")}, {kIbanD, QStringLiteral("D")}};
        for (const auto &[iban, suffixe] : comptes) {
            // Each account gets its own bank and client, so recap rows and chooser entries stay
            // distinct.
            const qint64 id = compte(iban, QStringLiteral("checking"), QStringLiteral("Banque ") + suffixe,
                                     QStringLiteral("Client ") + suffixe);
            ecriture(id, iban, QStringLiteral("x1-") + suffixe, QStringLiteral("2024-01-10"), -10.25, QStringLiteral("Frais"));
            ecriture(id, iban, QStringLiteral("x2-") + suffixe, QStringLiteral("2024-01-12"), 200, QStringLiteral("Virement"));
            // D's third line debits 75,50 instead of 3,00, which puts it first when the grid is
            // sorted by debit in descending order.
            const qint64 trois = ecriture(id, iban, QStringLiteral("x3-") + suffixe, QStringLiteral("2024-01-15"),
                                          iban == kIbanD ? -75.5 : -3, QStringLiteral("Prelevement"));
            // C's third line stays in the grid and in totalSelection's 12, but drops out of the
            // footer count and the totals.
            if (iban == kIbanC)
                EcrituresFixture::retirer(db(), trois, QStringLiteral("2024-02-03 08:30:00"));
        }
    }

    // Every text of the recap grid, row by row.
    QStringList recapTextes(FenetreEcritures &w)
    {
        // Builds one string per row with the cells joined by '|', so two recaps can be compared as
        // plain lists.
        QStringList out;
        // Reads through the model rather than the view, so columns the view hides, such as the
        // balance, are compared too.
        const QAbstractItemModel *m = w.recap()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList ligne;
            for (int c = 0; c < m->columnCount(); ++c)
                ligne << m->index(r, c).data().toString();
            out << ligne.join(QLatin1Char('|'));
        }
        return out;
    }

    // Each account read at the test's pace, never by the event loop on its own.
    static void lirePasAPas(FenetreEcritures &w) { w.setReglagesChargement({0, 0, 0, 3600 * 1000}); }

    // Opens the statements window. With an IBAN and historique set, it opens straight on that
    // account's lines, exported ones included. With the defaults it stays on the selection page
    // until GO.
    std::unique_ptr<FenetreEcritures> ouvrirReleves(const QString &iban = {}, bool historique = false)
    {
        return ouvrir(TFormRelevesBancairesModal::Genre(), iban, historique);
    }

    // Exports take their destination from this edit, so tests point it at a scratch folder before
    // exporting.
    void repertoire(FenetreEcritures &w, const QString &dossier)
    {
        widget<QLineEdit>(w, QStringLiteral("EditRepertoire"))->setText(dossier);
    }

    // Line ids of A's three lines and B's line, set by comptes and used to read stored fields back
    // through champ. They stay 0 in tests that only call quatreComptes.
    qint64 a1 = 0, a2 = 0, a3 = 0, b1 = 0;
};

} // namespace

TEST_F(StatementsWindowTest, FromTheMenuGoLoadsEveryNeverExportedLineOfTheNonCardAccounts)
{
    // Level 7 is the lowest level allowed to export, and it does not see the reexport box.
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Relevés bancaires"));
    EXPECT_EQ(page(*w), QStringLiteral("tsSelection"));
    auto *choix = widget<QComboBox>(*w, QStringLiteral("cbCompte"));
    // Both the card account and the account named as a card are dropped, which leaves the
    // all-accounts entry, A and B.
    ASSERT_EQ(choix->count(), 3) << "no card account, not even one named a card only by its bank";
    EXPECT_EQ(choix->itemText(0), QStringLiteral("-- Tous les comptes (hors cartes) --"));
    EXPECT_EQ(choix->itemText(1), kIbanA + QStringLiteral("  [Banque Alpha / SARL Dupont]  (checking)"));
    EXPECT_EQ(choix->itemText(2), kIbanB + QStringLiteral("  [Banque Beta]  (savings)"));
    EXPECT_EQ(choix->currentIndex(), 0);
    // The box stays hidden at level 7; the level 9 test shows it visible.
    EXPECT_TRUE(widget<QCheckBox>(*w, QStringLiteral("chkReexport"))->isHidden()) << "level 7";
    // The default destination is the statements subfolder under the program's folder.
    EXPECT_EQ(widget<QLineEdit>(*w, QStringLiteral("EditRepertoire"))->text(),
              data().chemin_prog() + QStringLiteral("datas/releves/"));
    // No label or button text is cut off on the selection page at its default size.
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty()) << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("releves-selection"));

    cliquer(*w, QStringLiteral("BtnGo"));
    // An empty dialog list means GO worked; if a message did appear, its text is printed.
    EXPECT_TRUE(dialogs.shown().empty()) << dernierMessage().toStdString();
    EXPECT_EQ(page(*w), QStringLiteral("tsResultat"));
    // A comes before B by IBAN, and within A lines come newest first (a2 dated 12/01, a1 dated
    // 10/01). a3 is hidden as already exported.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), (QStringList{QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("b1")}));
    EXPECT_EQ(colonne(*w, QStringLiteral("Statut")), QStringList(3, QStringLiteral("A exporter")));
    // Row 1 is a1: the debit shows as a positive amount with a decimal comma, the credit cell is
    // empty and the date reads dd/MM/yyyy.
    EXPECT_EQ(cellule(*w, 1, QStringLiteral("Libelle Bridge")), QStringLiteral("Achat carte"));
    EXPECT_EQ(cellule(*w, 1, QStringLiteral("Debit")), QStringLiteral("12,50"));
    EXPECT_EQ(cellule(*w, 1, QStringLiteral("Credit")), QString());
    EXPECT_EQ(cellule(*w, 1, QStringLiteral("Date ecriture")), QStringLiteral("10/01/2024"));
    EXPECT_EQ(cellule(*w, 0, QStringLiteral("iban")), kIbanA);
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("3 ecriture(s) a exporter. Les ecritures deja exportees sont masquees."));
    PiedDeGrille *pied = w->piedDetail();
    // Footer slot 1 sits under the iban column and counts lines. Slots 7 and 8 total debits and
    // credits: 12,50 + 30,00 = 42,50 and 100,00.
    EXPECT_EQ(pied->texte(1), QStringLiteral("3")) << "count under iban";
    EXPECT_EQ(pied->texte(7), QStringLiteral("42,50"));
    EXPECT_EQ(pied->texte(8), QStringLiteral("100,00"));
    // One recap row per account with lines: A and B.
    EXPECT_EQ(w->recap()->model()->rowCount(), 2);
    EXPECT_TRUE(w->recap()->isColumnHidden(9)) << "Solde";
    EXPECT_EQ(w->detail()->selectionBehavior(), QAbstractItemView::SelectItems);
    // Twelve columns and no edit button, because this window only reads lines.
    EXPECT_EQ(w->detail()->model()->columnCount(), 12) << "no ecriture_id column in the statements window";
    EXPECT_EQ(w->findChild<QPushButton *>(QStringLiteral("BtnModifier")), nullptr);
    // Nothing is cut off at the window's smallest size either.
    w->resize(w->minimumSize());
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty()) << "at the smallest size: " << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("releves-resultat"));

    // The recap row filters the grid; unselecting it shows every account again.
    w->recap()->setCurrentIndex(w->recap()->model()->index(1, 0));
    // Recap row 1 is B, so the grid and footer narrow to b1, with count 1 and debit 30,00.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{QStringLiteral("b1")});
    EXPECT_EQ(pied->texte(1), QStringLiteral("1"));
    EXPECT_EQ(pied->texte(7), QStringLiteral("30,00"));
    // Clearing the recap selection shows all three lines again.
    w->recap()->selectionModel()->clearSelection();
    EXPECT_EQ(lignes(*w), 3);
}

TEST_F(StatementsWindowTest, AWithdrawnLineIsShownStruckOutButNeitherCountedNorExported)
{
    loginAs(7);
    comptes();
    // aw debits 500 on account A and is dated 11/01. That places it between a2 (12/01) and a1
    // (10/01), in row 1.
    const qint64 retiree = ecriture(champ(a1, QStringLiteral("compte_id")).toLongLong(), kIbanA, QStringLiteral("aw"), QStringLiteral("2024-01-11"), -500,
                                    QStringLiteral("Retrait banque"));
    // Marks aw as withdrawn by the bank on 03/02/2024; the status, tooltip and label repeat that
    // day.
    EcrituresFixture::retirer(db(), retiree, QStringLiteral("2024-02-03 08:30:00"));
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));

    // In its place among its neighbours, with the reason in the status.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")),
              (QStringList{QStringLiteral("a2"), QStringLiteral("aw"), QStringLiteral("a1"), QStringLiteral("b1")}));
    EXPECT_EQ(cellule(*w, 1, QStringLiteral("Statut")), QStringLiteral("Retiree par la banque le 03/02/2024"));
    EXPECT_EQ(cellule(*w, 0, QStringLiteral("Statut")), QStringLiteral("A exporter"));
    const QAbstractItemModel *m = w->detail()->model();
    // Columns are checked by index: 6 is the struck-out label and 0 holds the status, which stays
    // plain so the reason can be read. Rows that are not withdrawn keep a plain font.
    EXPECT_TRUE(m->index(1, 6).data(Qt::FontRole).value<QFont>().strikeOut()) << "label struck out";
    EXPECT_FALSE(m->index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut()) << "the reason stays readable";
    EXPECT_FALSE(m->index(0, 6).data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_EQ(m->index(1, 3).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Operation retiree par la banque le 03/02/2024 : affichee pour information, elle n'est "
                             "plus comptee dans les totaux ni exportee."));
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("3 ecriture(s) a exporter. Les ecritures deja exportees sont masquees. 1 ecriture(s) "
                             "retiree(s) par la banque : barree(s), jamais exportee(s)."));
    PiedDeGrille *pied = w->piedDetail();
    EXPECT_EQ(pied->texte(1), QStringLiteral("3"));
    // The footer still reads 42,50: a withdrawn line is shown but is left out of counts and
    // totals.
    EXPECT_EQ(pied->texte(7), QStringLiteral("42,50")) << "without the 500,00 withdrawn";
    EXPECT_EQ(pied->texte(8), QStringLiteral("100,00"));
    // A's recap debit is 12,50, also without aw.
    EXPECT_EQ(w->recap()->model()->index(0, 7).data().toString(), QStringLiteral("12,50")) << "recap of A";
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("releves-retiree"));

    // The typed filters treat it like any line; the totals still leave it out.
    filtrer(widget<QLineEdit>(*w, QStringLiteral("EditFiltreLibelle")), QStringLiteral("retrait"));
    // Filtered down to aw alone, the count falls to 0 and the debit to 0,00. Filters show a
    // withdrawn line, but totals never include it.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{QStringLiteral("aw")});
    EXPECT_EQ(pied->texte(1), QStringLiteral("0"));
    EXPECT_EQ(pied->texte(7), QStringLiteral("0,00"));
    cliquer(*w, QStringLiteral("BtnEffacerFiltres"));

    // The CSV export writes the three countable lines over two files, and aw keeps no export date
    // and an export count of 0.
    repertoire(*w, outDir());
    cliquer(*w, QStringLiteral("BtnExportCSV"));
    EXPECT_EQ(dialogs.texts().constFirst(), QStringLiteral("3 ecriture(s) exportee(s) en CSV.\r\n") + outDir());
    QStringList ecrites;
    for (const QString &f : fichiers(QStringLiteral("export_*.csv")))
        ecrites += lignesFichier(f);
    // One header per account file plus a1, a2 and b1.
    EXPECT_EQ(ecrites.size(), 2 + 3) << "headers and the three neighbours";
    EXPECT_TRUE(ecrites.filter(QStringLiteral("Retrait banque")).isEmpty());
    EXPECT_TRUE(champ(retiree, QStringLiteral("date_export")).isNull());
    EXPECT_EQ(champ(retiree, QStringLiteral("nb_exports")).toInt(), 0);
    // Summed over T_EXPORTS rows, exactly three lines were exported.
    EXPECT_EQ(compter(QStringLiteral("SELECT SUM(nb_ecritures_exportees) FROM T_EXPORTS")), 3);

    // Still there after the reload, now alone: the user sees why nothing is left to export.
    EXPECT_EQ(page(*w), QStringLiteral("tsResultat"));
    // After the reload only aw remains, because exported lines are hidden. The single dialog shows
    // the reload added no message.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{QStringLiteral("aw")});
    EXPECT_EQ(dialogs.texts().size(), 1) << dernierMessage().toStdString();
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("0 ecriture(s) a exporter. Les ecritures deja exportees sont masquees. 1 ecriture(s) "
                             "retiree(s) par la banque : barree(s), jamais exportee(s)."));
    // OFX finds no countable line, so it says so and writes no file.
    cliquer(*w, QStringLiteral("BtnExportOFX"));
    EXPECT_EQ(dernierMessage(), QStringLiteral("Aucune ecriture a exporter avec cette option."));
    EXPECT_TRUE(fichiers(QStringLiteral("*.ofx")).isEmpty());
}

TEST_F(StatementsWindowTest, FullHistoryFromTheMainWindowThenANewSelection)
{
    loginAs(7);
    comptes();
    // A's IBAN passed in lower case with historique true opens straight on the result page, with A
    // found in the chooser.
    auto w = ouvrirReleves(kIbanA.toLower(), true);
    EXPECT_EQ(page(*w), QStringLiteral("tsResultat"));
    EXPECT_EQ(widget<QComboBox>(*w, QStringLiteral("cbCompte"))->currentIndex(), 1) << "IBAN found ignoring case";
    // History adds a3, dated 05/01, which comes last in newest-first order and is marked Deja
    // exportee.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), (QStringList{QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a3")}));
    EXPECT_EQ(cellule(*w, 2, QStringLiteral("Statut")), QStringLiteral("Deja exportee"));
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("Historique complet : 2 a exporter, 1 deja exportee(s)."));
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("releves-historique"));

    // Back on the selection page, GO runs a plain selection, so a3 is hidden again and the label
    // reverts.
    cliquer(*w, QStringLiteral("BtnNouvelleSelection"));
    EXPECT_EQ(page(*w), QStringLiteral("tsSelection"));
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), (QStringList{QStringLiteral("a2"), QStringLiteral("a1")}));
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("2 ecriture(s) a exporter. Les ecritures deja exportees sont masquees."));
}

TEST_F(StatementsWindowTest, OfxExportOfTwoAccountsWritesTwoStatementsAndReloads)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    repertoire(*w, outDir());
    // Two accounts give two OFX files named releve_..., one T_EXPORTS row of type EXPORT each, and
    // OFX recorded as each line's last format.
    cliquer(*w, QStringLiteral("BtnExportOFX"));

    const QStringList ofx = fichiers(QStringLiteral("*.ofx"));
    ASSERT_EQ(ofx.size(), 2) << ofx.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(ofx[0].startsWith(QStringLiteral("releve_")));
    EXPECT_TRUE(ofx[1].startsWith(QStringLiteral("releve_")));
    // The second message comes from the reload after the export. Every line is now exported, so
    // the selection is empty and the window goes back to the selection page.
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("3 ecriture(s) exportee(s) dans 2 fichier(s) OFX.\r\n") + outDir(),
                                            QStringLiteral("Aucune ecriture trouvee pour cette selection.")}));
    // The last entry sums up the export as '|'-joined fields: the line and file counts, the mode
    // and the folder.
    EXPECT_EQ(journal(QStringLiteral("EXPORT_RELEVES")).constLast(),
              QStringLiteral("EXPORT_RELEVES|Export OFX termine : 3 ecriture(s), 2 fichier(s), mode EXPORT, repertoire ")
                  + outDir() + QStringLiteral("|OK|Releves"));
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = 'OFX' AND type_export = 'EXPORT'")), 2);
    EXPECT_EQ(champ(b1, QStringLiteral("format_dernier_export")).toString(), QStringLiteral("OFX"));
    EXPECT_EQ(page(*w), QStringLiteral("tsSelection")) << "every line exported: the reload finds none";
}

TEST_F(StatementsWindowTest, CsvExportWritesTheWholeSelectionWhateverTheGridShowsAndTheLinesDisappear)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    // The label filter and recap row 0 narrow the grid to a2, yet the CSV export below still
    // writes all three lines of the selection.
    filtrer(widget<QLineEdit>(*w, QStringLiteral("EditFiltreLibelle")), QStringLiteral("virement"));
    w->recap()->setCurrentIndex(w->recap()->model()->index(0, 0));
    ASSERT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{QStringLiteral("a2")});
    repertoire(*w, outDir());
    cliquer(*w, QStringLiteral("BtnExportCSV"));

    const QStringList csv = fichiers(QStringLiteral("export_*.csv"));
    ASSERT_EQ(csv.size(), 2);
    // Both files together hold two headers plus a1, a2 and b1.
    EXPECT_EQ(lignesFichier(csv.constFirst()).size() + lignesFichier(csv.constLast()).size(), 2 + 3)
        << "headers and all three lines, not the filtered view";
    ASSERT_GE(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts().constFirst(), QStringLiteral("3 ecriture(s) exportee(s) en CSV.\r\n") + outDir());
    const QStringList logs = journal(QStringLiteral("EXPORT_RELEVES"));
    ASSERT_EQ(logs.size(), 2);
    // Compte is empty because the selection covers every account. The start entry comes before the
    // end entry, so exactly two entries are logged.
    EXPECT_EQ(logs[0], QStringLiteral("EXPORT_RELEVES|Debut export CSV releves. Compte= Mode=EXPORT Repertoire=") + outDir()
                           + QStringLiteral(" Utilisateur=TESTEUR|DEBUT|Releves"));
    EXPECT_EQ(logs[1], QStringLiteral("EXPORT_RELEVES|Export CSV releves termine : 3 ecriture(s)|OK|Releves"));
    // Lines newly exported get the new stamp. a3 was not part of this export and keeps its first
    // stamp, 2024-01-31.
    for (qint64 id : {a1, a2, b1})
        EXPECT_EQ(champ(id, QStringLiteral("date_export")).toString(), QStringLiteral("2024-02-05"));
    EXPECT_EQ(champ(a3, QStringLiteral("date_export")).toString(), QStringLiteral("2024-01-31")) << "first stamp kept";
    // The reload of never-exported lines finds none, so the grid is empty and the reload's message
    // says so.
    EXPECT_EQ(lignes(*w), 0) << "the reload shows never-exported lines only";
    EXPECT_EQ(dernierMessage(), QStringLiteral("Aucune ecriture trouvee pour cette selection."));
}

TEST_F(StatementsWindowTest, ReexportAtLevelNineAsksFirstAndLogsTheAnswer)
{
    loginAs(9);
    comptes();
    auto w = ouvrirReleves();
    // At level 9 the reexport box is visible and unchecked. Checked, GO lists a3 too: four lines,
    // three to export and one already exported.
    auto *box = widget<QCheckBox>(*w, QStringLiteral("chkReexport"));
    ASSERT_FALSE(box->isHidden());
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(lignes(*w), 4);
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("Reexport : 3 a exporter, 1 deja exportee(s)."));
    repertoire(*w, outDir());

    // Answering No to the reexport warning writes nothing and journals the refusal as ANNULE.
    dialogs.answerYesNo(false);
    cliquer(*w, QStringLiteral("BtnExportCSV"));
    // The warning names the format and shows an empty Compte, because the selection covers every
    // account.
    EXPECT_EQ(dernierMessage(),
              QStringLiteral("ATTENTION - REEXPORTATION\r\n\r\nLes ecritures deja exportees vont etre exportees une nouvelle "
                             "fois.\r\nSi le fichier precedent a deja ete integre en comptabilite, cela peut y creer des "
                             "doublons.\r\n\r\nFormat : CSV\r\nCompte : \r\n\r\nConfirmer la reexportation ?"));
    EXPECT_EQ(journal(QStringLiteral("REEXPORT")).constLast(),
              QStringLiteral("REEXPORT|Reexportation abandonnee par TESTEUR. Format=CSV Compte=|ANNULE|Releves"));
    EXPECT_TRUE(fichiers(QStringLiteral("*.csv")).isEmpty());

    // Answering Yes logs a REEXPORT entry with status ALERTE and writes two CSV files. A's
    // T_EXPORTS row is typed REEXPORT, and a3's export count reaches 2.
    dialogs.answerYesNo(true);
    cliquer(*w, QStringLiteral("BtnExportCSV"));
    EXPECT_EQ(journal(QStringLiteral("REEXPORT")).constLast(),
              QStringLiteral("REEXPORT|REEXPORTATION confirmee par TESTEUR. Format=CSV Compte= : des ecritures deja "
                             "exportees vont etre reexportees.|ALERTE|Releves"));
    EXPECT_EQ(fichiers(QStringLiteral("*.csv")).size(), 2);
    EXPECT_EQ(SqlQuery::scalar(db(), QStringLiteral("SELECT type_export FROM T_EXPORTS WHERE iban = '") + kIbanA
                                          + QStringLiteral("'")).toString(),
              QStringLiteral("REEXPORT"));
    EXPECT_EQ(champ(a3, QStringLiteral("nb_exports")).toInt(), 2);
    // The reload stays in reexport mode, so all four lines now count as already exported.
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("Reexport : 0 a exporter, 4 deja exportee(s)."));
}

TEST_F(StatementsWindowTest, EveryExportRefusesWhileASynchronisationHoldsTheLock)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    repertoire(*w, outDir());
    // Takes the global lock as a synchronisation would, so both export buttons must refuse while
    // it is held.
    GlobalLock synchro(data());
    ASSERT_EQ(synchro.tenter(QStringLiteral("synchro")), GlobalLock::Resultat::Acquis);

    // Each format is refused with the same message and a REFUSE journal entry, checked per button.
    for (const QString &bouton : {QStringLiteral("BtnExportCSV"), QStringLiteral("BtnExportOFX")}) {
        cliquer(*w, bouton);
        EXPECT_EQ(dernierMessage(), QStringLiteral("Export refuse : une synchronisation ou un export est deja en cours"))
            << bouton.toStdString();
        EXPECT_EQ(journal(QStringLiteral("EXPORT_RELEVES")).constLast(),
                  QStringLiteral("EXPORT_RELEVES|Export refuse : une synchronisation ou un export est deja en cours|REFUSE|Releves"));
    }
    // No file is written, only a3 (exported during set-up) has an export date, and the grid keeps
    // its three lines.
    EXPECT_TRUE(QDir(outDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL")), 1);
    EXPECT_EQ(lignes(*w), 3) << "the grid is left as it was";

    // Once the lock is released, the CSV export goes ahead and writes the two account files.
    synchro.liberer();
    cliquer(*w, QStringLiteral("BtnExportCSV"));
    EXPECT_EQ(fichiers(QStringLiteral("*.csv")).size(), 2) << "free again once the synchronisation is over";
}

TEST_F(StatementsWindowTest, BelowLevelSevenExportsAreDisabledAndRefusedWithTheRightsLine)
{
    loginAs(6);
    comptes();
    // At level 6 the export buttons, the browse button and the folder edit are all disabled.
    auto w = ouvrirReleves(kIbanA, true);
    for (const QString &nom : {QStringLiteral("BtnExportCSV"), QStringLiteral("BtnExportOFX"), QStringLiteral("BtnParcourir")})
        EXPECT_FALSE(widget(*w, nom)->isEnabled()) << nom.toStdString();
    EXPECT_FALSE(widget<QLineEdit>(*w, QStringLiteral("EditRepertoire"))->isEnabled());

    // Calling the click handlers directly gets past the disabled buttons. Both still refuse, each
    // adding one DROITS entry, and the levels message shows twice.
    w->BtnExportCSVClick();
    TFormRelevesBancairesModal::BtnExportOFXClick(*w);
    EXPECT_EQ(journal(QStringLiteral("DROITS")),
              (QStringList{QStringLiteral("DROITS|Tentative export CSV releves refusee pour TESTEUR|REFUSE|Releves"),
                           QStringLiteral("DROITS|Tentative export OFX releves refusee pour TESTEUR|REFUSE|Releves")}));
    EXPECT_EQ(dialogs.texts(), QStringList(2, QStringLiteral("Export reserve aux niveaux 7, 8 et 9.")));
}

TEST_F(StatementsWindowTest, DestinationFolderIsCheckedBeforeAnything)
{
    loginAs(7);
    comptes();
    // A plain file named bloque makes any path below it impossible to create, so bloque/sous fails
    // the writable check.
    QFile bloque(home() + QStringLiteral("bloque"));
    ASSERT_TRUE(bloque.open(QIODevice::WriteOnly));
    bloque.close();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    // A blank folder asks for one. A folder that cannot be created is reported with a trailing
    // slash added to the path.
    const struct
    {
        QString dossier;
        QString message;
    } cas[] = {
        {QStringLiteral("   "), QStringLiteral("Indiquez un repertoire de destination.")},
        {home() + QStringLiteral("bloque/sous"),
         QStringLiteral("Repertoire inaccessible en ecriture :\r\n") + home() + QStringLiteral("bloque/sous/")},
    };
    // Each bad folder is refused for CSV and OFX before any export row is written, so T_EXPORTS
    // stays empty.
    for (const auto &c : cas) {
        repertoire(*w, c.dossier);
        cliquer(*w, QStringLiteral("BtnExportCSV"));
        EXPECT_EQ(dernierMessage(), c.message);
        cliquer(*w, QStringLiteral("BtnExportOFX"));
        EXPECT_EQ(dernierMessage(), c.message);
    }
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);

    // Browse opens the folder dialog on the edit's current text and writes the chosen folder back
    // into the edit.
    repertoire(*w, home() + QStringLiteral("ancien"));
    dialogs.answerFolder(home() + QStringLiteral("choisi"));
    cliquer(*w, QStringLiteral("BtnParcourir"));
    EXPECT_EQ(dialogs.shown().back().title, QStringLiteral("Repertoire de destination"));
    EXPECT_EQ(dialogs.shown().back().text, home() + QStringLiteral("ancien")) << "opens on the current folder";
    EXPECT_EQ(widget<QLineEdit>(*w, QStringLiteral("EditRepertoire"))->text(), home() + QStringLiteral("choisi"));
}

TEST_F(StatementsWindowTest, DatesBoundTheSelectionAndAnUnreadableDateIsSaidSo)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    auto *debut = widget<QLineEdit>(*w, QStringLiteral("edDateMin"));
    auto *fin = widget<QLineEdit>(*w, QStringLiteral("edDateMax"));
    // 32 January does not exist, so GO shows the error and stays on the selection page.
    debut->setText(QStringLiteral("32/01/2024"));
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(dernierMessage(), QStringLiteral("Date début invalide (jj/mm/aaaa) : 32/01/2024"));
    EXPECT_EQ(page(*w), QStringLiteral("tsSelection"));
    // A start date without leading zeros is accepted. An ISO date for the end is not, since the
    // format asked for is jj/mm/aaaa.
    debut->setText(QStringLiteral("1/1/2024"));
    fin->setText(QStringLiteral("2024-01-11"));
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(dernierMessage(), QStringLiteral("Date fin invalide (jj/mm/aaaa) : 2024-01-11"));

    // Between 01/01 and 11/01 only a1 (10/01) is left: a2 is dated 12/01, b1 20/01, and a3 is
    // hidden as exported.
    fin->setText(QStringLiteral("11/01/2024"));
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{QStringLiteral("a1")});
}

TEST_F(StatementsWindowTest, EntryPointOpensModallyAndAClosedDatabaseClosesTheWindow)
{
    loginAs(7);
    comptes();
    bool vu = false;
    // The modal entry point blocks while the window runs, so the checks happen in this callback.
    // It waits until the window is open, records whether the selection page shows, then closes the
    // window so Executer returns.
    whenModalShown(QStringLiteral("TFormRelevesBancairesModal"), [&](QWidget *modal) {
        auto *f = qobject_cast<FenetreEcritures *>(modal);
        ASSERT_NE(f, nullptr);
        waitFor([f] { return f->ouverte(); });
        vu = f->findChild<QStackedWidget *>(QStringLiteral("pcReleves"))->currentWidget()->objectName()
            == QStringLiteral("tsSelection");
        f->findChild<QPushButton *>(QStringLiteral("BtnFermerSelection"))->click();
    });
    // A null parent, empty IBAN and no history open the window on the selection page.
    TFormRelevesBancairesModal::Executer(nullptr, data(), {}, false);
    EXPECT_TRUE(vu);

    // With the connection closed before opening, the window names the database type as not
    // connected, stays hidden and ends Rejected.
    QSqlDatabase connexion = db();
    connexion.close();
    auto w = ouvrirReleves();
    EXPECT_EQ(dernierMessage(), surPostgresql() ? QStringLiteral("Base PostgreSQL non connectee.")
                                                : QStringLiteral("Base SQLite non connectee."));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
}

TEST_F(StatementsWindowTest, CamtAndCfonbExportsAskBeforeWritingBalancesTheBankDidNotConfirm)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    repertoire(*w, outDir());
    // Both statement formats are enabled at level 7 once a selection is loaded.
    ASSERT_TRUE(widget<QPushButton>(*w, QStringLiteral("BtnExportCAMT"))->isEnabled());
    ASSERT_TRUE(widget<QPushButton>(*w, QStringLiteral("BtnExportCFONB"))->isEnabled());

    // No synchronisation ever read these accounts' balances.
    dialogs.answerYesNo(false);
    // No synchronisation stored balances for these accounts, so CAMT asks first and the message
    // lists each statement's reason. Answering No writes nothing, journals ANNULE and adds no
    // T_EXPORTS row.
    cliquer(*w, QStringLiteral("BtnExportCAMT"));
    EXPECT_TRUE(dernierMessage().startsWith(QStringLiteral(
        "Les soldes de ces releves ne sont pas confirmes par la banque :\r\n\r\nReleve CAMT ")))
        << dernierMessage().toStdString();
    EXPECT_TRUE(dernierMessage().contains(QStringLiteral("aucun solde bancaire releve pour ce compte")));
    EXPECT_TRUE(fichiers(QStringLiteral("*")).isEmpty());
    EXPECT_EQ(journal(QStringLiteral("EXPORT_RELEVES")).constLast(),
              QStringLiteral("EXPORT_RELEVES|Export CAMT avec soldes non confirmes : annule|ANNULE|Releves"));
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);

    dialogs.answerYesNo(true);
    // Answering Yes lets CFONB write one *_cfonb120.txt file per account, add two T_EXPORTS rows
    // and record CFONB as b1's last format.
    cliquer(*w, QStringLiteral("BtnExportCFONB"));
    EXPECT_EQ(fichiers(QStringLiteral("*_cfonb120.txt")).size(), 2);
    EXPECT_TRUE(dialogs.texts().contains(
        QStringLiteral("3 ecriture(s) exportee(s) dans 2 fichier(s) CFONB.\r\n") + outDir()));
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = 'CFONB'")), 2);
    EXPECT_EQ(champ(b1, QStringLiteral("format_dernier_export")).toString(), QStringLiteral("CFONB"));
    // Counts journal lines that are unconfirmed-balance alerts with status ALERTE; there is one
    // per account file, so two.
    int alertes = 0;
    for (const QString &ligne : journal(QStringLiteral("EXPORT_RELEVES")))
        alertes += ligne.contains(QStringLiteral(": soldes non confirmes par la banque ("))
            && ligne.endsWith(QStringLiteral("|ALERTE|Releves"));
    EXPECT_EQ(alertes, 2);
}

TEST_F(StatementsWindowTest, BelowLevelSevenTheStatementFormatsAreDisabled)
{
    loginAs(6);
    comptes();
    auto w = ouvrirReleves();
    for (const QString &nom : { QStringLiteral("BtnExportCAMT"), QStringLiteral("BtnExportCFONB") })
        EXPECT_FALSE(widget<QPushButton>(*w, nom)->isEnabled()) << nom.toStdString();
}

TEST_F(StatementsWindowTest, ALineTheBankChangedAfterItsExportIsMarkedUntilItIsExportedAgain)
{
    loginAs(9);
    comptes();
    // Marks a3, already exported, as changed by the bank on 05/02/2024, and stores the date,
    // amount and label it was exported with. The tooltip quotes these old values.
    SqlQuery::run(
        db(),
        QStringLiteral("UPDATE T_ECRITURES SET modif_banque_le = '2024-02-05 07:00:00', "
                       "modif_banque_ancienne_date = '2024-01-04', modif_banque_ancien_montant = -5, "
                       "modif_banque_ancien_libelle = 'Frais tenue' WHERE ecriture_id = ")
            + QString::number(a3));
    auto w = ouvrirReleves();
    // Reexport mode is needed here, because a plain selection would hide the already exported a3.
    widget<QCheckBox>(*w, QStringLiteral("chkReexport"))->setChecked(true);
    cliquer(*w, QStringLiteral("BtnGo"));
    // a3's row is looked up rather than assumed. autre is row 0, or row 1 when a3 is first, so it
    // is never a3's row.
    const int rang = static_cast<int>(colonne(*w, QStringLiteral("Reference")).indexOf(QStringLiteral("a3")));
    ASSERT_GE(rang, 0);
    const int autre = rang == 0 ? 1 : 0;
    EXPECT_EQ(cellule(*w, rang, QStringLiteral("Statut")),
              QStringLiteral("Modifiee par la banque le 05/02/2024"));
    EXPECT_EQ(cellule(*w, autre, QStringLiteral("Statut")), QStringLiteral("A exporter"));
    const QAbstractItemModel *m = w->detail()->model();
    // Only the changed row's date cell gets the orange background; other rows carry no background
    // role at all.
    EXPECT_EQ(m->index(rang, 3).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 228, 181));
    EXPECT_FALSE(m->index(autre, 3).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(
        m->index(rang, 3).data(Qt::ToolTipRole).toString(),
        QStringLiteral("Operation modifiee par la banque le 05/02/2024 apres son export.\nExportee avec : "
                       "date 04/01/2024, montant -5,00, libelle Frais tenue.\nLa ligne montre les valeurs "
                       "actuelles de la banque : l'ecriture est a corriger en comptabilite."));
    EXPECT_EQ(
        widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
        QStringLiteral("Reexport : 3 a exporter, 1 deja exportee(s). 1 ecriture(s) modifiee(s) par la banque "
                       "apres export (en orange) : a corriger en comptabilite."));
    w->resize(1280, 760);
    saveScreenshot(w.get(), QStringLiteral("releves-modifiee-banque"));

    // Exported again, with the bank's values: the books get them, the mark goes.
    repertoire(*w, outDir());
    // Yes to the reexport warning. After the export, the reload shows a3 as Deja exportee and its
    // orange mark is gone.
    dialogs.answerYesNo(true);
    cliquer(*w, QStringLiteral("BtnExportCSV"));
    const int apres
        = static_cast<int>(colonne(*w, QStringLiteral("Reference")).indexOf(QStringLiteral("a3")));
    ASSERT_GE(apres, 0);
    EXPECT_EQ(cellule(*w, apres, QStringLiteral("Statut")), QStringLiteral("Deja exportee"));
    EXPECT_FALSE(w->detail()->model()->index(apres, 3).data(Qt::BackgroundRole).isValid());
}

TEST_F(StatementsWindowTest, ADirectDebitStillToComeIsShownButLeftForTheExportAfterItsDay)
{
    loginAs(7);
    comptes();
    // f1 on B is dated 08/02/2024 and is then flagged future: a direct debit still to come.
    const qint64 f1 = ecriture(champ(b1, QStringLiteral("compte_id")).toLongLong(), kIbanB, QStringLiteral("f1"),
                               QStringLiteral("2024-02-08"), -2216, QStringLiteral("Prelevement Urssaf"));
    SqlQuery::run(db(), QStringLiteral("UPDATE T_ECRITURES SET future = 1 WHERE ecriture_id = ") + QString::number(f1));
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    const int rang = static_cast<int>(colonne(*w, QStringLiteral("Reference")).indexOf(QStringLiteral("f1")));
    ASSERT_GE(rang, 0);
    // The grid still says A exporter, while the tooltip on column 0 says the statement formats
    // carry it from its day on.
    EXPECT_EQ(cellule(*w, rang, QStringLiteral("Statut")), QStringLiteral("A exporter"));
    EXPECT_EQ(w->detail()->model()->index(rang, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Operation a venir : les releves OFX, CAMT et CFONB la portent a partir de son jour"));

    repertoire(*w, outDir());
    // OFX writes a1, a2 and b1 in two files and holds f1 back. The message and an INFO journal
    // entry count the one line left, and f1 stays unstamped.
    cliquer(*w, QStringLiteral("BtnExportOFX"));
    const QString aVenir = QStringLiteral("1 ecriture(s) datee(s) apres aujourd'hui laissee(s) pour un prochain export");
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts().first(),
              QStringLiteral("3 ecriture(s) exportee(s) dans 2 fichier(s) OFX.\r\n") + outDir() + QStringLiteral("\r\n") + aVenir);
    EXPECT_TRUE(journal(QStringLiteral("EXPORT_RELEVES")).contains(QStringLiteral("EXPORT_RELEVES|") + aVenir + QStringLiteral("|INFO|Releves")));
    EXPECT_TRUE(champ(f1, QStringLiteral("date_export")).toString().isEmpty());
    // After the reload f1 is the only line left, still to export.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{ QStringLiteral("f1") })
        << "after the reload the window still shows it, to export";
}

TEST_F(StatementsWindowTest, TheLabelFilterWaitsForAPauseAndEnterAppliesItAtOnce)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    auto *libelle = widget<QLineEdit>(*w, QStringLiteral("EditFiltreLibelle"));
    // Typing three letters does not filter on each key. The grid narrows to a2 only after a pause,
    // which waitFor polls for.
    typeText(libelle, QStringLiteral("vir"));
    EXPECT_EQ(lignes(*w), 3) << "no filtering on each key";
    EXPECT_TRUE(waitFor([&] { return lignes(*w) == 1; })) << "filtered once the user pauses";
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{ QStringLiteral("a2") });

    // Adding x makes the filter match nothing, and Return applies it at once without waiting for
    // the pause.
    typeText(libelle, QStringLiteral("x"));
    touche(libelle, Qt::Key_Return);
    EXPECT_EQ(lignes(*w), 0) << "Enter does not wait";
    cliquer(*w, QStringLiteral("BtnEffacerFiltres"));
    EXPECT_EQ(lignes(*w), 3);
}

TEST_F(StatementsWindowTest, AClickOnAHeaderSortsNumbersAndDatesByValueAndAThirdGivesTheSelectionOrderBack)
{
    loginAs(7);
    comptes();
    // a4 is dated 09/12/2023 with a 9,00 debit. Newest first within A, the selection order becomes
    // a2, a1, a4, then b1.
    ecriture(champ(a1, QStringLiteral("compte_id")).toLongLong(), kIbanA, QStringLiteral("a4"),
             QStringLiteral("2023-12-09"), -9, QStringLiteral("Achat"));
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    // The selection order, which a third click on a header gives back.
    const QStringList documente = colonne(*w, QStringLiteral("Reference"));
    QHeaderView *entete = w->detail()->horizontalHeader();
    const struct
    {
        int colonne;
        QStringList croissant;
    } cas[] = {
        // 9,00 before 12,50 (as text "12,50" < "9,00"), the credit line last.
        { 7, { QStringLiteral("a4"), QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("a2") } },
        // 09/12/2023 before 10/01/2024, which sorted as text it would follow.
        { 3, { QStringLiteral("a4"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1") } },
    };
    for (const auto &c : cas) {
        // Clearing the sort indicator brings back the selection order before each column is tried.
        entete->setSortIndicator(-1, Qt::AscendingOrder);
        ASSERT_EQ(colonne(*w, QStringLiteral("Reference")), documente);
        QStringList decroissant = c.croissant;
        std::reverse(decroissant.begin(), decroissant.end());
        // Descending debit is not the plain reverse. a2 is a credit with no debit and stays last
        // in both directions, which gives b1, a1, a4, a2.
        if (c.colonne == 7)
            decroissant
                = { QStringLiteral("b1"), QStringLiteral("a1"), QStringLiteral("a4"), QStringLiteral("a2") };
        // The click point is 5 pixels inside the section's left edge, at half the header's height.
        const QPoint clic(entete->sectionViewportPosition(c.colonne) + 5, entete->height() / 2);
        // Three clicks: ascending, descending, then back to selection order.
        for (const QStringList &attendu : { c.croissant, decroissant, documente }) {
            // Press and release go to the header's viewport, where a real mouse click would
            // arrive.
            QMouseEvent appui(QEvent::MouseButtonPress, clic, entete->viewport()->mapToGlobal(clic),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(entete->viewport(), &appui);
            QMouseEvent lache(QEvent::MouseButtonRelease, clic, entete->viewport()->mapToGlobal(clic),
                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(entete->viewport(), &lache);
            EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), attendu) << "column " << c.colonne;
        }
    }
    // A sorted grid still filters, totals and reloads in that order.
    entete->setSortIndicator(3, Qt::DescendingOrder);
    // With dates in descending order, recap row 0 (A) filters to a2, a1, a4 in date order, and the
    // footer totals 12,50 + 9,00 = 21,50.
    w->recap()->setCurrentIndex(w->recap()->model()->index(0, 0));
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")),
              (QStringList{ QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a4") }));
    EXPECT_EQ(w->piedDetail()->texte(7), QStringLiteral("21,50"));

    // The recap sorts by its own values and still filters on the account of the row clicked.
    w->recap()->horizontalHeader()->setSortIndicator(7, Qt::DescendingOrder);
    // Sorted by debit in descending order, the recap puts B (30,00) above A (21,50). Row 0 is now
    // B and filters the grid to b1.
    w->recap()->setCurrentIndex(w->recap()->model()->index(0, 0));
    EXPECT_EQ(w->recap()->model()->index(0, 0).data().toString(), kIbanB) << "30,00 before 21,50";
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), QStringList{ QStringLiteral("b1") });
}

TEST_F(StatementsWindowTest, KeysFindRefreshAndClose)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    QStringList raccourcis;
    // Exactly two shortcuts exist; they are sorted so the check does not depend on creation order.
    for (const QShortcut *r : w->findChildren<QShortcut *>())
        raccourcis << r->key().toString();
    raccourcis.sort();
    EXPECT_EQ(raccourcis, (QStringList{ QStringLiteral("Ctrl+F"), QStringLiteral("F5") }));
    auto *rechercheCompte = widget<QLineEdit>(*w, QStringLiteral("EditRechercheCompte"));
    // AllerALaRecherche focuses the control for the current page: the account search on the
    // selection page, the label filter on the result page.
    w->AllerALaRecherche();
    EXPECT_TRUE(waitFor([&] { return rechercheCompte->hasFocus(); }))
        << "on the selection page: the account search";
    cliquer(*w, QStringLiteral("BtnGo"));
    auto *libelle = widget<QLineEdit>(*w, QStringLiteral("EditFiltreLibelle"));
    w->AllerALaRecherche();
    EXPECT_TRUE(waitFor([&] { return libelle->hasFocus(); })) << "on the lines: the label filter";

    // F5 reads the database again: a line a synchronisation stored meanwhile appears.
    ecriture(champ(b1, QStringLiteral("compte_id")).toLongLong(), kIbanB, QStringLiteral("b2"),
             QStringLiteral("2024-01-21"), 5, QStringLiteral("Remise"));
    // b2 is inserted after GO, and Actualiser reads the database again, so four lines show.
    w->Actualiser();
    EXPECT_EQ(lignes(*w), 4);
    EXPECT_TRUE(colonne(*w, QStringLiteral("Reference")).contains(QStringLiteral("b2")));

    // Escape sent to the detail grid closes the window.
    touche(w->detail(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible()) << "Escape closes the window";
}

TEST_F(StatementsWindowTest, AfterEveryExportTheGridShowsEachLineWithItsStoredStatus)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves(kIbanA, true);
    repertoire(*w, outDir());
    // The full history of A, after an export that stops before any file, then after one
    // that delivers: the grid tells what the database holds, line by line.
    const struct
    {
        const char *bouton;
        QStringList statuts; // a2, a1, a3
    } cas[] = {
        { "BtnExportCAMT",
          { QStringLiteral("A exporter"), QStringLiteral("A exporter"), QStringLiteral("Deja exportee") } },
        { "BtnExportCSV", QStringList(3, QStringLiteral("Deja exportee")) },
    };
    // One No answer covers the CAMT question for the whole loop. CAMT then stops before writing a
    // file, and the statuses stay as they were.
    dialogs.answerYesNo(false); // balances not confirmed: no CAMT
    for (const auto &c : cas) {
        cliquer(*w, QString::fromLatin1(c.bouton));
        ASSERT_EQ(page(*w), QStringLiteral("tsResultat")) << c.bouton;
        EXPECT_EQ(colonne(*w, QStringLiteral("Reference")),
                  (QStringList{ QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a3") }))
            << c.bouton << ": every line of the history, also the one exported before";
        EXPECT_EQ(colonne(*w, QStringLiteral("Statut")), c.statuts) << c.bouton;
        // Each row's status is checked against the database: a line with an export date must read
        // Deja exportee, any other A exporter. The Reference text is matched to id_bridge.
        for (int r = 0; r < lignes(*w); ++r) {
            const QString ref = cellule(*w, r, QStringLiteral("Reference"));
            const int exportee
                = compter(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = '") + ref
                          + QStringLiteral("' AND date_export IS NOT NULL"));
            EXPECT_EQ(cellule(*w, r, QStringLiteral("Statut")),
                      exportee == 1 ? QStringLiteral("Deja exportee") : QStringLiteral("A exporter"))
                << c.bouton << " " << ref.toStdString();
        }
    }
}

TEST_F(StatementsWindowTest, OnALaptopScreenTheGridScrollsAndTheTotalsStayInView)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    cliquer(*w, QStringLiteral("BtnGo"));
    // 1366 x 768 less the task bar and the title bar.
    w->resize(1366, 700);
    // horsVue lists footer totals whose columns are scrolled out of view. At this width only the
    // credit total is out.
    PiedDeGrille *pied = w->piedDetail();
    const QScrollBar *defilement = w->detail()->horizontalScrollBar();
    ASSERT_TRUE(waitFor([&] { return !pied->horsVue().isEmpty(); }))
        << "the grid is wider than the screen: its last columns scroll";
    EXPECT_TRUE(defilement->isVisible());
    EXPECT_EQ(pied->horsVue(), QStringList{ QStringLiteral("Credit : 100,00") });
    // The footer grows to at least two text lines so it can hold the totals that are out of view.
    EXPECT_GE(pied->height(), 2 * pied->fontMetrics().height()) << "the footer shows its second line";
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty())
        << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    saveScreenshot(w.get(), QStringLiteral("releves-1366x768"));

    // Scrolled to the right, the total is back under its column and the count of the
    // IBAN column, now out of view, moves to the second line.
    w->detail()->horizontalScrollBar()->setValue(defilement->maximum());
    // Scrolled fully right, the credit total is back under its column, and the iban count, now out
    // of view, is listed instead.
    EXPECT_TRUE(waitFor([&] { return pied->horsVue() == QStringList{ QStringLiteral("iban : 3") }; }))
        << pied->horsVue().join(QLatin1Char(',')).toStdString();
    saveScreenshot(w.get(), QStringLiteral("releves-1366x768-defile"));
}

TEST_F(StatementsWindowTest, TheAccountSearchNarrowsTheChooserByIbanBankOrClient)
{
    loginAs(7);
    comptes();
    auto w = ouvrirReleves();
    auto *choix = widget<QComboBox>(*w, QStringLiteral("cbCompte"));
    auto *recherche = widget<QLineEdit>(*w, QStringLiteral("EditRechercheCompte"));
    auto *go = widget(*w, QStringLiteral("BtnGo"));
    // Reads each chooser entry's data, which is the IBAN, or an empty string for the all-accounts
    // entry.
    const auto items = [&] {
        QStringList out;
        for (int i = 0; i < choix->count(); ++i)
            out << choix->itemData(i).toString();
        return out;
    };
    // The search ignores case, accents and spaces, and matches client, bank or IBAN. The
    // all-accounts entry appears only for an empty search, and GO is disabled when nothing
    // matches.
    const struct
    {
        const char *saisie;
        QStringList ibans;
    } cas[] = {
        { "dupont", { kIbanA } }, { "BANQUE", { kIbanA, kIbanB } },
        { "bêta", { kIbanB } },   { "fr76 1111", { kIbanB } },
        { "inconnu", {} },        { "", { QString(), kIbanA, kIbanB } },
    };
    for (const auto &c : cas) {
        recherche->setText(QString::fromUtf8(c.saisie));
        EXPECT_EQ(items(), c.ibans) << c.saisie;
        EXPECT_EQ(go->isEnabled(), !c.ibans.isEmpty())
            << c.saisie << ": GO never falls back on every account";
    }
    // A search that leaves a single account selects it, so GO lists A's lines a2 and a1.
    recherche->setText(QStringLiteral("sarl"));
    EXPECT_EQ(w->IbanSelectionne(), kIbanA) << "the account found is the one chosen";
    saveScreenshot(w.get(), QStringLiteral("releves-recherche-compte"));
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")),
              (QStringList{ QStringLiteral("a2"), QStringLiteral("a1") }));
}

TEST_F(StatementsWindowTest, ALargeSelectionShowsItsFirstAccountAtOnceThenTheRestWithTheCountAndTheSameTotals)
{
    loginAs(7);
    quatreComptes();
    // The same selection read in one go, as small selections are.
    QStringList references;
    QString avertissement;
    QStringList pied;
    QStringList recap;
    {
        // A first window reads the whole selection at once to record the reference results. Its
        // scope closes it before the step-by-step window opens.
        auto entiere = ouvrirReleves();
        cliquer(*entiere, QStringLiteral("BtnGo"));
        // Reading is finished right after GO, and the loading label is hidden.
        ASSERT_TRUE(entiere->chargementTermine());
        EXPECT_FALSE(widget<QLabel>(*entiere, QStringLiteral("LabelChargement"))->isVisible());
        references = colonne(*entiere, QStringLiteral("Reference"));
        avertissement = widget<QLabel>(*entiere, QStringLiteral("LabelAvertissement"))->text();
        pied = {entiere->piedDetail()->texte(1), entiere->piedDetail()->texte(7), entiere->piedDetail()->texte(8)};
        recap = recapTextes(*entiere);
    }
    ASSERT_EQ(references.size(), 12);
    // 11 lines count (C's withdrawn one is excluded), with debits of 122,50 and credits of 800,00.
    EXPECT_EQ(pied, (QStringList{QStringLiteral("11"), QStringLiteral("122,50"), QStringLiteral("800,00")}));

    auto w = ouvrirReleves();
    w->resize(1366, 768);
    // Step by step: each EtapeChargement call adds the next account's three lines, in grid order
    // A, C, D, B.
    lirePasAPas(*w);
    cliquer(*w, QStringLiteral("BtnGo"));
    EXPECT_EQ(page(*w), QStringLiteral("tsResultat"));
    // GO shows A's three lines at once. The rest waits for steps, with the loading label and stop
    // button visible.
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), references.mid(0, 3)) << "the first account at once";
    EXPECT_FALSE(w->chargementTermine());
    auto *label = widget<QLabel>(*w, QStringLiteral("LabelChargement"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(widget(*w, QStringLiteral("BtnArreterChargement"))->isVisible());
    // totalSelection turns non-negative once the selection has been counted. Its 12 includes the
    // withdrawn line.
    ASSERT_TRUE(waitFor([&] { return w->totalSelection() >= 0; }));
    EXPECT_EQ(w->totalSelection(), 12) << "the withdrawn line is in the grid's count";

    // One step adds C, which gives 6 of 12 lines and two recap rows.
    w->EtapeChargement();
    EXPECT_EQ(label->text(), QStringLiteral("Chargement en cours : 6 / 12 ecriture(s)"));
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), references.mid(0, 6));
    EXPECT_EQ(w->recap()->model()->rowCount(), 2);
    saveScreenshot(w.get(), QStringLiteral("releves-chargement"));

    // Sorted on the debit while reading: the lines read next take their places.
    QHeaderView *entete = w->detail()->horizontalHeader();
    // Sorted by debit before the next step, D's lines land in their sorted places: 75,50, then
    // three 10,25, two 3,00 (A's and C's withdrawn one), then three empty debits for the credits.
    entete->setSortIndicator(7, Qt::DescendingOrder);
    w->EtapeChargement();
    EXPECT_EQ(colonne(*w, QStringLiteral("Debit")),
              (QStringList{QStringLiteral("75,50"), QStringLiteral("10,25"), QStringLiteral("10,25"), QStringLiteral("10,25"),
                           QStringLiteral("3,00"), QStringLiteral("3,00"), QString(), QString(), QString()}));
    entete->setSortIndicator(-1, Qt::AscendingOrder);

    // Steps until reading ends. The final grid, warning, footer and recap must match the read done
    // in one go.
    while (!w->chargementTermine())
        w->EtapeChargement();
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(widget(*w, QStringLiteral("BtnArreterChargement"))->isVisible());
    EXPECT_FALSE(w->selectionPartielle());
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")), references);
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(), avertissement);
    EXPECT_EQ((QStringList{w->piedDetail()->texte(1), w->piedDetail()->texte(7), w->piedDetail()->texte(8)}), pied);
    EXPECT_EQ(recapTextes(*w), recap);
}

TEST_F(StatementsWindowTest, StoppingTheReadingKeepsWhatIsReadUsableSaysTheSelectionIsPartialAndExportsStillTakeItAll)
{
    loginAs(7);
    quatreComptes();
    auto w = ouvrirReleves();
    w->resize(1366, 768);
    lirePasAPas(*w);
    cliquer(*w, QStringLiteral("BtnGo"));
    ASSERT_TRUE(waitFor([&] { return w->totalSelection() >= 0; }));
    // One step after GO reads C, so A and C give 6 lines.
    w->EtapeChargement(); // A and C
    // Stopping leaves a partial selection: reading ends, the stop button hides, and the label says
    // totals are partial while exports take everything.
    cliquer(*w, QStringLiteral("BtnArreterChargement"));
    EXPECT_TRUE(w->chargementTermine());
    EXPECT_TRUE(w->selectionPartielle());
    EXPECT_FALSE(widget(*w, QStringLiteral("BtnArreterChargement"))->isVisible());
    auto *label = widget<QLabel>(*w, QStringLiteral("LabelChargement"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(),
              QStringLiteral("Selection partielle : chargement arrete a 6 ecriture(s) sur 12. Totaux et recapitulatif ne "
                             "portent que sur ces lignes ; les exports portent sur toute la selection. F5 pour tout "
                             "recharger."));

    // What is read stays whole and consistent: two accounts, their totals, their recap.
    EXPECT_EQ(lignes(*w), 6);
    // The footer covers only what was read: 5 counted lines (C's withdrawn one excluded), debit
    // 13,25 + 10,25 = 23,50 and credit 400,00.
    EXPECT_EQ(w->piedDetail()->texte(1), QStringLiteral("5"));
    EXPECT_EQ(w->piedDetail()->texte(7), QStringLiteral("23,50")) << "without C's withdrawn line";
    EXPECT_EQ(w->piedDetail()->texte(8), QStringLiteral("400,00"));
    EXPECT_EQ(w->recap()->model()->rowCount(), 2);
    EXPECT_EQ(widget<QLabel>(*w, QStringLiteral("LabelAvertissement"))->text(),
              QStringLiteral("5 ecriture(s) a exporter. Les ecritures deja exportees sont masquees. 1 ecriture(s) "
                             "retiree(s) par la banque : barree(s), jamais exportee(s)."));
    // Filters still work on the partial set: only the x1 lines of A and C match.
    filtrer(widget<QLineEdit>(*w, QStringLiteral("EditFiltreLibelle")), QStringLiteral("frais"));
    EXPECT_EQ(colonne(*w, QStringLiteral("Reference")),
              (QStringList{QStringLiteral("x1-A"), QStringLiteral("x1-C")}));
    cliquer(*w, QStringLiteral("BtnEffacerFiltres"));
    // Recap row 1 is C: three lines shown, two of them counted.
    w->recap()->setCurrentIndex(w->recap()->model()->index(1, 0));
    EXPECT_EQ(lignes(*w), 3);
    EXPECT_EQ(w->piedDetail()->texte(1), QStringLiteral("2"));
    w->recap()->selectionModel()->clearSelection();
    saveScreenshot(w.get(), QStringLiteral("releves-partielle"));

    // An export reads the whole selection for itself, then the grids are read again.
    repertoire(*w, outDir());
    // The CSV export reads the whole selection itself, 11 lines (12 less C's withdrawn one), and
    // the reload afterwards clears the partial state.
    cliquer(*w, QStringLiteral("BtnExportCSV"));
    EXPECT_EQ(dialogs.texts().constFirst(), QStringLiteral("11 ecriture(s) exportee(s) en CSV.\r\n") + outDir());
    EXPECT_FALSE(w->selectionPartielle());
}
