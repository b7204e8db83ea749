/*
 * Lets a level 9 user correct or logically delete card lines of T_ECRITURES and undo the change
 * later. Each change is first recorded in T_CORRECTIONS_CARTES under a key from CleCorrection: the
 * line's Bridge id, or "LOCAL-" followed by its ecriture_id. The "ancien" columns of that row keep
 * the bank's values from the first correction on. ModifierEcriture and SupprimerEcriture check the
 * rights, read the line with lireValeurs and refuse lines the bank removed. They then record the
 * correction and change the line inside one transaction, and log after the commit.
 * RestaurerCorrection writes the recorded bank values back through remettreValeursBancaires and
 * deletes the correction row, also inside one transaction.
 */
#include "cards/CorrectionsCartes.h"

#include "common/FrenchFormat.h"
#include "common/MontantSur.h"
#include "db/DataModule.h"
#include "db/DbTransaction.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"
#include "export/CardRule.h"
#include "export/OperationRetiree.h"

namespace {

const QString kSource = QStringLiteral("Cartes");

// An empty date is stored as NULL, as the bank's rows without date are.
QVariant dateOuNull(const QString &AText)
{
    // A null value typed as text, rather than an empty string.
    return AText.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(AText);
}

QString montant(double AValeur)
{
    // Zero and negative amounts are formatted too, since these texts only feed the log lines.
    return FrenchFormat::amountComma(AValeur);
}

CorrectionCarte lireLigneCorrection(SqlQuery &AQuery)
{
    CorrectionCarte c;
    c.id_bridge = AQuery.text(QStringLiteral("id_bridge"));
    // Trimmed and upper-cased so that comparisons with "SUPPRESSION" hold whatever the stored case
    // or spacing.
    c.action = AQuery.text(QStringLiteral("action")).trimmed().toUpper();
    c.ecriture_id_origine = AQuery.value(QStringLiteral("ecriture_id_origine")).toLongLong();
    c.ancienne_date_ecriture = AQuery.text(QStringLiteral("ancienne_date_ecriture"));
    c.nouvelle_date_ecriture = AQuery.text(QStringLiteral("nouvelle_date_ecriture"));
    c.ancienne_date_valeur = AQuery.text(QStringLiteral("ancienne_date_valeur"));
    c.nouvelle_date_valeur = AQuery.text(QStringLiteral("nouvelle_date_valeur"));
    c.ancien_libelle_original = AQuery.text(QStringLiteral("ancien_libelle_original"));
    c.nouveau_libelle_original = AQuery.text(QStringLiteral("nouveau_libelle_original"));
    c.ancien_libelle_quelvo = AQuery.text(QStringLiteral("ancien_libelle_quelvo"));
    c.nouveau_libelle_quelvo = AQuery.text(QStringLiteral("nouveau_libelle_quelvo"));
    c.ancien_montant = AQuery.value(QStringLiteral("ancien_montant")).toDouble();
    c.nouveau_montant = AQuery.value(QStringLiteral("nouveau_montant")).toDouble();
    c.date_correction = AQuery.text(QStringLiteral("date_correction"));
    c.heure_correction = AQuery.text(QStringLiteral("heure_correction"));
    c.user_correction = AQuery.text(QStringLiteral("user_correction"));
    return c;
}

// The order matches the placeholders of the INSERT in EnregistrerCorrection. The key is stored in
// the id_bridge column, so a local key sits there too.
const QString kColonnesCorrection = QStringLiteral(
    "id_bridge, action, ecriture_id_origine, ancienne_date_ecriture, nouvelle_date_ecriture, "
    "ancienne_date_valeur, nouvelle_date_valeur, ancien_libelle_original, nouveau_libelle_original, "
    "ancien_libelle_quelvo, nouveau_libelle_quelvo, ancien_montant, nouveau_montant, "
    "date_correction, heure_correction, user_correction");

// The acting user, read again, still holds level 9; below it ARefus, and nothing to add
// for an inactive user, whom the data module has told already.
bool niveauCorrection(DataModule &dm, const QString &ARefus, QString &AMessage)
{
    if (!dm.ControlerUtilisateurCourant(kSource))
        return false;
    if (dm.UserPeutAdministrer())
        return true;
    AMessage = ARefus;
    return false;
}

} // namespace

CorrectionsCartes::CorrectionsCartes(DataModule &dm) : m_dm(dm)
{
}

