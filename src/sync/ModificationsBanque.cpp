/*
 * Updates a stored T_ECRITURES line from a newer bank version under the same id_bridge, with
 * statements prepared once in the constructor. Appliquer first checks that a live stored line is
 * older by updated_at. It then reads that line, rewrites its bank fields and applies any card
 * correction again on top. For an exported line not deleted, it compares the books' values (the
 * mark of an earlier change, if any, otherwise the old values) with the line as it now stands. A
 * changed amount or date sets the mark, adds a report line and logs an alert; a return to the
 * exported values clears the mark.
 */
#include "sync/ModificationsBanque.h"

#include "common/FrenchFormat.h"
#include "common/MontantSur.h"
#include "db/DataModule.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "export/CardRule.h"
#include "sync/EcritureHistorique.h"
#include "sync/EcritureUtf8.h"

#include <QDate>

#include <cmath>

namespace {

const QString kOperation = QStringLiteral("SYNCHRO");
const QString kSource = QStringLiteral("ModificationsBanque");

// The same cent; an amount out of range (a line stored by an older version) is only
// the same as itself.
bool memeMontant(double AAvant, double AApres)
{
    // Compares the cent counts MontantSur gives, so two doubles differing only below the cent are
    // equal; if either cannot be converted, only exact equality counts.
    qint64 avant = 0;
    qint64 apres = 0;
    if (MontantSur::centimes(AAvant, avant) && MontantSur::centimes(AApres, apres))
        return avant == apres;
    return AAvant == AApres;
}

QString dateAffichee(const QString &ASqlDate)
{
    // An unparsable value is shown as stored, so the report still carries it.
    const QDate date = FrenchFormat::parseSqlDate(ASqlDate);
    return date.isValid() ? FrenchFormat::displayDate(date) : ASqlDate;
}

QVariant texteOuNull(const QString &AText)
{
    // A null string is bound as a typed SQL NULL; an empty but non-null string stays an empty
    // text.
    return AText.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(AText);
}

QString avantApres(const QString &AAvant, const QString &AApres)
{
    // For example "10.00" and "12.50" give "10.00 -> 12.50".
    return AAvant + QStringLiteral(" -> ") + AApres;
}

} // namespace

// A stored line as the accountant's books know it.
struct ModificationsBanque::Valeurs
{
    // These defaults stay when lire finds no row for the id_bridge.
    qint64 id = 0;
    QString iban;
    QString date;
    double montant = 0.0;
    QString libelle;
    bool exportee = false; // an export stamp is present
    bool supprimee = false;
    // The values kept by an earlier change after export (an export clears them).
    bool marquee = false;
    QString marqueDate;
    double marqueMontant = 0.0;
    QString marqueLibelle;
};

