#include "export/ExportTestBase.h"

#include "db/DbTransaction.h"
#include "export/ChargementAffichage.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/LignesAffichees.h"
#include "export/RecapCompteExport.h"

#include <QThread>

#include <array>

namespace {

using EcrituresFixture::ecriture;

const QString kIbanA = QStringLiteral("FR7630004000031234567890143");
const QString kIbanB = QStringLiteral("FR7610107001011234567890129");

// The grids' selection read a few accounts at a time must be, line for line and row for
// row, what the working table's display copy and the withdrawn lines beside it were.
class ChargementAffichageTest : public ExportTestBase
{
protected:
    qint64 ajouter(EcrituresFixture::Ecriture e) { return addEcriture(e); }

    void sql(const QString &ARequete) { SqlQuery::run(db(), ARequete); }

    // Lines that test every tie of the grids' order: same day and reference (no Bridge id
    // but the same blank one), withdrawn
    // beside kept, NULL beside blank IBAN, odd value dates, a ';' in a label, a line
    // changed by the bank after its export, a card line, a line already exported.
    void remplir()
    {
        EcrituresFixture::Compte a;
        a.iban = kIbanA;
        a.nom_banque = QStringLiteral("Banque Alpha");
        a.client_raison_sociale = QStringLiteral("SARL Dupont");
        a.solde_initial = 1000;
        EcrituresFixture::insertCompte(db(), a);

        auto a1 = ecriture(QString(), kIbanA, QStringLiteral("2024-01-10"), -12.5,
                           QStringLiteral("Achat; carte"));
        a1.value_date = QStringLiteral("2024-13-45");
        ajouter(a1);
        auto a2 = ecriture(QString(), kIbanA, QStringLiteral("2024-01-10"), 30);
        a2.compte_id = 2;
        a2.value_date = QStringLiteral("05/01/2024");
        ajouter(a2);
        // Read after a2 but before it in the working table's order (its account first).
        auto a3 = ecriture(QString(), kIbanA, QStringLiteral("2024-01-10"), 4);
        a3.compte_id = a1.compte_id;
        ajouter(a3);
        const qint64 retiree = ajouter(ecriture(QString(), kIbanA, QStringLiteral("2024-01-10"), -99));
        EcrituresFixture::retirer(db(), retiree);
        ajouter(ecriture(QStringLiteral("r10"), kIbanA, QStringLiteral("2024-01-10"), 5));
        ajouter(ecriture(QStringLiteral("r1"), kIbanA, QString(), -1));
        auto exportee = ecriture(QStringLiteral("r0"), kIbanA, QStringLiteral("2024-01-02"), -7);
        exportee.date_export = QStringLiteral("2024-01-31");
        exportee.user_export = QStringLiteral("ANCIEN");
        const qint64 modifiee = ajouter(exportee);
        sql(QStringLiteral("UPDATE T_ECRITURES SET modif_banque_le = '2024-02-01 10:00:00', "
                           "modif_banque_ancienne_date = '2024-01-01', modif_banque_ancien_montant = -6, "
                           "modif_banque_ancien_libelle = 'Avant' WHERE ecriture_id = ")
            + QString::number(modifiee));

        ajouter(ecriture(QStringLiteral("b1"), kIbanB, QStringLiteral("2024-01-20"), -30));
        auto carte = ecriture(QStringLiteral("c1"), kIbanB, QStringLiteral("2024-01-21"), -9);
        carte.account_type = QStringLiteral("card");
        ajouter(carte);

        const qint64 nul
            = ajouter(ecriture(QString(), QStringLiteral("X"), QStringLiteral("2024-01-05"), -2));
        const qint64 blanc
            = ajouter(ecriture(QString(), QStringLiteral("Y"), QStringLiteral("2024-01-05"), -3));
        sql(QStringLiteral("UPDATE T_ECRITURES SET iban = NULL WHERE ecriture_id = ") + QString::number(nul));
        sql(QStringLiteral("UPDATE T_ECRITURES SET iban = '' WHERE ecriture_id = ") + QString::number(blanc));
    }