// Example: a blank Bridge id with ecriture_id 15 gives "LOCAL-15", and " AB12 " gives "AB12".
// Correction rows are looked up and restored by this key.
QString CorrectionsCartes::CleCorrection(const QString &AIdBridge, qint64 AEcritureId)
{
    const QString id = AIdBridge.trimmed();
    return id.isEmpty() ? QStringLiteral("LOCAL-") + QString::number(AEcritureId) : id;
}

bool CorrectionsCartes::lireValeurs(qint64 AEcritureId, QString &AIdBridge,
                                  ValeursEcritureCarte &AValeurs)
{
    // The outputs are reset first, so on false the caller holds empty values.
    AIdBridge.clear();
    AValeurs = ValeursEcritureCarte();
    if (AEcritureId <= 0)
        return false;
    // sqlIsCard keeps the read to card lines, so the id of any other line is reported as not
    // found.
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT id_bridge, date_ecriture, value_date, provider_description, "
                                  "description, amount FROM T_ECRITURES WHERE ecriture_id = :id AND ")
                       + CardRule::sqlIsCard() + QStringLiteral(" LIMIT 1"));
    query.bind(QStringLiteral(":id"), AEcritureId).exec();
    if (!query.next())
        return false;
    // Columns are read by position, in the order of the SELECT.
    AIdBridge = query.text(0);
    AValeurs.dateEcriture = FrenchFormat::parseSqlDate(query.text(1));
    AValeurs.dateValeur = query.text(2);
    AValeurs.libelleOriginal = query.text(3);
    AValeurs.libelleQuelvo = query.text(4);
    AValeurs.montant = query.value(5).toDouble();
    return true;
}

QString CorrectionsCartes::RefusRetrait(qint64 AEcritureId)
{
    // An empty result means the line may be changed. A line flagged deleted by the bank returns
    // the refusal text, which carries its deleted date.
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT deleted_date FROM T_ECRITURES WHERE ecriture_id = :id "
                                  "AND COALESCE(deleted, 0) = 1"));
    query.bind(QStringLiteral(":id"), AEcritureId).exec();
    if (!query.next())
        return {};
    return QStringLiteral("Ecriture retiree par la banque") + OperationRetiree::Le(query.text(0))
        + QStringLiteral(" : elle ne peut plus etre modifiee ni supprimee.");
}

bool CorrectionsCartes::LireEcriture(qint64 AEcritureId, QString &AIdBridge, QDate &ADateEcriture,
                                   QString &ADateValeur, QString &ALibelleOriginal,
                                   QString &ALibelleQuelvo, double &AMontant)
{
    // The outputs are filled even when the line is not found, and then hold default values.
    ValeursEcritureCarte valeurs;
    const bool trouve = lireValeurs(AEcritureId, AIdBridge, valeurs);
    ADateEcriture = valeurs.dateEcriture;
    ADateValeur = valeurs.dateValeur;
    ALibelleOriginal = valeurs.libelleOriginal;
    ALibelleQuelvo = valeurs.libelleQuelvo;
    AMontant = valeurs.montant;
    return trouve;
}

