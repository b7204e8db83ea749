/*
 * Checks, for each non-card IBAN, that the change of the bank's booked balance since the previous
 * control equals the change of the booked total of its stored lines, and keeps each control in
 * T_CONTROLES_SOLDES. Controler makes sure of the table and of the running totals, keeps one entry
 * per IBAN and skips accounts read only in part. It picks the account that gives the balance, then
 * calls controler. That method reads the latest control, works in cents, inserts the new row and
 * logs it. DernierControle and DerniersControles read the stored rows back through lireControle.
 */
#include "export/ControleSoldes.h"

#include "common/FrenchFormat.h"
#include "common/MontantSur.h"
#include "db/DataModule.h"
#include "db/DbTransaction.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "export/CardRule.h"

#include <algorithm>
#include <cmath>

const QString ControleSoldes::kStatutReference = QStringLiteral("REFERENCE");
const QString ControleSoldes::kStatutOk = QStringLiteral("OK");
const QString ControleSoldes::kStatutEcart = QStringLiteral("ECART");

namespace {

const QString kOperation = QStringLiteral("CONTROLE_SOLDE");
const QString kSource = QStringLiteral("ControleSoldes");

// Cents to euros: 12345 gives 123.45.
double euros(qint64 centimes)
{
    return double(centimes) / 100.0;
}

// The account a balance is read from when an IBAN has several ids: a healthy one
// before an obsolete one, then the most recent connection (greatest id).
const CompteBridge *compteDeReference(const std::vector<CompteBridge> &AComptes, const QString &AIban)
{
    const CompteBridge *choisi = nullptr;
    // Pairs compare left to right: a non-obsolete account (true, 5) beats an obsolete one (false,
    // 9); among equals, the greater ID wins. An ID that is not a number ranks as 0.
    auto rang = [](const CompteBridge &c) {
        return std::make_pair(c.Obsolete != QLatin1String("OUI"), c.ID.toLongLong());
    };
    for (const CompteBridge &c : AComptes) {
        // Only entries of this IBAN that carry a booked or plain balance are candidates.
        if (c.IBAN != AIban || (!c.AccountingBalance && !c.Solde))
            continue;
        // On a tie the first one seen stays; nullptr when no entry qualifies.
        if (!choisi || rang(c) > rang(*choisi))
            choisi = &c;
    }
    return choisi;
}

bool soldeIllisible(const std::vector<CompteBridge> &AComptes, const QString &AIban)
{
    // True when any entry of the IBAN has the flag, and only then does the log say the balance was
    // unreadable.
    return std::any_of(AComptes.begin(), AComptes.end(),
                       [&](const CompteBridge &c) { return c.IBAN == AIban && c.SoldeIllisible; });
}

// Reads by column name, so it works with any query selecting kColonnes.
ControleSolde lireControle(SqlQuery &q)
{
    ControleSolde c;
    c.iban = q.text(QStringLiteral("iban"));
    c.accountId = q.text(QStringLiteral("account_id"));
    c.dateControle = q.text(QStringLiteral("date_controle"));
    c.heureControle = q.text(QStringLiteral("heure_controle"));
    c.sourceSolde = q.text(QStringLiteral("source_solde"));
    c.dateSoldeBanque = q.text(QStringLiteral("date_solde_banque"));
    c.soldeBanque = q.value(QStringLiteral("solde_banque")).toDouble();
    c.soldePrecedent = q.value(QStringLiteral("solde_precedent")).toDouble();
    c.mouvements = q.value(QStringLiteral("mouvements")).toDouble();
    c.ecart = q.value(QStringLiteral("ecart")).toDouble();
    c.statut = q.text(QStringLiteral("statut"));
    return c;
}

// Shared by the insert and both selects, so the rows written and the rows read through
// lireControle have the same columns.
const QString kColonnes = QStringLiteral(
    "iban, account_id, date_controle, heure_controle, source_solde, date_solde_banque, solde_banque, "
    "solde_precedent, mouvements, ecart, statut");

} // namespace

void ControleSoldes::EnsureTable(const QSqlDatabase &ADb)
{
    DataModule::AssurerTable(ADb, SchemaSql::tableControlesSoldes());
}

