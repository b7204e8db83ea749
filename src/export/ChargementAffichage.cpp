#include "export/ChargementAffichage.h"

#include "common/FrenchFormat.h"
#include "db/ComptageEnFond.h"
#include "db/DataModule.h"
#include "db/SqlDialecte.h"
#include "db/SqliteCurseur.h"
#include "export/CardRule.h"
#include "export/ExportSelection.h"
#include "export/LectureEcriture.h"
#include "export/LignesAffichees.h"
#include "export/RecapCompteExport.h"

#include <QElapsedTimer>

#include <string>

using namespace LectureEcriture;

namespace {

enum Colonne {
    ColEcritureId,
    ColDateEcriture,
    ColValueDate,
    ColDescription,
    ColAmount,
    ColProviderDescription,
    ColIdBridge,
    ColAccountId,
    ColIban,
    ColAccountType,
    ColUpdatedAt,
    ColDateExport,
    ColHeureExport,
    ColUserExport,
    ColDeletedDate,
    ColFuture,
    ColDeleted,
    ColModifLe,
    ColModifDate,
    ColModifMontant,
    ColModifLibelle
};

// Accounts in the grids' order (IBAN descending), each account's lines in the working
// table's order; the grids' order within an account is made once the account is read.
// Cards are a small part of an office's lines: reading the table through is quicker
// for them than walking the IBAN index, and only them are sorted.
QString requete(const QSqlDatabase &ADb, const QString &ACondition, bool ACartes)
{
    return QStringLiteral("SELECT ecriture_id, date_ecriture, value_date, description, amount, "
                          "provider_description, id_bridge, account_id, iban, account_type, updated_at, "
                          "date_export, heure_export, user_export, deleted_date, COALESCE(future, 0), "
                          "COALESCE(deleted, 0), modif_banque_le, modif_banque_ancienne_date, "
                          "modif_banque_ancien_montant, modif_banque_ancien_libelle FROM T_ECRITURES ")
        + ACondition + QStringLiteral("ORDER BY ")
        + SqlDialecte::ordre(
               ADb,
               (ACartes ? SqlDialecte::sansIndex(ADb, QStringLiteral("iban")) : QStringLiteral("iban"))
                   + QStringLiteral(" DESC, compte_id, date_ecriture, ecriture_id"));
}

bool dejaExportee(const SqliteCurseur &ALigne)
{
    return nonVide(ALigne, ColDateExport) || nonVide(ALigne, ColHeureExport)
        || nonVide(ALigne, ColUserExport);
}

// "dd/MM/yyyy" read back as the date it shows; null for any other text.
QDate dateAffichee(const QString &ATexte)
{
    if (ATexte.size() != 10 || ATexte[2] != QLatin1Char('/') || ATexte[5] != QLatin1Char('/'))
        return {};
    int v[10] = {};
    for (const int i : { 0, 1, 3, 4, 6, 7, 8, 9 }) {
        const char16_t c = ATexte[i].unicode();
        if (c < u'0' || c > u'9')
            return {};
        v[i] = c - u'0';
    }
    return QDate(v[6] * 1000 + v[7] * 100 + v[8] * 10 + v[9], v[3] * 10 + v[4], v[0] * 10 + v[1]);
}

} // namespace

// What is kept from one row to the next while reading.
struct ChargementAffichage::Lecture
{
    // The account being read and where its lines start in the store.
    bool ouvert = false;
    std::string ibanOctets;
    bool ibanNul = false;
    std::size_t debut = 0;
    // The last account's texts, compared as bytes.
    std::string compteOctets[3];
    bool compteNul = false;
    std::uint32_t compte = 0;
    bool compteLu = false;
    // The value date shown for the last stored text and entry date.
    std::string valeurOctets;
    QDate valeurEcriture;
    QDate valeurDate;
    QString valeurTexte;
    bool valeurLue = false;
    // Room for texts that are not stored as UTF-8 text, or lose their ';'.
    std::string tampons[9];
    int comptesRecap = 0;
};

namespace {

// The column's bytes as the working table reads its text (QVariant::toString for a
// value stored as a number).
std::string_view octets(const SqliteCurseur &ALigne, int AColonne, std::string &ATampon)
{
    if (ALigne.estTexte(AColonne) || ALigne.estNull(AColonne))
        return ALigne.utf8(AColonne);
    ATampon = ALigne.texte(AColonne).toStdString();
    return ATampon;
}

std::string_view sansPointVirgule(std::string_view AOctets, std::string &ATampon)
{
    if (AOctets.find(';') == std::string_view::npos)
        return AOctets;
    ATampon.clear();
    for (const char c : AOctets) {
        if (c != ';')
            ATampon.push_back(c);
    }
    return ATampon;
}

} // namespace

