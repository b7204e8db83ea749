/*
 * Handles IBANs reached through several account ids, both in a run's batches and in stored lines.
 * NettoyerAccountIdRedondants drops from the batches every account whose date span lies inside the
 * span of the account kept for its IBAN. DetecterEtDesactiverAccountIdInferieurs lists the stored
 * (account id, IBAN) pairs, keeps the highest-ranked active id per IBAN, records the others in
 * T_ACCOUNTS_DESACTIVES and purges their lines that duplicate the kept id's lines by date and
 * amount. PurgerCopiesDesactivees repeats the purge for the IBANs fed during the run.
 * OrdreNumerique sets the ranking, and PurgerEcrituresAccountIdDesactive moves export stamps to
 * kept lines before deleting.
 */
#include "sync/ReconciliationAccountId.h"

#include "bridge/BridgeState.h"
#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/SchemaSql.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"
#include "sync/LotUnique.h"
#include "sync/PeriodeCompte.h"
#include "sync/SyncState.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

namespace {

const QString kInfo = QStringLiteral("INFO");
const QString kWarn = QStringLiteral("WARN");

// The export stamp of one stored row.
struct TamponExport
{
    qint64 rowid = 0;
    QVariant date;
    QVariant heure;
    QVariant user;
    QVariant format;
    qint64 nbExports = 0;

    // Any non-blank date, time or user marks the row as exported; format and export count play no
    // part; a null value reads as empty.
    bool exportee() const
    {
        return !date.toString().trimmed().isEmpty() || !heure.toString().trimmed().isEmpty()
            || !user.toString().trimmed().isEmpty();
    }
};

// Column order follows the SELECT built in PurgerEcrituresAccountIdDesactive: row id, the three
// stamps, format, export count.
std::vector<TamponExport> lireTampons(SqlQuery &query)
{
    std::vector<TamponExport> out;
    query.exec();
    while (query.next()) {
        out.push_back({ query.value(0).toLongLong(), query.value(1), query.value(2), query.value(3),
                        query.value(4), query.value(5).toLongLong() });
    }
    return out;
}

// One distinct (account id, IBAN) of the stored lines; a missing IBAN is a null text.
struct PaireCompte
{
    QString accountId;
    QString iban;
};

// Every distinct pair with a non-empty account id, in (account id, IBAN) order, found by
// stepping through idx_ecritures_account_iban: the cost follows the number of pairs, not
// of lines, so a run with nothing new does not grow with the stored history.
std::vector<PaireCompte> pairesComptes(const QSqlDatabase &ADb)
{
    SqlQuery compteSuivant(
        ADb,
        QStringLiteral("SELECT account_id, iban FROM T_ECRITURES WHERE account_id > :acc ORDER BY ")
            + SqlDialecte::ordre(ADb, QStringLiteral("account_id, iban")) + QStringLiteral(" LIMIT 1"));
    SqlQuery ibanSuivant(
        ADb,
        QStringLiteral("SELECT iban FROM T_ECRITURES WHERE account_id = :acc AND iban > :iban "
                       "ORDER BY iban LIMIT 1"));
    SqlQuery premierIban(
        ADb,
        QStringLiteral("SELECT iban FROM T_ECRITURES WHERE account_id = :acc AND iban IS NOT "
                       "NULL ORDER BY iban LIMIT 1"));
    std::vector<PaireCompte> paires;
    // Starting from the empty text makes account_id > '' skip empty and NULL account ids.
    QString compte = QStringLiteral("");
    for (;;) {
        compteSuivant.bind(QStringLiteral(":acc"), compte).exec();
        if (!compteSuivant.next())
            break;
        compte = compteSuivant.text(0);
        QVariant iban = compteSuivant.value(1);
        // Each result is released before its statement runs again.
        compteSuivant.raw().finish();
        // After a null IBAN premierIban fetches the smallest non-null one; after a non-null IBAN
        // ibanSuivant fetches the next greater one; when none is left, the outer loop asks for the
        // next account id above the current one. E.g. account A with IBANs NULL, X and Y, returned
        // in that order, gives (A,NULL), (A,X), (A,Y).
        while (true) {
            paires.push_back({ compte, iban.isNull() ? QString() : iban.toString() });
            SqlQuery &suivant = iban.isNull() ? premierIban : ibanSuivant;
            suivant.bind(QStringLiteral(":acc"), compte);
            if (!iban.isNull())
                suivant.bind(QStringLiteral(":iban"), iban);
            suivant.exec();
            if (!suivant.next())
                break;
            iban = suivant.value(0);
            suivant.raw().finish();
        }
    }
    return paires;
}

// Ids are returned exactly as stored, without trimming.
QSet<QString> accountIdsDesactives(const QSqlDatabase &ADb)
{
    QSet<QString> ids;
    SqlQuery q(ADb,
               QStringLiteral("SELECT account_id FROM T_ACCOUNTS_DESACTIVES WHERE account_id IS NOT NULL"));
    q.exec();
    while (q.next())
        ids.insert(q.text(0));
    return ids;
}

QString periode(const PeriodeCompte &p)
{
    return FrenchFormat::displayDate(p.debut) + QStringLiteral(" → ") + FrenchFormat::displayDate(p.fin);
}

} // namespace