void ControleSoldes::AssurerTotaux(const QSqlDatabase &ADb)
{
    const QStringList &noms = SchemaSql::nomsTriggersTotaux();
    SqlQuery presents(ADb, SchemaSql::compterTriggersTotaux(moteurDe(ADb)));
    presents.exec();
    // The totals are rebuilt only when the number of triggers present differs from the expected
    // list.
    if (presents.next() && presents.value(0).toInt() == int(noms.size()))
        return; // kept by the triggers since they were made
    // Releases the count's result before the triggers and tables are changed.
    presents.raw().finish();

    // Made again from the lines with every trigger, in one transaction: a total is
    // never kept by only some of them.
    DbTransaction transaction(ADb);
    // Every trigger is dropped first, so none keeps updating the totals while they are emptied and
    // refilled.
    for (const QString &nom : noms)
        SqlQuery::run(ADb, SchemaSql::supprimerTrigger(moteurDe(ADb), nom, QStringLiteral("T_ECRITURES")));
    DataModule::AssurerTable(ADb, SchemaSql::tableTotauxComptabilises());
    SqlQuery::run(ADb, QStringLiteral("DELETE FROM T_TOTAUX_COMPTABILISES"));
    SqlQuery::run(ADb, SchemaSql::remplirTotaux(moteurDe(ADb)));
    for (const QString &trigger : SchemaSql::triggersTotaux(moteurDe(ADb)))
        SqlQuery::run(ADb, trigger);
    transaction.commit();
}

qint64 ControleSoldes::TotalCourantCentimes(const QSqlDatabase &ADb, const QString &AIban,
                                            const QString &AJourIso)
{
    SqlQuery q(ADb, SchemaSql::totalComptabilise(moteurDe(ADb)));
    // The query uses the IBAN in two places, hence two names bound to the same value.
    q.bind(QStringLiteral(":iban"), AIban)
        .bind(QStringLiteral(":iban2"), AIban)
        .bind(QStringLiteral(":jour"), AJourIso);
    q.exec();
    // 0 when the query returns no row.
    return q.next() ? q.value(0).toLongLong() : 0;
}

qint64 ControleSoldes::TotalComptabiliseCentimes(const QSqlDatabase &ADb, const QString &AIban,
                                                 const QString &AJourIso, const QString &AApresLeJourIso)
{
    // A blank AApresLeJourIso selects the plain sum; otherwise :apres is bound too.
    const bool apres = !AApresLeJourIso.isEmpty();
    SqlQuery q(ADb, SchemaSql::sommeComptabilisee(moteurDe(ADb), apres));
    q.bind(QStringLiteral(":iban"), AIban).bind(QStringLiteral(":jour"), AJourIso);
    if (apres)
        q.bind(QStringLiteral(":apres"), AApresLeJourIso);
    q.exec();
    return q.next() ? q.value(0).toLongLong() : 0;
}

QStringList ControleSoldes::Controler(const std::vector<CompteBridge> &AComptes,
                                      const QSet<QString> &AIbansNonLus,
                                      const QHash<QString, QDate> &AHistoriqueAnterieur)
{
    EnsureTable(m_dm.UnConnection_dossier());
    AssurerTotaux(m_dm.UnConnection_dossier());
    QStringList ecarts;
    QSet<QString> vus;
    for (const CompteBridge &c : AComptes) {
        // An IBAN is checked once, from its first entry; entries without an IBAN and cards are
        // skipped.
        if (c.IBAN.isEmpty() || vus.contains(c.IBAN) || CardRule::isCard(c.TypeCompte, c.Banque))
            continue;
        // Recorded before the skip below, so a later entry of the same IBAN is not logged again.
        vus.insert(c.IBAN);
        if (AIbansNonLus.contains(c.IBAN)) {
            m_dm.LogOperation(kOperation,
                              QStringLiteral("Controle de solde IBAN ") + c.IBAN
                                  + QStringLiteral(" reporte : compte lu en partie a cette synchronisation"),
                              QStringLiteral("INFO"), kSource);
            continue;
        }
        // May be another entry of the same IBAN than c: the one compteDeReference ranks first.
        const CompteBridge *compte = compteDeReference(AComptes, c.IBAN);
        if (!compte) {
            m_dm.LogOperation(
                kOperation,
                QStringLiteral("Controle de solde IBAN ") + c.IBAN
                    + (soldeIllisible(AComptes, c.IBAN)
                           ? QStringLiteral(" impossible : solde Bridge illisible, aucune reference "
                                            "enregistree")
                           : QStringLiteral(" impossible : la banque ne donne pas de solde")),
                QStringLiteral("INFO"), kSource);
            continue;
        }
        // An IBAN absent from the hash gives an invalid date, so no late history is taken into
        // account.
        const std::optional<ControleSolde> r = controler(c.IBAN, *compte, AHistoriqueAnterieur.value(c.IBAN));
        // Only differences go into the report; references and OK results are only logged.
        if (r && r->statut == kStatutEcart)
            ecarts.append(Decrire(*r));
    }
    return ecarts;
}