// m_maintenant is taken once, so every mark set during the run carries the same timestamp.
ModificationsBanque::ModificationsBanque(DataModule &ADm, const QSqlDatabase &ADb)
    : m_dm(ADm)
    , m_maintenant(ADm.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
    , m_plusAncienne(ADb,
                     QStringLiteral("SELECT 1 FROM T_ECRITURES WHERE id_bridge = ? "
                                    "AND COALESCE(updated_at, '') < ? AND COALESCE(deleted, 0) = 0"))
    , m_maj(ADb,
            QStringLiteral(
                "UPDATE T_ECRITURES SET amount = ?, amount_txt = ?, date_ecriture = ?, date_iso = ?, "
                "description = ?, provider_description = ?, operation_type = ?, booking_date = ?, "
                "transaction_date = ?, value_date = ?, future = ?, updated_at = ? "
                "WHERE ecriture_id = ?"))
    , m_lire(std::make_unique<SqlQuery>(
          ADb,
          QStringLiteral("SELECT ecriture_id, iban, date_ecriture, amount, description, "
                         "(TRIM(COALESCE(date_export, '')) <> '' OR TRIM(COALESCE(heure_export, '')) <> '' "
                         "OR TRIM(COALESCE(user_export, '')) <> ''), "
                         "COALESCE(supprimee, 0), modif_banque_le, modif_banque_ancienne_date, "
                         "modif_banque_ancien_montant, modif_banque_ancien_libelle "
                         "FROM T_ECRITURES WHERE id_bridge = :id")))
    // The correction keeps the bank's values to put back when it is removed: they are
    // the new ones now.
    , m_banqueDansCorrection(std::make_unique<SqlQuery>(
          ADb,
          QStringLiteral("UPDATE T_CORRECTIONS_CARTES SET ancienne_date_ecriture = :d, "
                         "ancienne_date_valeur = :v, ancien_libelle_original = :po, "
                         "ancien_libelle_quelvo = :pq, ancien_montant = :m WHERE id_bridge = :id "
                         "AND EXISTS (SELECT 1 FROM T_ECRITURES e WHERE e.ecriture_id = :eid AND ")
              + CardRule::sqlIsCard(QStringLiteral("e.account_type"), QStringLiteral("e.bank_name"))
              + QStringLiteral(")")))
    , m_correctionSurLigne(std::make_unique<SqlQuery>(
          ADb,
          SchemaSql::appliquerCorrectionCarte(moteurDe(ADb), QStringLiteral("T_ECRITURES.id_bridge"),
                                              QStringLiteral(":eid"), true)))
    , m_marquer(std::make_unique<SqlQuery>(
          ADb,
          QStringLiteral("UPDATE T_ECRITURES SET modif_banque_le = :le, modif_banque_ancienne_date = :d, "
                         "modif_banque_ancien_montant = :m, modif_banque_ancien_libelle = :l "
                         "WHERE ecriture_id = :eid")))
    , m_effacerMarque(std::make_unique<SqlQuery>(
          ADb,
          QStringLiteral("UPDATE T_ECRITURES SET modif_banque_le = NULL, modif_banque_ancienne_date = NULL, "
                         "modif_banque_ancien_montant = NULL, modif_banque_ancien_libelle = NULL "
                         "WHERE ecriture_id = :eid")))
{ }

// Defined here because the unique_ptr members need SqlQuery complete, and the header only declares
// it.
ModificationsBanque::~ModificationsBanque() = default;

bool ModificationsBanque::Appliquer(const EcritureHistorique &ARow, const EcritureUtf8 &ATextes)
{
    // An absent or empty incoming updated_at stops here, so the stored line is left untouched.
    if (ATextes.estNul(EcritureUtf8::UpdatedAt) || ATextes.texte(EcritureUtf8::UpdatedAt).empty())
        return false; // nothing tells which version is newer
    m_plusAncienne.bindUtf8Static(1, ATextes.texte(EcritureUtf8::Id));
    m_plusAncienne.bindUtf8Static(2, ATextes.texte(EcritureUtf8::UpdatedAt));
    // A stored NULL updated_at compares as '' and so is older than any incoming stamp; an equal
    // stamp is not older, so a resent version changes nothing; a deleted line never matches.
    if (!m_plusAncienne.trouve())
        return false;

    // Read before the update, because signaler needs the values the line had before the bank's
    // change.
    const Valeurs avant = lire(ARow->id);
    const auto texte = [&](int index, EcritureUtf8::Champ champ) { ATextes.lier(m_maj, index, champ); };
    // Binding positions follow the placeholders of m_maj: the amount goes as a double, the texts
    // keep their exact form.
    m_maj.bindDouble(1, ARow->amount);
    texte(2, EcritureUtf8::AmountTxt);
    texte(3, EcritureUtf8::DateEcriture);
    texte(4, EcritureUtf8::DateIso);
    texte(5, EcritureUtf8::Description);
    texte(6, EcritureUtf8::ProviderDescription);
    texte(7, EcritureUtf8::OperationType);
    texte(8, EcritureUtf8::BookingDate);
    texte(9, EcritureUtf8::TransactionDate);
    texte(10, EcritureUtf8::ValueDate);
    // future is stored as 0 or 1.
    m_maj.bindInt64(11, ARow->future ? 1 : 0);
    texte(12, EcritureUtf8::UpdatedAt);
    // The WHERE uses ecriture_id, the key lire returned, not the Bridge id.
    m_maj.bindInt64(13, avant.id);
    m_maj.step();

    // Runs after the update, so a card correction's values are written back over the bank's. The
    // correction row now keeps the bank's new values as those to restore.
    reappliquerCorrection(avant.id, ARow);
    // A card line the user deleted is out of the exports: nothing to correct for it.
    if (avant.exportee && !avant.supprimee)
        signaler(avant, lire(ARow->id), ARow);
    // True whenever the update ran, whether or not anything was reported.
    return true;
}

ModificationsBanque::Valeurs ModificationsBanque::lire(const QString &AIdBridge)
{
    SqlQuery &q = *m_lire;
    q.bind(QStringLiteral(":id"), AIdBridge).exec();
    Valeurs v;
    // With no matching row, v keeps its defaults.
    if (q.next()) {
        v.id = q.value(0).toLongLong();
        v.iban = q.text(1);
        v.date = q.text(2);
        v.montant = q.value(3).toDouble();
        v.libelle = q.text(4);
        // Column 5 is true when any of date_export, heure_export or user_export is non-blank.
        v.exportee = q.value(5).toInt() != 0;
        v.supprimee = q.value(6).toInt() != 0;
        // An export clears the mark: one still there names what the books hold.
        v.marquee = !q.text(7).isEmpty();
        v.marqueDate = q.text(8);
        v.marqueMontant = q.value(9).toDouble();
        v.marqueLibelle = q.text(10);
    }
    // Releases the result set, so the statement can run again on the next line.
    q.raw().finish();
    return v;
}

// Only a correction whose id_bridge matches and whose stored line CardRule counts as a card is
// updated; the line is then corrected again only when such a row was changed.
void ModificationsBanque::reappliquerCorrection(qint64 AEcritureId, const EcritureHistorique &ARow)
{
    SqlQuery &banque = *m_banqueDansCorrection;
    // An invalid date is bound as NULL through texteOuNull.
    banque
        .bind(QStringLiteral(":d"),
              texteOuNull(ARow->date.isValid() ? FrenchFormat::sqlDate(ARow->date) : QString()))
        .bind(QStringLiteral(":v"), ARow->value_date)
        .bind(QStringLiteral(":po"), ARow->provider_description)
        .bind(QStringLiteral(":pq"), ARow->description)
        .bind(QStringLiteral(":m"), ARow->amount)
        .bind(QStringLiteral(":id"), ARow->id)
        .bind(QStringLiteral(":eid"), AEcritureId)
        .exec();
    if (banque.numRowsAffected() > 0)
        m_correctionSurLigne->bind(QStringLiteral(":eid"), AEcritureId).exec();
}

// The label is reported but never decides: only the amount and the date do.
void ModificationsBanque::signaler(const Valeurs &AAvant, const Valeurs &AApres,
                                   const EcritureHistorique &ARow)
{
    // What the accountant's books hold: the values of the last export.
    const QString date = AAvant.marquee ? AAvant.marqueDate : AAvant.date;
    const double montant = AAvant.marquee ? AAvant.marqueMontant : AAvant.montant;
    const QString libelle = AAvant.marquee ? AAvant.marqueLibelle : AAvant.libelle;
    // For example, a line exported at 10.00 whose bank now shows 10.00 on the same date with a new
    // label returns here with no alert.
    if (memeMontant(montant, AApres.montant) && date == AApres.date) {
        // A line that had been marked and now matches the exported values again loses its mark.
        if (AAvant.marquee) // back to what was exported
            m_effacerMarque->bind(QStringLiteral(":eid"), AAvant.id).exec();
        return;
    }
    // The mark keeps the books' values, not the previous bank values. Exported at 10.00, changed
    // to 12.00 then to 15.00, the mark still holds 10.00 and the report says 10.00 -> 15.00.
    m_marquer->bind(QStringLiteral(":le"), m_maintenant)
        .bind(QStringLiteral(":d"), texteOuNull(date))
        .bind(QStringLiteral(":m"), montant)
        .bind(QStringLiteral(":l"), libelle)
        .bind(QStringLiteral(":eid"), AAvant.id)
        .exec();
    const QString description = QStringLiteral("id_bridge=") + ARow->id + QStringLiteral(" IBAN=")
        + AApres.iban + QStringLiteral(" date=") + avantApres(dateAffichee(date), dateAffichee(AApres.date))
        + QStringLiteral(" montant=")
        + avantApres(FrenchFormat::amountPoint(montant), FrenchFormat::amountPoint(AApres.montant))
        + QStringLiteral(" libelle=") + avantApres(libelle, AApres.libelle);
    // The list grows for the object's whole life, one line per reported change, duplicates
    // included.
    m_apresExport.append(description);
    m_dm.LogOperation(kOperation,
                      QStringLiteral("Operation modifiee par la banque apres export : ") + description
                          + QStringLiteral(" ; a corriger en comptabilite"),
                      QStringLiteral("ALERTE"), kSource);
}