// The id is trimmed and parsed as an integer, and -1 is returned for anything else, so any id
// parsing to 0 or more outranks a non-numeric one; e.g. " 42 " gives 42 and "abc" gives -1.
qint64 ReconciliationAccountId::OrdreNumerique(const QString &AAccountId)
{
    bool ok = false;
    const qint64 v = AAccountId.trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

void ReconciliationAccountId::EnsureTableAccountsDesactives()
{
    m_dm.AssurerTable(SchemaSql::tableAccountsDesactives());
}

bool ReconciliationAccountId::EstAccountIdDesactive(const QString &AAccountId)
{
    const QString id = AAccountId.trimmed();
    if (id.isEmpty())
        return false;
    // The table is created if needed before it is queried.
    EnsureTableAccountsDesactives();
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT 1 FROM T_ACCOUNTS_DESACTIVES WHERE account_id = :acc"));
    query.bind(QStringLiteral(":acc"), id).exec();
    return query.next();
}

bool ReconciliationAccountId::ExisteAccountIdPlusRecentEnBase(const QString &AAccountId, const QString &AIban)
{
    if (AAccountId.isEmpty() || AIban.isEmpty())
        return false;
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT DISTINCT account_id FROM T_ECRITURES WHERE iban = :iban "
                                  "AND account_id IS NOT NULL AND account_id <> :acc"));
    query.bind(QStringLiteral(":iban"), AIban).bind(QStringLiteral(":acc"), AAccountId).exec();
    // A numeric id is compared numerically and non-numeric others are ignored; a non-numeric id is
    // compared as trimmed text. E.g. own "9" and other "10": 10 > 9 gives true, where text order
    // would put "10" first.
    const qint64 moi = OrdreNumerique(AAccountId);
    const QString moiTexte = AAccountId.trimmed();
    while (query.next()) {
        const QString autre = query.text(0).trimmed();
        if (autre.isEmpty())
            continue;
        if (moi < 0) {
            if (autre > moiTexte)
                return true;
        } else {
            const qint64 v = OrdreNumerique(autre);
            if (v >= 0 && v > moi)
                return true;
        }
    }
    return false;
}

void ReconciliationAccountId::NettoyerFDMemTable1AccountIdRedondants()
{
    // The single table is wrapped as one batch to reuse the batch-wise clean-up.
    LotUnique lot(m_dm.bridge().FDMemTable1);
    NettoyerAccountIdRedondants(lot);
}