void CorrectionsCartes::EnregistrerCorrection(
    const QString &AAction, qint64 AEcritureId, const QString &AIdBridge,
    const QString &AAncienneDate, const QString &ANouvelleDate, const QString &AAncienneValeur,
    const QString &ANouvelleValeur, const QString &AAncienOriginal, const QString &ANouvelOriginal,
    const QString &AAncienQuelvo, const QString &ANouvelQuelvo, double AAncienMontant,
    double ANouveauMontant)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    const QString cle = CleCorrection(AIdBridge, AEcritureId);
    // The choice between insert and update depends on whether a row with this key already exists.
    SqlQuery count(db, QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES WHERE id_bridge = :cle"));
    count.bind(QStringLiteral(":cle"), cle).exec();
    const bool existe = count.next() && count.value(0).toInt() > 0;

    // The "ancien" columns are written once: the bank's values survive every later
    // correction until the correction is removed.
    SqlQuery write(db, existe
        ? QStringLiteral("UPDATE T_CORRECTIONS_CARTES SET action = :action, ecriture_id_origine = :eid, "
                         "nouvelle_date_ecriture = :nd, nouvelle_date_valeur = :nv, "
                         "nouveau_libelle_original = :no, nouveau_libelle_quelvo = :nq, "
                         "nouveau_montant = :nm, date_correction = :dc, heure_correction = :hc, "
                         "user_correction = :uc WHERE id_bridge = :cle")
        : QStringLiteral("INSERT INTO T_CORRECTIONS_CARTES (") + kColonnesCorrection
            + QStringLiteral(") VALUES (:cle, :action, :eid, :ad, :nd, :av, :nv, :ao, :no, :aq, :nq, "
                             ":am, :nm, :dc, :hc, :uc)"));
    // One instant gives both the date and the time of the correction.
    const QDateTime instant = m_dm.now();
    write.bind(QStringLiteral(":cle"), cle)
        .bind(QStringLiteral(":action"), AAction)
        .bind(QStringLiteral(":eid"), AEcritureId)
        .bind(QStringLiteral(":nd"), ANouvelleDate)
        .bind(QStringLiteral(":nv"), ANouvelleValeur)
        .bind(QStringLiteral(":no"), ANouvelOriginal)
        .bind(QStringLiteral(":nq"), ANouvelQuelvo)
        .bind(QStringLiteral(":nm"), ANouveauMontant)
        .bind(QStringLiteral(":dc"), FrenchFormat::sqlDate(instant.date()))
        .bind(QStringLiteral(":hc"), FrenchFormat::sqlTime(instant.time()))
        .bind(QStringLiteral(":uc"), m_dm.user_courant_login());
    // The old values are bound only on insert, because the UPDATE has no placeholders for them.
    // The action is overwritten on update, so a deletion after a modification turns the row into
    // SUPPRESSION while keeping the first bank values.
    if (!existe) {
        write.bind(QStringLiteral(":ad"), AAncienneDate)
            .bind(QStringLiteral(":av"), AAncienneValeur)
            .bind(QStringLiteral(":ao"), AAncienOriginal)
            .bind(QStringLiteral(":aq"), AAncienQuelvo)
            .bind(QStringLiteral(":am"), AAncienMontant);
    }
    write.exec();
}

void CorrectionsCartes::appliquerValeurs(qint64 AEcritureId, const ValeursEcritureCarte &AValeurs)
{
    // Restricted to card lines, like the read in lireValeurs.
    SqlQuery update(m_dm.UnConnection_dossier(),
                    QStringLiteral("UPDATE T_ECRITURES SET date_ecriture = :d, value_date = :v, "
                                   "provider_description = :po, description = :pq, amount = :m, "
                                   "amount_txt = :mt WHERE ecriture_id = :id AND ")
                        + CardRule::sqlIsCard());
    // The amount is stored twice: as a number and as text with a decimal point.
    update.bind(QStringLiteral(":d"), dateOuNull(FrenchFormat::sqlDate(AValeurs.dateEcriture)))
        .bind(QStringLiteral(":v"), AValeurs.dateValeur)
        .bind(QStringLiteral(":po"), AValeurs.libelleOriginal)
        .bind(QStringLiteral(":pq"), AValeurs.libelleQuelvo)
        .bind(QStringLiteral(":m"), AValeurs.montant)
        .bind(QStringLiteral(":mt"), FrenchFormat::amountPoint(AValeurs.montant))
        .bind(QStringLiteral(":id"), AEcritureId)
        .exec();
}

bool CorrectionsCartes::ModifierEcriture(qint64 AEcritureId, const ValeursEcritureCarte &ANouvelles,
                                       QString &AMessage)
{
    AMessage.clear();
    // Rights are checked first, then the selection and the amount limits, all before any database
    // work.
    if (!niveauCorrection(m_dm, QStringLiteral("La correction des cartes est reservee au niveau 9."), AMessage))
        return false;
    if (AEcritureId <= 0) {
        AMessage = QStringLiteral("Selectionnez d'abord une ligne dans la grille.");
        return false;
    }
    if (!MontantSur::dansLimites(ANouvelles.montant)) {
        AMessage = MontantSur::refusSaisie();
        return false;
    }
    // Opened before the read, so the read, the record and the update happen in one transaction.
    // Every early return below leaves before the commit.
    DbTransaction transaction(m_dm.UnConnection_dossier());
    QString idBridge;
    ValeursEcritureCarte anciennes;
    if (!lireValeurs(AEcritureId, idBridge, anciennes)) {
        AMessage = QStringLiteral("Ecriture introuvable en base.");
        return false;
    }
    // The bank no longer holds the line: correcting it would only blur why it left
    // the exports.
    AMessage = RefusRetrait(AEcritureId);
    if (!AMessage.isEmpty())
        return false;
    const QString ancienneDate = FrenchFormat::sqlDate(anciennes.dateEcriture);
    const QString nouvelleDate = FrenchFormat::sqlDate(ANouvelles.dateEcriture);
    // The correction is recorded before the line changes, so the record holds the values read just
    // above.
    EnregistrerCorrection(QStringLiteral("MODIFICATION"), AEcritureId, idBridge, ancienneDate,
                          nouvelleDate, anciennes.dateValeur, ANouvelles.dateValeur,
                          anciennes.libelleOriginal, ANouvelles.libelleOriginal,
                          anciennes.libelleQuelvo, ANouvelles.libelleQuelvo, anciennes.montant,
                          ANouvelles.montant);
    appliquerValeurs(AEcritureId, ANouvelles);
    transaction.commit();

    // Logged only after the commit, with the date, Quelvo label and amount before and after the
    // change.
    m_dm.LogOperation(QStringLiteral("CARTE_MODIFICATION"),
                      QStringLiteral("Ligne carte modifiee : ecriture_id=") + QString::number(AEcritureId)
                          + QStringLiteral(" ref=") + idBridge + QStringLiteral(" | avant : ")
                          + ancienneDate + QLatin1Char(' ') + anciennes.libelleQuelvo + QLatin1Char(' ')
                          + montant(anciennes.montant) + QStringLiteral(" | apres : ") + nouvelleDate
                          + QLatin1Char(' ') + ANouvelles.libelleQuelvo + QLatin1Char(' ')
                          + montant(ANouvelles.montant),
                      QStringLiteral("OK"), kSource);
    return true;
}