ChargementAffichage::ChargementAffichage(DataModule &dm, LignesAffichees &ALignes,
                                         std::vector<RecapCompteExport> &ARecap, Choix AChoix)
    : m_dm(dm)
    , m_lignes(ALignes)
    , m_recap(ARecap)
    , m_choix(std::move(AChoix))
    , m_lecture(std::make_unique<Lecture>())
{ }

ChargementAffichage::~ChargementAffichage() = default;

bool ChargementAffichage::ouvrir()
{
    m_lignes.vider();
    std::vector<RecapCompteExport>().swap(m_recap);
    QString condition;
    ExportSelection::Bornes bornes;
    if (!ExportSelection(m_dm).ConditionGrilles(m_choix.iban, m_choix.dateMin, m_choix.dateMax,
                                                m_choix.inclureDejaExportees, m_choix.filtre, condition,
                                                bornes)) {
        m_termine = true;
        m_journalise = true;
        return false;
    }
    const bool cartes = m_choix.filtre.trimmed().compare(QLatin1String("CARD"), Qt::CaseInsensitive) == 0
        && bornes.iban.isEmpty();
    m_curseur = std::make_unique<SqliteCurseur>(m_dm.UnConnection_dossier(),
                                                requete(m_dm.UnConnection_dossier(), condition, cartes));
    ComptageEnFond::Liens liens;
    const std::pair<const char *, const QString *> valeurs[]
        = { { ":iban", &bornes.iban }, { ":dmin", &bornes.dateMin }, { ":dmax", &bornes.dateMax } };
    for (const auto &[nom, valeur] : valeurs) {
        if (!valeur->isEmpty()) {
            m_curseur->lier(nom, *valeur);
            liens.emplace_back(QByteArray(nom), *valeur);
        }
    }
    const QString base = m_dm.UnConnection_dossier().databaseName();
    if (!base.isEmpty() && base != QLatin1String(":memory:"))
        m_comptage = std::make_unique<ComptageEnFond>(
            base, QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES ") + condition, std::move(liens));
    return true;
}

qint64 ChargementAffichage::total() const
{
    if (m_termine && !m_arrete)
        return static_cast<qint64>(m_publiees);
    return m_comptage ? m_comptage->resultat() : -1;
}

void ChargementAffichage::avancer(int AMinLignes, int AMinMs)
{
    if (m_termine || !m_curseur)
        return;
    QElapsedTimer chrono;
    chrono.start();
    Lecture &l = *m_lecture;
    int lues = 0;
    LignesAffichees::Saisie s;
    while (true) {
        if (!m_curseur->suivante()) {
            publierCompte();
            terminer();
            return;
        }
        SqliteCurseur &c = *m_curseur;
        const bool ibanNul = c.estNull(ColIban);
        const std::string_view iban = octets(c, ColIban, l.tampons[0]);
        // A NULL IBAN and a blank one read as the same account, as the grids compare them.
        if (l.ouvert && iban != l.ibanOctets) {
            publierCompte();
            if (lues >= AMinLignes && chrono.elapsed() >= AMinMs) {
                l.ouvert = true;
                l.ibanOctets.assign(iban);
                l.debut = m_lignes.size();
                // This row starts the next account: stored now, published with it.
                lues = -1;
            }
        }
        if (!l.ouvert) {
            l.ouvert = true;
            l.ibanOctets.assign(iban);
            l.debut = m_lignes.size();
        }

        // The account's shared texts.
        const std::string_view type = octets(c, ColAccountType, l.tampons[1]);
        const std::string_view account = octets(c, ColAccountId, l.tampons[2]);
        if (!l.compteLu || ibanNul != l.compteNul || iban != l.compteOctets[0] || type != l.compteOctets[1]
            || account != l.compteOctets[2]) {
            LignesAffichees::Compte compte;
            compte.iban = c.texte(ColIban);
            compte.type_compte = c.texte(ColAccountType);
            compte.account_id = c.texte(ColAccountId);
            compte.ibanNul = ibanNul;
            l.compte = m_lignes.compte(compte);
            l.compteOctets[0].assign(iban);
            l.compteOctets[1].assign(type);
            l.compteOctets[2].assign(account);
            l.compteNul = ibanNul;
            l.compteLu = true;
        }

        s.ecriture_id = c.entier(ColEcritureId);
        s.dateEcriture = c.estTexte(ColDateEcriture) ? dateSql(c.utf8(ColDateEcriture))
                                                     : FrenchFormat::parseSqlDate(c.texte(ColDateEcriture));
        if (c.estTexte(ColValueDate)) {
            const std::string_view valeur = c.utf8(ColValueDate);
            if (!l.valeurLue || valeur != l.valeurOctets || s.dateEcriture != l.valeurEcriture) {
                l.valeurOctets.assign(valeur);
                l.valeurEcriture = s.dateEcriture;
                l.valeurTexte = dateValeur(valeur, s.dateEcriture);
                l.valeurDate = dateAffichee(l.valeurTexte);
                l.valeurLue = true;
            }
            s.dateValeur = l.valeurDate;
            s.dateValeurTexte = l.valeurTexte;
        } else {
            s.dateValeurTexte = ExportSelection::DateValeurAffichee(c.texte(ColValueDate), s.dateEcriture);
            s.dateValeur = dateAffichee(s.dateValeurTexte);
            l.valeurLue = false;
        }
        s.description = sansPointVirgule(octets(c, ColDescription, l.tampons[3]), l.tampons[4]);
        s.libelleOrigine = sansPointVirgule(octets(c, ColProviderDescription, l.tampons[5]), l.tampons[6]);
        s.montant = c.reel(ColAmount);
        s.reference = octets(c, ColIdBridge, l.tampons[7]);
        s.updatedAt = octets(c, ColUpdatedAt, l.tampons[8]);
        s.retiree = c.entier(ColDeleted) == 1;
        s.dejaExportee = dejaExportee(c);
        s.future = c.entier(ColFuture) != 0;
        std::string deleted;
        s.deletedDate = {};
        if (s.retiree && !c.estNull(ColDeletedDate)) {
            deleted = c.texte(ColDeletedDate).trimmed().toStdString();
            s.deletedDate = deleted;
        }
        s.modifiee.reset();
        if (!c.estNull(ColModifLe))
            s.modifiee
                = OperationModifiee{ c.texte(ColModifLe), FrenchFormat::parseSqlDate(c.texte(ColModifDate)),
                                     c.reel(ColModifMontant), c.texte(ColModifLibelle) };
        // Lines already exported are read only when asked for, as the working table does.
        if (!s.dejaExportee || m_choix.inclureDejaExportees)
            m_lignes.ajouter(s, l.compte);
        if (lues < 0)
            return;
        ++lues;
    }
}

void ChargementAffichage::publierCompte()
{
    Lecture &l = *m_lecture;
    if (!l.ouvert)
        return;
    l.ouvert = false;
    m_lignes.ordonnerCompte(l.debut);
    RecapCompteExport recap;
    std::string_view updated;
    for (std::size_t i = l.debut; i < m_lignes.size(); ++i) {
        if (m_lignes.retiree(i))
            continue;
        if (recap.Nbre_ecritures == 0)
            recap.iban = m_lignes.compteDe(i).iban;
        ++recap.Nbre_ecritures;
        const QDate date = m_lignes.dateEcriture(i);
        if (date.isValid()) {
            if (!recap.Date_mini.isValid() || date < recap.Date_mini)
                recap.Date_mini = date;
            if (!recap.Date_maxi.isValid() || date > recap.Date_maxi)
                recap.Date_maxi = date;
        }
        if (const auto debit = m_lignes.debit(i))
            recap.TotalDebit += *debit;
        if (const auto credit = m_lignes.credit(i))
            recap.TotalCredit += *credit;
        const std::string_view u = m_lignes.utf8(i, LignesAffichees::Texte::UpdatedAt);
        if (LignesAffichees::comparerUtf8(u, updated) > 0)
            updated = u;
    }
    recap.updated_at = depuisUtf8(updated);
    m_publiees = m_lignes.size();
    ++l.comptesRecap;
    // Lines without IBAN get no recap row.
    if (recap.Nbre_ecritures > 0 && !recap.iban.isEmpty()) {
        ExportSelection(m_dm).CompleterRecap(recap);
        m_recap.push_back(std::move(recap));
    }
}

void ChargementAffichage::terminer()
{
    m_termine = true;
    m_curseur.reset();
    m_comptage.reset();
    journaliser();
}

void ChargementAffichage::arreter()
{
    if (m_termine)
        return;
    m_arrete = true;
    m_lignes.retirerApres(m_publiees);
    // The count goes on: the window still tells how much of the selection it holds.
    m_termine = true;
    m_curseur.reset();
    journaliser();
}

void ChargementAffichage::journaliser()
{
    if (m_journalise)
        return;
    m_journalise = true;
    ExportSelection(m_dm).JournaliserChargement(m_choix.iban, m_choix.dateMin, m_choix.dateMax,
                                                m_choix.inclureDejaExportees, m_lignes.nombreGardees(),
                                                static_cast<int>(m_recap.size()));
}