void ReconciliationAccountId::NettoyerAccountIdRedondants(LotsTransactions &ALots)
{
    if (ALots.total() == 0)
        return;
    m_dm.LogOperation(kInfo, QStringLiteral("=== Nettoyage account_id redondants dans FDMemTable1 ==="));

    const std::vector<PeriodeCompte> periodes = ALots.periodes();

    // ibans keeps first-seen order, since QHash iteration order is unspecified, so the logs and
    // choices follow the rows' order.
    std::vector<QString> ibans;
    QHash<QString, std::vector<const PeriodeCompte *>> parIban;
    for (const PeriodeCompte &p : periodes) {
        if (p.iban.isEmpty())
            continue;
        auto &groupe = parIban[p.iban];
        if (groupe.empty())
            ibans.push_back(p.iban);
        // The pointers stay valid because periodes is not changed after this loop.
        groupe.push_back(&p);
    }

    QSet<QString> aSupprimer;
    for (const QString &iban : ibans) {
        const auto &groupe = parIban[iban];
        if (groupe.size() < 2)
            continue;
        m_dm.LogOperation(kInfo,
                          QStringLiteral("  IBAN ") + iban + QStringLiteral(" : ")
                              + QString::number(groupe.size()) + QStringLiteral(" account_id détectés"));
        for (const PeriodeCompte *p : groupe)
            m_dm.LogOperation(kInfo,
                              QStringLiteral("    account_id=") + p->accountId + QStringLiteral(" période ")
                                  + periode(*p));
        // The kept account has the latest end date, a tie going to the higher OrdreNumerique, a
        // full tie to the earlier one; e.g. ids "7" and "12" both ending on the same day keep
        // "12".
        const PeriodeCompte *garde = groupe.front();
        for (const PeriodeCompte *p : groupe) {
            if (p->fin > garde->fin
                || (p->fin == garde->fin && OrdreNumerique(p->accountId) > OrdreNumerique(garde->accountId)))
                garde = p;
        }
        m_dm.LogOperation(kInfo,
                          QStringLiteral("    → GARDE account_id=") + garde->accountId + QStringLiteral(" (")
                              + periode(*garde) + QStringLiteral(")"));
        for (const PeriodeCompte *p : groupe) {
            if (p == garde)
                continue;
            // An account whose span starts before the kept account's span is left in place; e.g.
            // against a kept span of days 5 to 20, one spanning 1 to 15 stays and one spanning 8
            // to 20 goes.
            if (p->debut < garde->debut || p->fin > garde->fin) {
                m_dm.LogOperation(kInfo,
                                  QStringLiteral("    → CONSERVE account_id=") + p->accountId
                                      + QStringLiteral(" (période complémentaire, non incluse)"));
            } else {
                m_dm.LogOperation(kInfo,
                                  QStringLiteral("    → SUPPRIME account_id=") + p->accountId
                                      + QStringLiteral(" (entièrement inclus dans ") + garde->accountId
                                      + QStringLiteral(")"));
                aSupprimer.insert(p->accountId);
            }
        }
    }

    if (aSupprimer.isEmpty()) {
        m_dm.LogOperation(kInfo, QStringLiteral("  Aucun account_id à supprimer"));
        return;
    }
    // The set holds each account id once, however many IBANs named it.
    const std::size_t retirees = ALots.exclureComptes(aSupprimer);
    m_dm.LogOperation(kInfo,
                      QStringLiteral("  Total : ") + QString::number(retirees)
                          + QStringLiteral(" écritures supprimées de FDMemTable1 (")
                          + QString::number(aSupprimer.size()) + QStringLiteral(" account_id éliminés)"));
}

