/*
 * Parses a comma-separated list of settings into an existing LimitesDebit. Three request limits
 * are read as "count/seconds", a wait budget as whole seconds, and the bare word aucune clears all
 * three limits. lire works on a copy and writes it back only after every part reads, so any error
 * leaves the caller's limits untouched.
 */
#include "bridge/LimitesDebit.h"

#include <QStringList>

namespace {

// Example: "60/60" gives 60 requests and a 60000 ms window, and "0.5" seconds truncates to 500 ms.
// "60", "1/2/3", "-1/60" or more than 86400 seconds return false and leave limite unchanged.
bool lireLimite(const QString &valeur, LimiteDebit &limite)
{
    const QStringList parts = valeur.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool okRequetes = false;
    bool okSecondes = false;
    const int requetes = parts.at(0).trimmed().toInt(&okRequetes);
    const double secondes = parts.at(1).trimmed().toDouble(&okSecondes);
    if (!okRequetes || !okSecondes || requetes < 0 || secondes < 0 || secondes > 86400)
        return false;
    limite = { requetes, std::chrono::milliseconds(qint64(secondes * 1000)) };
    return true;
}

} // namespace

// Every limit gets zero requests and a zero window, so active() is false, while budgetAttente
// keeps its default.
LimitesDebit LimitesDebit::aucune()
{
    LimitesDebit limites;
    limites.utilisateur = {};
    limites.jetons = {};
    limites.application = {};
    return limites;
}

bool LimitesDebit::lire(const QString &texte, LimitesDebit &limites, QString &erreur)
{
    const QString t = texte.trimmed();
    // Blank text keeps limites as they are and is not an error.
    if (t.isEmpty())
        return true;
    LimitesDebit lu = limites;
    // Parts apply left to right, so later ones override earlier ones: "aucune,attente=60" clears
    // the limits, then sets a 60 s budget.
    for (const QString &partie : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype egal = partie.indexOf(QLatin1Char('='));
        // Without '=', egal is -1 and left(-1) returns the whole part. Only "aucune" is accepted
        // in that form, and names are case-insensitive.
        const QString nom = partie.left(egal).trimmed().toLower();
        const QString valeur = egal < 0 ? QString() : partie.mid(egal + 1).trimmed();
        bool ok = false;
        if (nom == QStringLiteral("aucune") && egal < 0) {
            lu.utilisateur = lu.jetons = lu.application = LimiteDebit{};
            ok = true;
        } else if (nom == QStringLiteral("utilisateur")) {
            ok = lireLimite(valeur, lu.utilisateur);
        } else if (nom == QStringLiteral("jetons")) {
            ok = lireLimite(valeur, lu.jetons);
        } else if (nom == QStringLiteral("application")) {
            ok = lireLimite(valeur, lu.application);
        } else if (nom == QStringLiteral("attente")) {
            // An empty value fails toInt, so "attente" with no number is refused.
            const int secondes = valeur.toInt(&ok);
            ok = ok && secondes >= 0;
            if (ok)
                lu.budgetAttente = std::chrono::seconds(secondes);
        }
        // Unknown names end here too, since ok stays false.
        if (!ok) {
            erreur = QStringLiteral("Limites de requêtes Bridge illisibles (« ") + partie.trimmed()
                + QStringLiteral(
                         " ») : attendu utilisateur=60/60,jetons=10/60,application=2000/300,attente=900");
            return false;
        }
    }
    limites = lu;
    return true;
}
