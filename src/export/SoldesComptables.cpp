/*
 * Derives booked balances for an IBAN from the latest bank balance control, the stored lines and
 * the controls that found a difference. FinDeJour estimates a balance at the end of a day and says
 * whether it can be trusted. PourReleve calls it for the day before a period and for the period's
 * last day and checks that the statement's lines bridge the two. Amounts are handled in integer
 * cents through MontantSur, so a value out of range gives a reason instead of a wrong balance.
 */
#include "export/SoldesComptables.h"

#include "common/FrenchFormat.h"
#include "common/MontantSur.h"
#include "db/SqlQuery.h"
#include "export/ControleSoldes.h"

namespace SoldesComptables {

namespace {

QString ecartDepuis(const QSqlDatabase &ADb, const QString &AIban, const QString &AJour)
{
    // The latest control with the difference status on or after the day. An empty result means no
    // such control was found.
    SqlQuery q(ADb,
               QStringLiteral("SELECT MAX(date_controle) FROM T_CONTROLES_SOLDES WHERE iban = :iban "
                              "AND statut = :st AND date_controle >= :jour"));
    q.bind(QStringLiteral(":iban"), AIban)
        .bind(QStringLiteral(":st"), ControleSoldes::kStatutEcart)
        .bind(QStringLiteral(":jour"), AJour)
        .exec();
    return q.next() ? q.text(0) : QString();
}

QDate premiereLigne(const QSqlDatabase &ADb, const QString &AIban)
{
    // Withdrawn and deleted lines do not count, and a NULL flag counts as not set.
    SqlQuery q(ADb,
               QStringLiteral("SELECT MIN(date_ecriture) FROM T_ECRITURES WHERE iban = :iban "
                              "AND COALESCE(deleted, 0) = 0 AND COALESCE(supprimee, 0) = 0"));
    q.bind(QStringLiteral(":iban"), AIban).exec();
    return q.next() ? FrenchFormat::parseSqlDate(q.text(0).left(10)) : QDate();
}

QString affiche(const QString &AJourIso)
{
    return FrenchFormat::displayDate(FrenchFormat::parseSqlDate(AJourIso));
}

} // namespace

SoldeFinDeJour FinDeJour(const QSqlDatabase &ADb, const QString &AIban, const QDate &AJour)
{
    SoldeFinDeJour r;
    const std::optional<ControleSolde> dernier = ControleSoldes::DernierControle(ADb, AIban);
    if (!dernier) {
        r.raison = QStringLiteral("aucun solde bancaire releve pour ce compte");
        return r;
    }
    qint64 soldeBanque = 0;
    // Without an amount in cents, nothing is estimated.
    if (!MontantSur::centimes(dernier->soldeBanque, soldeBanque)) {
        r.raison = QStringLiteral("dernier solde bancaire releve hors limites");
        return r;
    }
    const QString jour = FrenchFormat::sqlDate(AJour);
    r.estime = true;
    // For example, a bank balance of 100000 cents with 15000 cents returned by
    // TotalComptabiliseCentimes gives solde 850.0.
    r.solde = double(soldeBanque
                     - ControleSoldes::TotalComptabiliseCentimes(ADb, AIban, dernier->dateControle, jour))
        / 100.0;
    // The days are compared as ISO text, which sorts like dates. From here on, estime stays true
    // even when the balance is not known.
    if (jour > dernier->dateControle) {
        r.raison = QStringLiteral("solde bancaire connu jusqu'au ") + affiche(dernier->dateControle)
            + QStringLiteral(" seulement");
        return r;
    }
    if (const QString ecart = ecartDepuis(ADb, AIban, jour); !ecart.isEmpty()) {
        r.raison = QStringLiteral("ecart de solde constate le ") + affiche(ecart);
        return r;
    }
    const QDate premiere = premiereLigne(ADb, AIban);
    // The history must start at most the day after AJour. With a first line on day 10, days 9 and
    // later pass and day 8 is refused.
    if (premiere.isValid() && AJour < premiere.addDays(-1)) {
        r.raison = QStringLiteral("historique enregistre a partir du ") + FrenchFormat::displayDate(premiere)
            + QStringLiteral(" seulement");
        return r;
    }
    r.connu = true;
    return r;
}

SoldesReleve PourReleve(const QSqlDatabase &ADb, const QString &AIban, const QDate &ADebut, const QDate &AFin,
                        double ATotalLignes)
{
    SoldesReleve r;
    qint64 lignes = 0;
    if (!MontantSur::centimes(ATotalLignes, lignes)) {
        r.raison = QStringLiteral("total des lignes hors limites");
        return r;
    }
    SoldeFinDeJour fin = FinDeJour(ADb, AIban, AFin);
    // The opening balance is the end of the day before the period.
    const SoldeFinDeJour debut = FinDeJour(ADb, AIban, ADebut.addDays(-1));
    // Without a bank estimate, the closing balance falls back to the lines' own total, which makes
    // the opening 0.
    qint64 cloture = lignes;
    if (fin.estime && !MontantSur::centimes(fin.solde, cloture)) {
        fin.connu = false;
        fin.raison = QStringLiteral("solde de cloture estime hors limites");
    }
    r.cloture = double(cloture) / 100.0;
    // The opening is always the closing less the lines, so the file balances even when the
    // balances are unknown.
    r.ouverture = double(cloture - lignes) / 100.0;
    qint64 ouverture = 0;
    if (!fin.connu) {
        r.raison = fin.raison;
    } else if (!debut.connu) {
        r.raison = debut.raison;
    } else if (!MontantSur::centimes(debut.solde, ouverture) || ouverture + lignes != cloture) {
        r.raison = QStringLiteral(
            "des lignes de la periode ne sont pas dans le releve (deja exportees ou a venir)");
    } else {
        r.connus = true;
    }
    return r;
}

} // namespace SoldesComptables