int ReconciliationAccountId::DetecterEtDesactiverAccountIdInferieurs()
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    EnsureTableAccountsDesactives();
    QSet<QString> desactivesEnBase = accountIdsDesactives(db);
    const std::vector<PaireCompte> paires = pairesComptes(db);
    // desactivesEnBase also gains the ids deactivated below, so later IBANs in the loop no longer
    // see them as active.
    auto actif = [&](const PaireCompte &p) { return !desactivesEnBase.contains(p.accountId); };

    // The IBANs (a missing one as empty) reached through more than one active account id.
    QStringList ibans;
    {
        // The bool in the key keeps a null IBAN apart from an empty one; std::map gives a fixed
        // IBAN order.
        std::map<std::pair<bool, QString>, QSet<QString>> parIban;
        for (const PaireCompte &p : paires) {
            if (actif(p))
                parIban[{ !p.iban.isNull(), p.iban }].insert(p.accountId);
        }
        for (const auto &[iban, comptes] : parIban) {
            if (comptes.size() > 1)
                ibans.append(iban.second.trimmed());
        }
    }

    int desactives = 0;
    for (const QString &iban : ibans) {
        QStringList actifs;
        for (const PaireCompte &p : paires) {
            if (!p.iban.isNull() && p.iban == iban && actif(p))
                actifs.append(p.accountId);
        }
        if (actifs.isEmpty())
            continue;
        // The highest OrdreNumerique is kept, a tie keeping the first in pair order; e.g. "abc",
        // "12" and "9" keep "12".
        QString garde = actifs.front();
        for (const QString &id : actifs) {
            if (OrdreNumerique(id) > OrdreNumerique(garde))
                garde = id;
        }
        const QString gardeTexte = garde.trimmed();
        for (const QString &brut : actifs) {
            const QString id = brut.trimmed();
            if (brut == garde || id.isEmpty())
                continue;
            // The item id is read before the purge and stays empty when no line is found.
            SqlQuery item(db,
                          QStringLiteral("SELECT item_id FROM T_ECRITURES WHERE account_id = :acc LIMIT 1"));
            item.bind(QStringLiteral(":acc"), brut).exec();
            const QString itemId = item.next() ? item.text(0) : QString();

            // The purge runs first so its count goes into the new record.
            const int n = PurgerEcrituresAccountIdDesactive(iban, brut, garde);
            SqlQuery insert(db,
                            QStringLiteral("INSERT INTO T_ACCOUNTS_DESACTIVES (account_id, iban, "
                                           "item_id, garde_account_id, "
                                           "date_desactivation, motif, nb_ecritures_purgees) VALUES (:acc, "
                                           ":iban, :item, :garde, :dt, "
                                           ":motif, :n) ON CONFLICT DO NOTHING"));
            insert.bind(QStringLiteral(":acc"), id)
                .bind(QStringLiteral(":iban"), iban)
                .bind(QStringLiteral(":item"), itemId)
                .bind(QStringLiteral(":garde"), gardeTexte)
                .bind(QStringLiteral(":dt"), m_dm.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .bind(QStringLiteral(":motif"),
                      QString(QStringLiteral("Doublon de canal : account_id inferieur a ") + gardeTexte
                              + QStringLiteral(" sur le meme IBAN")))
                .bind(QStringLiteral(":n"), n)
                .exec();
            desactivesEnBase.insert(id);
            ++desactives;
            m_dm.LogOperation(kWarn,
                              QStringLiteral("DESACTIVATION account_id=") + id + QStringLiteral(" (IBAN ")
                                  + iban + QStringLiteral(", item ") + itemId + QStringLiteral(") -> garde=")
                                  + gardeTexte + QStringLiteral(", ") + QString::number(n)
                                  + QStringLiteral(" ecriture(s) en doublon purgee(s)"));
        }
    }

    // Runs after the deactivations, on the IBANs fed by this run, and reloads the deactivated set,
    // so it covers both newly and previously deactivated ids.
    PurgerCopiesDesactivees(m_dm.sync().ibansAlimentes);

    if (desactives > 0)
        m_dm.LogOperation(
            kWarn,
            QStringLiteral("Controle doublons account_id : ") + QString::number(desactives)
                + QStringLiteral(" account_id desactive(s) - detail dans T_ACCOUNTS_DESACTIVES"));
    else
        m_dm.LogOperation(
            kInfo, QStringLiteral("Controle doublons account_id : RAS (aucun IBAN multi-account actif)"));
    return desactives;
}