    // The former display: the display copy and the withdrawn lines merged as the grid did.
    std::vector<ExportDisplayLine> ancienAffichage(const ChargementAffichage::Choix &c)
    {
        ExportSelection selection(dm());
        selection.ChargerExportEnMemTable(c.iban, c.dateMin, c.dateMax, {}, c.inclureDejaExportees, c.filtre);
        selection.ChargerLignesRetirees(c.iban, c.dateMin, c.dateMax, c.inclureDejaExportees, c.filtre);
        const auto &lignes = dm().exports().KBMemTableExportFinal;
        const auto &retirees = dm().exports().lignesRetirees;
        std::vector<ExportDisplayLine> tout;
        auto x = lignes.begin();
        auto y = retirees.begin();
        while (x != lignes.end() || y != retirees.end()) {
            if (x == lignes.end() || (y != retirees.end() && ExportSelection::AvantDansAffichage(*y, *x)))
                tout.push_back(*y++);
            else
                tout.push_back(*x++);
        }
        return tout;
    }

    static QString decrire(const ExportDisplayLine &l)
    {
        return QStringList{ QString::number(l.ecriture_id),
                            l.Date_ecriture.toString(Qt::ISODate),
                            l.date_valeur,
                            l.description,
                            l.libelle_origine,
                            QString::number(l.deja_exportee),
                            l.debit ? QString::number(*l.debit) : QStringLiteral("-"),
                            l.credit ? QString::number(*l.credit) : QStringLiteral("-"),
                            l.reference,
                            l.account_id,
                            l.iban,
                            l.type_compte,
                            l.updated_at,
                            QString::number(l.future),
                            QString::number(l.retiree),
                            l.deleted_date,
                            l.modifiee.le,
                            QString::number(l.modifiee.ancienMontant) }
            .join(QLatin1Char('|'));
    }

