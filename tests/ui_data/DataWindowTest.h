/*
 * Test fixture helpers for the statements and card windows. SetUp installs the manual clock after
 * the base setup. compte and ecriture insert rows into the folder database through
 * EcrituresFixture, and ouvrir builds a FenetreEcritures, initialises it, shows it and waits until
 * it reports itself open. The other helpers read results back: the current page of the stacked
 * widget, the detail model's rows and cells by header caption, the output folder's files and their
 * CR LF lines, the log lines of one operation, and the last dialog text.
 */
#pragma once

#include "db/SqlQuery.h"
#include "export/EcrituresFixture.h"
#include "export/ui/FenetreEcritures.h"
#include "ui/UiTestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <memory>

// Window tests of the statements and card windows: a data module on a manual clock
// (5 February 2024, 10:15:02), accounts and transactions inserted as the
// synchronisation stores them, and the window opened offscreen.
class DataWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Set after the base SetUp so that every later step of the test reads the manual clock;
        // the pointer targets the fixture's own member, so it stays valid for the whole test.
        clockOverride = &clock;
    }

    QSqlDatabase db() { return data().UnConnection_dossier(); }
    // The trailing slash lets file names be appended directly, as fichiers and lignesFichier do.
    QString outDir() { return home() + QStringLiteral("sortie/"); }

    qint64 compte(const QString &iban, const QString &type = QStringLiteral("checking"),
                  const QString &banque = QStringLiteral("Banque Test"), const QString &client = {})
    {
        EcrituresFixture::Compte c;
        c.iban = iban;
        c.type_compte = type;
        c.nom_banque = banque;
        c.client_raison_sociale = client;
        // Returns the id given to the inserted account, which callers pass to ecriture as
        // compteId.
        return EcrituresFixture::insertCompte(db(), c);
    }

    // A transaction of the account; `exportee` gives it the stamp of an earlier export.
    qint64 ecriture(qint64 compteId, const QString &iban, const QString &idBridge, const QString &date, double amount,
                    const QString &description = QStringLiteral("Achat"), bool exportee = false,
                    const QString &type = QStringLiteral("checking"), const QString &banque = QStringLiteral("Banque Test"))
    {
        EcrituresFixture::Ecriture e = EcrituresFixture::ecriture(idBridge, iban, date, amount, description);
        e.compte_id = compteId;
        e.account_type = type;
        e.bank_name = banque;
        // The provider wording is the description with " ORIGINE" appended, e.g. "Achat ORIGINE",
        // so the two texts differ.
        e.provider_description = description + QStringLiteral(" ORIGINE");
        // An exported line gets the full set of stamps at once: date, time, user and an export
        // count of one.
        if (exportee) {
            e.date_export = QStringLiteral("2024-01-31");
            e.heure_export = QStringLiteral("09:00:00");
            e.user_export = QStringLiteral("ANCIEN");
            e.nb_exports = 1;
        }
        return EcrituresFixture::insertEcriture(db(), e);
    }

    std::unique_ptr<FenetreEcritures> ouvrir(const GenreFenetreEcritures &genre, const QString &iban = {},
                                             bool historique = false)
    {
        auto fenetre = std::make_unique<FenetreEcritures>(data(), genre, nullptr);
        fenetre->Initialiser(iban, historique);
        fenetre->show();
        // show alone does not make the window ready, so waitFor polls ouverte; EXPECT records a
        // failure without stopping, and the window is returned either way.
        EXPECT_TRUE(waitFor([&] { return fenetre->ouverte(); }));
        return fenetre;
    }

    template<typename T = QPushButton>
    T *widget(QWidget &w, const QString &name)
    {
        T *found = w.findChild<T *>(name);
        // A missing child is recorded as a failure naming the object, but null is still returned,
        // so callers check it before use.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void cliquer(QWidget &w, const QString &name)
    {
        QPushButton *b = widget(w, name);
        // ASSERT returns only from this helper, not from the test; a disabled button fails instead
        // of being clicked to no effect.
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        b->click();
    }

    // Types into a filter field as a whole and presses Enter, which filters at once
    // (otherwise the grid waits for the user to pause).
    void filtrer(QLineEdit *edit, const QString &texte)
    {
        ASSERT_NE(edit, nullptr);
        edit->setText(texte);
        touche(edit, Qt::Key_Return);
    }

    // The press and then the release go straight to the target widget, synchronously, bypassing
    // focus.
    static void touche(QWidget *cible, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(cible, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(cible, &release);
    }

    QString page(FenetreEcritures &w)
    {
        // findChild takes the first stacked widget found; the answer is the object name of its
        // current page.
        return w.findChild<QStackedWidget *>()->currentWidget()->objectName();
    }

    int lignes(FenetreEcritures &w) { return w.detail()->model()->rowCount(); }

    // The shown text of a detail cell, the column found by its caption.
    QString cellule(FenetreEcritures &w, int row, const QString &caption)
    {
        const QAbstractItemModel *m = w.detail()->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            // Columns are matched on the horizontal header's display text, and the first match
            // wins.
            if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == caption)
                return m->index(row, c).data().toString();
        }
        // With no column of that caption, the failure is recorded and an empty string is returned.
        ADD_FAILURE() << "no column " << caption.toStdString();
        return {};
    }

    QStringList colonne(FenetreEcritures &w, const QString &caption)
    {
        QStringList out;
        for (int r = 0; r < lignes(w); ++r)
            out << cellule(w, r, caption);
        return out;
    }

    QStringList fichiers(const QString &pattern)
    {
        return QDir(outDir()).entryList({pattern}, QDir::Files, QDir::Name);
    }

    QStringList lignesFichier(const QString &name)
    {
        QFile f(outDir() + name);
        // A missing or unreadable file gives an empty list rather than a failure.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Latin-1 maps each byte to one character, so no byte is lost in decoding.
        QString text = QString::fromLatin1(f.readAll());
        text.chop(2); // the last CR LF
        // Because the final CR LF was chopped first, the split has no empty last element, e.g.
        // "a\r\nb\r\n" gives ["a", "b"].
        return text.split(QStringLiteral("\r\n"));
    }

    // Log messages "operation|message|resultat|source" of one operation, oldest first.
    QStringList journal(const QString &operation)
    {
        QStringList out;
        const QStringList all = logLines(data());
        // Walking from the end reverses the order of logLines, which gives the oldest-first order
        // stated above.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            // The '|' after the operation keeps one operation from matching another that starts
            // with it, e.g. EXPORT would not catch EXPORT_RELEVES.
            if (it->startsWith(operation + QLatin1Char('|')))
                out << *it;
        }
        return out;
    }

    // Returns an empty string when no dialog has been shown.
    QString dernierMessage() { return dialogs.shown().empty() ? QString() : dialogs.shown().back().text; }

    QVariant champ(qint64 id, const QString &column) { return EcrituresFixture::champ(db(), id, column); }
    int compter(const QString &sql) { return EcrituresFixture::compter(db(), sql); }

    ManualClock clock{QDateTime(QDate(2024, 2, 5), QTime(10, 15, 2))};
};