int ReconciliationAccountId::PurgerCopiesDesactivees(const QSet<QString> &AIbans)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    const QSet<QString> desactivesEnBase = accountIdsDesactives(db);
    const std::vector<PaireCompte> paires = pairesComptes(db);
    SqlQuery compter(db,
                     QStringLiteral("UPDATE T_ACCOUNTS_DESACTIVES SET nb_ecritures_purgees = "
                                    "COALESCE(nb_ecritures_purgees, 0) + :n WHERE account_id = :acc"));
    int total = 0;
    // Per IBAN the keeper is the highest-ranked id not deactivated; an IBAN with no such id is
    // skipped.
    for (const QString &iban : AIbans) {
        QString garde;
        QStringList desactives;
        for (const PaireCompte &p : paires) {
            if (p.iban.isNull() || p.iban != iban)
                continue;
            const QString &id = p.accountId;
            if (desactivesEnBase.contains(id))
                desactives.append(id);
            else if (garde.isEmpty() || OrdreNumerique(id) > OrdreNumerique(garde))
                garde = id;
        }
        if (garde.isEmpty())
            continue;
        for (const QString &ancien : desactives) {
            // Only deactivated ids ranked below the keeper are purged; e.g. two non-numeric ids
            // both rank -1 and are skipped.
            if (OrdreNumerique(ancien) >= OrdreNumerique(garde))
                continue;
            const int n = PurgerEcrituresAccountIdDesactive(iban, ancien, garde);
            if (n == 0)
                continue;
            // The trimmed id matches the id as stored when it was deactivated.
            compter.bind(QStringLiteral(":n"), n).bind(QStringLiteral(":acc"), ancien.trimmed()).exec();
            total += n;
            m_dm.LogOperation(kWarn,
                              QStringLiteral("PURGE account_id=") + ancien
                                  + QStringLiteral(" (desactive, IBAN ") + iban
                                  + QStringLiteral(") -> garde=") + garde + QStringLiteral(", ")
                                  + QString::number(n) + QStringLiteral(" ecriture(s) en doublon purgee(s)"));
        }
    }
    return total;
}