    static QString decrire(const RecapCompteExport &r)
    {
        return QStringList{ r.iban,
                            r.type_compte,
                            r.nom_banque,
                            r.client_raison_sociale,
                            r.Date_mini.toString(Qt::ISODate),
                            r.Date_maxi.toString(Qt::ISODate),
                            QString::number(r.Nbre_ecritures),
                            r.updated_at,
                            QString::number(r.TotalDebit),
                            QString::number(r.TotalCredit),
                            QString::number(r.Solde_reconstitue_a_date_maxi) }
            .join(QLatin1Char('|'));
    }
};

TEST_F(ChargementAffichageTest, AccountByAccountTheGridsGetTheLinesAndRecapOfTheWholeSelectionInTheirOrder)
{
    remplir();
    struct Cas
    {
        const char *nom;
        ChargementAffichage::Choix choix;
    };
    const std::array cas = {
        Cas{ "every statement line", { {}, {}, {}, false, QStringLiteral("NOCARD") } },
        Cas{ "exported ones too", { {}, {}, {}, true, QStringLiteral("NOCARD") } },
        Cas{ "one account, dates",
             { kIbanA, QStringLiteral("01/01/2024"), QStringLiteral("10/01/2024"), true,
               QStringLiteral("NOCARD") } },
        Cas{ "cards", { {}, {}, {}, false, QStringLiteral("CARD") } },
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        QStringList attendues;
        for (const ExportDisplayLine &l : ancienAffichage(c.choix))
            attendues << decrire(l);
        QStringList recapAttendu;
        for (const RecapCompteExport &r : dm().exports().kMemetablerecapcomptesexport)
            recapAttendu << decrire(r);

        LignesAffichees lignes;
        std::vector<RecapCompteExport> recap;
        ChargementAffichage chargement(dm(), lignes, recap, c.choix);
        ASSERT_TRUE(chargement.ouvrir());
        int etapes = 0;
        while (!chargement.termine()) {
            chargement.avancer(0, 0); // one account at a time
            ++etapes;
        }
        EXPECT_EQ(chargement.publiees(), lignes.size());
        QStringList lues;
        for (std::size_t i = 0; i < lignes.size(); ++i)
            lues << decrire(lignes.ligne(i));
        EXPECT_EQ(lues, attendues);
        QStringList recapLu;
        for (const RecapCompteExport &r : recap)
            recapLu << decrire(r);
        EXPECT_EQ(recapLu, recapAttendu);
        EXPECT_EQ(chargement.total(), static_cast<qint64>(lignes.size()));
        EXPECT_GE(etapes, 1);
    }
}

TEST_F(ChargementAffichageTest, AStoppedReadingKeepsWholeAccountsAndStillCountsTheSelection)
{
    remplir();
    LignesAffichees lignes;
    std::vector<RecapCompteExport> recap;
    ChargementAffichage chargement(dm(), lignes, recap, { {}, {}, {}, true, QStringLiteral("NOCARD") });
    ASSERT_TRUE(chargement.ouvrir());
    chargement.avancer(0, 0);
    ASSERT_FALSE(chargement.termine());
    chargement.avancer(0, 0);
    chargement.arreter();
    EXPECT_TRUE(chargement.termine());
    EXPECT_TRUE(chargement.arrete());
    // The first accounts in the grids' order (IBAN descending): A, then B's statement line.
    ASSERT_EQ(lignes.size(), 8u);
    EXPECT_EQ(chargement.publiees(), 8u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(lignes.compteDe(i).iban, kIbanA) << i;
    EXPECT_EQ(lignes.compteDe(7).iban, kIbanB);
    EXPECT_EQ(lignes.nombreRetirees(), 1);
    EXPECT_EQ(lignes.nombreGardees(), 7);
    ASSERT_EQ(recap.size(), 2u);
    EXPECT_EQ(recap[0].Nbre_ecritures, 6);
    EXPECT_EQ(recap[1].iban, kIbanB);
    // The selection holds the two lines without IBAN besides: the count says so.
    for (int i = 0; i < 500 && chargement.total() < 0; ++i)
        QThread::msleep(10);
    EXPECT_EQ(chargement.total(), 10);
}

} // namespace

// The cards window reads the few card lines of an office through their partial index:
// the index's condition must stay the card rule's text as the selection writes it, or
// the window and its count go back to reading the whole table.
TEST_F(ChargementAffichageTest, TheCardSelectionAndItsCountGoThroughTheCardLinesIndex)
{
    for (const bool inclure : { false, true }) {
        QString condition;
        ExportSelection::Bornes bornes;
        ASSERT_TRUE(ExportSelection(dm()).ConditionGrilles({}, {}, {}, inclure, QStringLiteral("CARD"),
                                                           condition, bornes));
        for (const QString &requete :
             QStringList{ LectureComptes::requete(db(), condition),
                          QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES ") + condition }) {
            SqlQuery plan(db(), QStringLiteral("EXPLAIN QUERY PLAN ") + requete);
            plan.exec();
            QStringList etapes;
            while (plan.next())
                etapes << plan.text(3);
            EXPECT_TRUE(etapes.join(QLatin1Char('\n')).contains(QLatin1String("idx_ecritures_cartes")))
                << etapes.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// On PostgreSQL the grids' order of the accounts (IBAN descending, NULLs last as on
// SQLite) comes from an index: a sort would hold back the first rows until every line
// of an office is read.
TEST_F(ChargementAffichageTest, OnPostgresqlTheAccountsComeInTheGridsOrderWithoutASort)
{
    QString condition;
    ExportSelection::Bornes bornes;
    ASSERT_TRUE(ExportSelection(dm()).ConditionGrilles({}, {}, {}, true, {}, condition, bornes));
    DbTransaction transaction(db());
    SqlQuery::run(db(), QStringLiteral("SET LOCAL enable_sort = off"));
    SqlQuery plan(db(), QStringLiteral("EXPLAIN ") + LectureComptes::requete(db(), condition));
    plan.exec();
    QStringList etapes;
    while (plan.next())
        etapes << plan.text(0);
    const QString texte = etapes.join(QLatin1Char('\n'));
    EXPECT_FALSE(texte.contains(QLatin1String("Sort"))) << texte.toStdString();
    EXPECT_TRUE(texte.contains(QLatin1String("idx_ecritures_iban_ordre"))) << texte.toStdString();
}