std::optional<ControleSolde> ControleSoldes::controler(const QString &AIban, const CompteBridge &ACompte,
                                                       const QDate &ADebutPrecedent)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    const QDateTime maintenant = m_dm.now();
    ControleSolde c;
    c.iban = AIban;
    c.accountId = ACompte.ID;
    c.dateControle = FrenchFormat::sqlDate(maintenant.date());
    c.heureControle = FrenchFormat::sqlTime(maintenant.time());
    c.sourceSolde
        = ACompte.AccountingBalance ? QStringLiteral("accounting_balance") : QStringLiteral("balance");
    // compteDeReference only returns an entry with one of the two balances, so Solde is set
    // whenever AccountingBalance is not.
    c.soldeBanque = ACompte.AccountingBalance ? *ACompte.AccountingBalance : *ACompte.Solde;
    c.dateSoldeBanque = ACompte.UpdatedAt;
    // Running booked total of the IBAN's lines up to the control's day, in cents.
    const qint64 total = TotalCourantCentimes(db, AIban, c.dateControle);

    SqlQuery precedent(db,
                       QStringLiteral("SELECT solde_banque, total_ecritures FROM T_CONTROLES_SOLDES "
                                      "WHERE iban = :iban ORDER BY controle_id DESC LIMIT 1"));
    precedent.bind(QStringLiteral(":iban"), AIban).exec();
    // A previous control holding an amount out of range (older versions stored any) is no
    // reference: this balance becomes the new one.
    qint64 soldeBanque = 0;
    qint64 soldeAvant = 0;
    qint64 totalAvant = 0;
    // All three amounts must convert to cents; if there is no previous control, or one amount does
    // not convert, the else branch makes this balance the reference.
    if (precedent.next() && MontantSur::centimes(c.soldeBanque, soldeBanque)
        && MontantSur::centimes(precedent.value(0).toDouble(), soldeAvant)
        && MontantSur::centimes(precedent.value(1).toDouble(), totalAvant)) {
        if (ADebutPrecedent.isValid()) {
            // Lines dated before every earlier one: the bank's late history, already in
            // the previous balance.
            const qint64 anterieur = TotalComptabiliseCentimes(db, AIban, c.dateControle)
                - TotalComptabiliseCentimes(db, AIban, c.dateControle,
                                            FrenchFormat::sqlDate(ADebutPrecedent.addDays(-1)));
            // Counting them into the previous total keeps them out of the movements.
            totalAvant += anterieur;
            m_dm.LogOperation(kOperation,
                              QStringLiteral("Controle de solde IBAN ") + AIban
                                  + QStringLiteral(" : historique anterieur au ")
                                  + FrenchFormat::displayDate(ADebutPrecedent) + QStringLiteral(" recu (")
                                  + FrenchFormat::amountPoint(euros(anterieur))
                                  + QStringLiteral("), deja compris dans le solde precedent"),
                              QStringLiteral("INFO"), kSource);
        }
        c.soldePrecedent = euros(soldeAvant);
        c.mouvements = euros(total - totalAvant);
        // Previous balance 10000, bank 8000, total 50000 and previous total 53000: movements
        // -3000, gap (8000 - 10000) - (-3000) = 1000 cents, that is 10.00, an ECART.
        c.ecart = euros((soldeBanque - soldeAvant) - (total - totalAvant));
        c.statut = std::abs(c.ecart) > kTolerance ? kStatutEcart : kStatutOk;
    } else {
        // A reference row has no movements and no gap; its total is what the next control starts
        // from.
        c.soldePrecedent = c.soldeBanque;
        c.statut = kStatutReference;
    }
    // The select is released before the insert on the same connection.
    precedent.raw().finish();

    // total_ecritures stores this control's total, which the next control reads back as its
    // previous total.
    SqlQuery inserer(db,
                     QStringLiteral("INSERT INTO T_CONTROLES_SOLDES (") + kColonnes
                         + QStringLiteral(", total_ecritures) VALUES (:iban, :acc, :dc, :hc, :src, :ds, "
                                          ":sb, :sp, :mv, :ec, :st, :tot)"));
    inserer.bind(QStringLiteral(":iban"), c.iban)
        .bind(QStringLiteral(":acc"), c.accountId)
        .bind(QStringLiteral(":dc"), c.dateControle)
        .bind(QStringLiteral(":hc"), c.heureControle)
        .bind(QStringLiteral(":src"), c.sourceSolde)
        .bind(QStringLiteral(":ds"), c.dateSoldeBanque)
        .bind(QStringLiteral(":sb"), c.soldeBanque)
        .bind(QStringLiteral(":sp"), c.soldePrecedent)
        .bind(QStringLiteral(":mv"), c.mouvements)
        .bind(QStringLiteral(":ec"), c.ecart)
        .bind(QStringLiteral(":st"), c.statut)
        .bind(QStringLiteral(":tot"), euros(total))
        .exec();

    if (c.statut == kStatutReference)
        m_dm.LogOperation(kOperation,
                          QStringLiteral("Controle de solde IBAN ") + AIban
                              + QStringLiteral(" : premier solde enregistre comme reference ")
                              + FrenchFormat::amountPoint(c.soldeBanque),
                          QStringLiteral("INFO"), kSource);
    else
        m_dm.LogOperation(kOperation, Decrire(c),
                          c.statut == kStatutEcart ? QStringLiteral("ALERTE") : QStringLiteral("OK"),
                          kSource);
    // Both branches return a value; the optional is never empty here.
    return c;
}