int ReconciliationAccountId::PurgerEcrituresAccountIdDesactive(const QString &AIban,
                                                               const QString &AOldAccountId,
                                                               const QString &AGardeAccountId)
{
    if (AIban.isEmpty() || AOldAccountId.isEmpty() || AGardeAccountId.isEmpty())
        return 0;
    const QSqlDatabase &db = m_dm.UnConnection_dossier();

    struct Groupe
    {
        QVariant date;
        QVariant amount;
        qint64 nombre;
    };
    std::vector<Groupe> groupes;
    {
        // For each (date, amount) present under both ids, the number to remove is the smaller
        // count; e.g. 3 old lines and 2 kept lines of the same date and amount remove 2 old ones,
        // leaving the extra one.
        SqlQuery query(
            db,
            QStringLiteral(
                "SELECT o.date_ecriture, o.amount, CASE WHEN o.n < k.n THEN o.n ELSE k.n END FROM "
                "(SELECT date_ecriture, amount, COUNT(*) AS n FROM T_ECRITURES WHERE iban = :iban AND "
                "account_id = :oldacc "
                " GROUP BY date_ecriture, amount) o "
                "JOIN (SELECT date_ecriture, amount, COUNT(*) AS n FROM T_ECRITURES WHERE iban = :iban2 "
                " AND account_id = :garde GROUP BY date_ecriture, amount) k "
                "ON k.date_ecriture = o.date_ecriture AND k.amount = o.amount"));
        query.bind(QStringLiteral(":iban"), AIban)
            .bind(QStringLiteral(":oldacc"), AOldAccountId)
            .bind(QStringLiteral(":iban2"), AIban)
            .bind(QStringLiteral(":garde"), AGardeAccountId)
            .exec();
        while (query.next())
            groupes.push_back({ query.value(0), query.value(1), query.value(2).toLongLong() });
    }
    if (groupes.empty())
        return 0;

    const QString colonnes
        = QStringLiteral("SELECT ecriture_id, date_export, heure_export, user_export, "
                         "format_dernier_export, COALESCE(nb_exports, 0) FROM T_ECRITURES ");
    const QString groupe = QStringLiteral("WHERE iban = :iban AND account_id = :acc AND date_ecriture = :dt "
                                          "AND amount = :amt ORDER BY ");
    // The old rows that go are the exported ones first: each hands its stamp to a kept
    // row, so an operation already given to the accounting is never offered again.
    const QString exporteesDabord = QStringLiteral(
        "CASE WHEN TRIM(COALESCE(date_export, '')) <> '' OR TRIM(COALESCE(heure_export, '')) <> '' "
        "OR TRIM(COALESCE(user_export, '')) <> '' THEN 0 ELSE 1 END, ");
    // Uses the same ordering and limit as the DELETE below, so the stamps read here belong to
    // exactly the lines deleted; both orderings must stay identical.
    SqlQuery anciennes(db, colonnes + groupe + exporteesDabord + QStringLiteral("id_bridge LIMIT :n"));
    SqlQuery gardees(db, colonnes + groupe + QStringLiteral("id_bridge"));
    SqlQuery reporter(
        db,
        QStringLiteral("UPDATE T_ECRITURES SET date_export = :de, heure_export = :he, user_export = :ue, "
                       "format_dernier_export = :fmt, nb_exports = :nb WHERE ecriture_id = :rid"));
    SqlQuery supprimer(
        db,
        QStringLiteral("DELETE FROM T_ECRITURES WHERE ecriture_id IN (  SELECT ecriture_id FROM T_ECRITURES  "
                       " WHERE iban = :iban "
                       "AND account_id = :oldacc     AND date_ecriture = :dt AND amount = :amt   ORDER BY ")
            + exporteesDabord + QStringLiteral("id_bridge LIMIT :n)"));

    int total = 0;
    for (const Groupe &g : groupes) {
        anciennes.bind(QStringLiteral(":iban"), AIban)
            .bind(QStringLiteral(":acc"), AOldAccountId)
            .bind(QStringLiteral(":dt"), g.date)
            .bind(QStringLiteral(":amt"), g.amount)
            .bind(QStringLiteral(":n"), g.nombre);
        std::vector<TamponExport> parties = lireTampons(anciennes);
        // Only exported old lines have a stamp to hand over.
        std::erase_if(parties, [](const TamponExport &e) { return !e.exportee(); });
        if (!parties.empty()) {
            gardees.bind(QStringLiteral(":iban"), AIban)
                .bind(QStringLiteral(":acc"), AGardeAccountId)
                .bind(QStringLiteral(":dt"), g.date)
                .bind(QStringLiteral(":amt"), g.amount);
            std::vector<TamponExport> restantes = lireTampons(gardees);
            // Never-exported counterparts first, so every exported line still counts as exported.
            std::stable_partition(restantes.begin(), restantes.end(),
                                  [](const TamponExport &e) { return !e.exportee(); });
            // Since n never exceeds the keeper's count for the group, each exported old line finds
            // a kept line.
            for (std::size_t i = 0; i < parties.size() && i < restantes.size(); ++i) {
                const TamponExport &ancienne = parties[i];
                const TamponExport &gardee = restantes[i];
                // A never-exported kept line takes the old line's date, time and user; an exported
                // one keeps its own. A blank format is filled from the old line, and the export
                // count is the larger of the two, e.g. 2 and 0 give 2.
                const bool vierge = !gardee.exportee();
                const bool sansFormat = gardee.format.toString().trimmed().isEmpty();
                reporter.bind(QStringLiteral(":de"), vierge ? ancienne.date : gardee.date)
                    .bind(QStringLiteral(":he"), vierge ? ancienne.heure : gardee.heure)
                    .bind(QStringLiteral(":ue"), vierge ? ancienne.user : gardee.user)
                    .bind(QStringLiteral(":fmt"), sansFormat ? ancienne.format : gardee.format)
                    .bind(QStringLiteral(":nb"), std::max(ancienne.nbExports, gardee.nbExports))
                    .bind(QStringLiteral(":rid"), gardee.rowid)
                    .exec();
            }
        }
        supprimer.bind(QStringLiteral(":iban"), AIban)
            .bind(QStringLiteral(":oldacc"), AOldAccountId)
            .bind(QStringLiteral(":dt"), g.date)
            .bind(QStringLiteral(":amt"), g.amount)
            .bind(QStringLiteral(":n"), g.nombre)
            .exec();
        // The total is the number of lines actually deleted over all groups.
        total += supprimer.numRowsAffected();
    }
    return total;
}
