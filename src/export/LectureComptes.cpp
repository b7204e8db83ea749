#include "export/LectureComptes.h"

#include "common/FrenchFormat.h"
#include "db/Curseur.h"
#include "db/SqlDialecte.h"
#include "export/ExportSelection.h"
#include "export/LectureEcriture.h"
#include "export/LignesAffichees.h"

#include <string_view>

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
    ColModifLibelle,
    ColCompteId
};

bool dejaExportee(const Curseur &ALigne)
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

// The column's bytes as the working table reads its text (QVariant::toString for a
// value stored as a number).
std::string_view octets(const Curseur &ALigne, int AColonne, std::string &ATampon)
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

// What is kept from one row to the next while reading.
struct LectureComptes::Etat
{
    // The account being read: its IBAN and where its lines start in the lot.
    std::string ibanOctets;
    std::size_t debut = 0;
    bool ouvert = false;
    // The last account's texts, compared as bytes, and its number in the lot.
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
    LignesAffichees::Saisie saisie;
};

// Accounts in the grids' order (IBAN descending), read through an index on the IBAN; the
// grids' order within an account is made once the account is read, down to the order of
// the working table (account, id), so no sort runs in the database. The card lines come
// through their own partial index.
QString LectureComptes::requete(const QSqlDatabase &ADb, const QString &ACondition)
{
    return QStringLiteral(
               "SELECT ecriture_id, date_ecriture, value_date, description, amount, "
               "provider_description, id_bridge, account_id, iban, account_type, updated_at, "
               "date_export, heure_export, user_export, deleted_date, COALESCE(future, 0), "
               "COALESCE(deleted, 0), modif_banque_le, modif_banque_ancienne_date, "
               "modif_banque_ancien_montant, modif_banque_ancien_libelle, compte_id FROM T_ECRITURES ")
        + ACondition + QStringLiteral("ORDER BY ") + SqlDialecte::ordre(ADb, QStringLiteral("iban DESC"));
}

LectureComptes::LectureComptes(bool AInclureDejaExportees)
    : m_inclureDejaExportees(AInclureDejaExportees), m_etat(std::make_unique<Etat>())
{ }

LectureComptes::~LectureComptes() = default;

LectureComptes::Lot LectureComptes::lire(Curseur &ACurseur, int AMinLignes, int AMinMs)
{
    QElapsedTimer chrono;
    chrono.start();
    Lot lot;
    lot.lignes = std::make_unique<LignesAffichees>();
    Etat &e = *m_etat;
    // Account numbers belong to a lot.
    e.compteLu = false;
    int lues = 0;
    while (true) {
        if (!m_ligneEnAttente && !ACurseur.suivante()) {
            fermerCompte(lot);
            lot.dernier = true;
            return lot;
        }
        m_ligneEnAttente = false;
        const std::string_view iban = octets(ACurseur, ColIban, e.tampons[0]);
        // A NULL IBAN and a blank one read as the same account, as the grids compare them.
        if (e.ouvert && iban != e.ibanOctets) {
            fermerCompte(lot);
            if (lues >= AMinLignes && chrono.elapsed() >= AMinMs) {
                m_ligneEnAttente = true;
                return lot;
            }
        }
        if (!e.ouvert) {
            e.ouvert = true;
            e.ibanOctets.assign(iban);
            e.debut = lot.lignes->size();
        }
        stocker(ACurseur, *lot.lignes);
        ++lues;
    }
}

void LectureComptes::fermerCompte(Lot &ALot)
{
    Etat &e = *m_etat;
    if (!e.ouvert)
        return;
    e.ouvert = false;
    ALot.lignes->ordonnerCompte(e.debut);
    ALot.finsComptes.push_back(ALot.lignes->size());
}

void LectureComptes::stocker(Curseur &c, LignesAffichees &ALignes)
{
    Etat &e = *m_etat;
    LignesAffichees::Saisie &s = e.saisie;
    const bool ibanNul = c.estNull(ColIban);
    const std::string_view iban = octets(c, ColIban, e.tampons[0]);
    // The account's shared texts.
    const std::string_view type = octets(c, ColAccountType, e.tampons[1]);
    const std::string_view account = octets(c, ColAccountId, e.tampons[2]);
    if (!e.compteLu || ibanNul != e.compteNul || iban != e.compteOctets[0] || type != e.compteOctets[1]
        || account != e.compteOctets[2]) {
        LignesAffichees::Compte compte;
        compte.iban = c.texte(ColIban);
        compte.type_compte = c.texte(ColAccountType);
        compte.account_id = c.texte(ColAccountId);
        compte.ibanNul = ibanNul;
        e.compte = ALignes.compte(compte);
        e.compteOctets[0].assign(iban);
        e.compteOctets[1].assign(type);
        e.compteOctets[2].assign(account);
        e.compteNul = ibanNul;
        e.compteLu = true;
    }

    s.ecriture_id = c.entier(ColEcritureId);
    s.compte_id = c.entier(ColCompteId);
    s.dateEcriture = c.estTexte(ColDateEcriture) ? dateSql(c.utf8(ColDateEcriture))
                                                 : FrenchFormat::parseSqlDate(c.texte(ColDateEcriture));
    if (c.estTexte(ColValueDate)) {
        const std::string_view valeur = c.utf8(ColValueDate);
        if (!e.valeurLue || valeur != e.valeurOctets || s.dateEcriture != e.valeurEcriture) {
            e.valeurOctets.assign(valeur);
            e.valeurEcriture = s.dateEcriture;
            e.valeurTexte = dateValeur(valeur, s.dateEcriture);
            e.valeurDate = dateAffichee(e.valeurTexte);
            e.valeurLue = true;
        }
        s.dateValeur = e.valeurDate;
        s.dateValeurTexte = e.valeurTexte;
    } else {
        s.dateValeurTexte = ExportSelection::DateValeurAffichee(c.texte(ColValueDate), s.dateEcriture);
        s.dateValeur = dateAffichee(s.dateValeurTexte);
        e.valeurLue = false;
    }
    s.description = sansPointVirgule(octets(c, ColDescription, e.tampons[3]), e.tampons[4]);
    s.libelleOrigine = sansPointVirgule(octets(c, ColProviderDescription, e.tampons[5]), e.tampons[6]);
    s.montant = c.reel(ColAmount);
    s.reference = octets(c, ColIdBridge, e.tampons[7]);
    s.updatedAt = octets(c, ColUpdatedAt, e.tampons[8]);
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
    if (!s.dejaExportee || m_inclureDejaExportees)
        ALignes.ajouter(s, e.compte);
}