bool CorrectionsCartes::SupprimerEcriture(qint64 AEcritureId, QString &AMessage)
{
    AMessage.clear();
    if (!niveauCorrection(m_dm, QStringLiteral("La suppression des lignes de carte est reservee au niveau 9."), AMessage))
        return false;
    if (AEcritureId <= 0) {
        AMessage = QStringLiteral("Selectionnez d'abord une ligne dans la grille.");
        return false;
    }
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    DbTransaction transaction(db);
    QString idBridge;
    ValeursEcritureCarte valeurs;
    if (!lireValeurs(AEcritureId, idBridge, valeurs)) {
        AMessage = QStringLiteral("Ecriture introuvable en base.");
        return false;
    }
    AMessage = RefusRetrait(AEcritureId);
    if (!AMessage.isEmpty())
        return false;
    const QString date = FrenchFormat::sqlDate(valeurs.dateEcriture);
    // The old and new values are the same, because the deletion changes only the supprimee flag.
    // Restoring it writes these same values back.
    EnregistrerCorrection(QStringLiteral("SUPPRESSION"), AEcritureId, idBridge, date, date,
                          valeurs.dateValeur, valeurs.dateValeur, valeurs.libelleOriginal,
                          valeurs.libelleOriginal, valeurs.libelleQuelvo, valeurs.libelleQuelvo,
                          valeurs.montant, valeurs.montant);
    // A logical deletion: the row stays in the table, flagged supprimee = 1.
    SqlQuery update(db, QStringLiteral("UPDATE T_ECRITURES SET supprimee = 1 WHERE ecriture_id = :id AND ")
                            + CardRule::sqlIsCard());
    update.bind(QStringLiteral(":id"), AEcritureId).exec();
    transaction.commit();

    m_dm.LogOperation(QStringLiteral("CARTE_SUPPRESSION"),
                      QStringLiteral("Ligne carte supprimee (logique) : ecriture_id=")
                          + QString::number(AEcritureId) + QStringLiteral(" ref=") + idBridge
                          + QStringLiteral(" du ") + date + QLatin1Char(' ') + valeurs.libelleQuelvo
                          + QStringLiteral(" montant ") + montant(valeurs.montant),
                      QStringLiteral("OK"), kSource);
    return true;
}