QString ControleSoldes::Decrire(const ControleSolde &AControle)
{
    const QString debut = AControle.statut == kStatutEcart ? QStringLiteral("Ecart de solde IBAN ")
                                                           : QStringLiteral("Solde controle IBAN ");
    return debut + AControle.iban + QStringLiteral(" : solde banque ")
        + FrenchFormat::amountPoint(AControle.soldePrecedent) + QStringLiteral(" -> ")
        + FrenchFormat::amountPoint(AControle.soldeBanque) + QStringLiteral(" (variation ")
        + FrenchFormat::amountPoint(AControle.soldeBanque - AControle.soldePrecedent)
        + QStringLiteral("), mouvements enregistres ") + FrenchFormat::amountPoint(AControle.mouvements)
        + QStringLiteral(", ecart ") + FrenchFormat::amountPoint(AControle.ecart);
}

std::optional<ControleSolde> ControleSoldes::DernierControle(const QSqlDatabase &ADb, const QString &AIban)
{
    EnsureTable(ADb);
    SqlQuery q(ADb,
               QStringLiteral("SELECT ") + kColonnes
                   + QStringLiteral(" FROM T_CONTROLES_SOLDES WHERE iban = :iban "
                                    "ORDER BY controle_id DESC LIMIT 1"));
    q.bind(QStringLiteral(":iban"), AIban).exec();
    // No control stored yet for this IBAN.
    if (!q.next())
        return std::nullopt;
    return lireControle(q);
}

std::map<QString, ControleSolde> ControleSoldes::DerniersControles()
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    EnsureTable(db);
    // The subquery keeps the greatest controle_id of each IBAN, so the map below receives one row
    // per IBAN.
    SqlQuery q(db,
               QStringLiteral("SELECT ") + kColonnes
                   + QStringLiteral(" FROM T_CONTROLES_SOLDES WHERE controle_id IN "
                                    "(SELECT MAX(controle_id) FROM T_CONTROLES_SOLDES GROUP BY iban)"));
    q.exec();
    std::map<QString, ControleSolde> derniers;
    while (q.next()) {
        ControleSolde c = lireControle(q);
        derniers[c.iban] = c;
    }
    return derniers;
}