// Returns -1 when refused or when no correction has this key. Otherwise it returns the number of
// lines updated, which may be 0.
int CorrectionsCartes::RestaurerCorrection(const QString &ACle, QString &AMessage)
{
    AMessage.clear();
    if (!niveauCorrection(m_dm, QStringLiteral("La restauration est reservee au niveau 9."), AMessage))
        return -1;
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    DbTransaction transaction(db);
    CorrectionCarte correction;
    // The key is matched exactly and is not trimmed.
    if (!LireCorrection(ACle, correction)) {
        AMessage = QStringLiteral("Correction introuvable.");
        return -1;
    }
    // The correction row is deleted even when no line was updated; the message below reports that
    // case.
    const int lignes = remettreValeursBancaires(ACle, correction);
    SqlQuery remove(db, QStringLiteral("DELETE FROM T_CORRECTIONS_CARTES WHERE id_bridge = :cle"));
    remove.bind(QStringLiteral(":cle"), ACle).exec();
    transaction.commit();

    m_dm.LogOperation(QStringLiteral("CARTE_RESTAURATION"),
                      QStringLiteral("Correction restauree (") + correction.action
                          + QStringLiteral(") : ref=") + ACle + QStringLiteral(" | valeurs d'origine : ")
                          + correction.ancienne_date_ecriture + QLatin1Char(' ')
                          + correction.ancien_libelle_quelvo + QLatin1Char(' ')
                          + montant(correction.ancien_montant)
                          + QStringLiteral(" | lignes mises a jour : ") + QString::number(lignes),
                      QStringLiteral("OK"), kSource);
    if (lignes == 0)
        AMessage = QStringLiteral("La correction a ete levee, mais l'ecriture n'a pas pu etre "
                                  "retrouvee en base.");
    else if (correction.action == QLatin1String("SUPPRESSION"))
        AMessage = QStringLiteral("Suppression annulee. La ligne reapparait dans les grilles et les "
                                  "exports.");
    else
        AMessage = QStringLiteral("Valeurs bancaires d'origine restaurees.");
    return lignes;
}

int CorrectionsCartes::remettreValeursBancaires(const QString &ACle, const CorrectionCarte &ACorrection)
{
    // A local key names the line by its id; any other is the Bridge id of the line(s).
    const bool suppression = ACorrection.action == QLatin1String("SUPPRESSION");
    // A key starting with "LOCAL-", in any case, targets the line by the recorded
    // ecriture_id_origine, not by the number in the key. Any other key updates every card line
    // with that id_bridge, so the count may exceed 1.
    const bool locale = ACle.startsWith(QLatin1String("LOCAL-"), Qt::CaseInsensitive);
    const QString cible = (locale ? QStringLiteral(" WHERE ecriture_id = :cible AND ")
                                  : QStringLiteral(" WHERE id_bridge = :cible AND "))
        + CardRule::sqlIsCard();
    // A deletion may follow a modification: its row then holds the bank's values, which
    // would be lost with the row. Restoring a deletion therefore also puts them back (for
    // a plain deletion they equal the line's values).
    SqlQuery update(m_dm.UnConnection_dossier(),
                    QStringLiteral("UPDATE T_ECRITURES SET date_ecriture = :d, value_date = :v, "
                                   "provider_description = :po, description = :pq, amount = :m, "
                                   "amount_txt = :mt")
                        + (suppression ? QStringLiteral(", supprimee = 0") : QString()) + cible);
    update.bind(QStringLiteral(":cible"),
                locale ? QVariant(ACorrection.ecriture_id_origine) : QVariant(ACle));
    update.bind(QStringLiteral(":d"), dateOuNull(ACorrection.ancienne_date_ecriture))
        .bind(QStringLiteral(":v"), ACorrection.ancienne_date_valeur)
        .bind(QStringLiteral(":po"), ACorrection.ancien_libelle_original)
        .bind(QStringLiteral(":pq"), ACorrection.ancien_libelle_quelvo)
        .bind(QStringLiteral(":m"), ACorrection.ancien_montant)
        .bind(QStringLiteral(":mt"), FrenchFormat::amountPoint(ACorrection.ancien_montant));
    update.exec();
    // The number of updated lines, which RestaurerCorrection returns.
    return update.numRowsAffected();
}

std::vector<CorrectionCarte> CorrectionsCartes::ListerCorrections()
{
    // Newest corrections come first. The order clause goes through SqlDialecte::ordre for the
    // connection in use.
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT ") + kColonnesCorrection
                       + QStringLiteral(" FROM T_CORRECTIONS_CARTES ORDER BY ")
                       + SqlDialecte::ordre(m_dm.UnConnection_dossier(),
                                            QStringLiteral("date_correction DESC, heure_correction DESC")));
    query.exec();
    std::vector<CorrectionCarte> corrections;
    while (query.next())
        corrections.push_back(lireLigneCorrection(query));
    return corrections;
}

bool CorrectionsCartes::LireCorrection(const QString &ACle, CorrectionCarte &ACorrection)
{
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT ") + kColonnesCorrection
                       + QStringLiteral(" FROM T_CORRECTIONS_CARTES WHERE id_bridge = :cle"));
    query.bind(QStringLiteral(":cle"), ACle).exec();
    if (!query.next())
        return false;
    ACorrection = lireLigneCorrection(query);
    return true;
}
