/*
 * Paces requests per counter and keeps the wait budget of a run. noter appends a send time to each
 * active window, keyed per counter, and trims it to that limit's request count. attenteAvant and
 * attenteApresRefus each run attentePour over the same windows through pourChaqueFenetre and keep
 * the longest wait. configurer must come first, since it sets the limits and empties the send log.
 * consommer and nouveauRun track the wait used in a run, and budgetRestant reads it.
 */
#include "bridge/LimiteurRequetes.h"

#include <algorithm>

namespace {

QString libelleLimite(const LimiteDebit &limite, const QString &qui)
{
    // The window is kept in milliseconds: 60000 ms gives "60 requêtes en 60 s (application)" for
    // 60 requests.
    const double secondes = double(limite.fenetre.count()) / 1000.0;
    return QString::number(limite.requetes) + QStringLiteral(" requêtes en ") + QString::number(secondes)
        + QStringLiteral(" s (") + qui + QLatin1Char(')');
}

} // namespace

void LimiteurRequetes::configurer(const LimitesDebit &limites)
{
    m_limites = limites;
    m_configure = true;
    // Stored times were trimmed to the previous counts, so they are dropped rather than judged
    // against the new limits.
    m_envois.clear();
}

template <typename F> void LimiteurRequetes::pourChaqueFenetre(const Compteurs &compteurs, F &&f) const
{
    // The application window is visited on every call; the key prefixes keep a user counter and a
    // token counter of the same name in separate logs.
    f(Fenetre{ &m_limites.application, QStringLiteral("A"), QStringLiteral("application") });
    if (!compteurs.utilisateur.isEmpty())
        f(Fenetre{ &m_limites.utilisateur, QStringLiteral("U:") + compteurs.utilisateur,
                   QStringLiteral("utilisateur ") + compteurs.utilisateur });
    if (!compteurs.jeton.isEmpty())
        f(Fenetre{ &m_limites.jetons, QStringLiteral("J:") + compteurs.jeton,
                   QStringLiteral("jetons de ") + compteurs.jeton });
}

std::chrono::milliseconds LimiteurRequetes::attentePour(const Fenetre &fenetre, Instant maintenant) const
{
    using std::chrono::milliseconds;
    const LimiteDebit &limite = *fenetre.limite;
    const auto it = m_envois.find(fenetre.cle);
    if (!limite.active() || it == m_envois.end())
        return milliseconds(0);
    // The log keeps the last requetes sends, oldest first: the window is full while the
    // oldest of them is still inside it, and a place frees when it leaves.
    const std::deque<Instant> &envois = it->second;
    // Example: 3 requests per 1000 ms, sends at 0, 200 and 500 ms. At 800 ms the oldest (0) is
    // still inside the window, so the wait is 1000 - 800 = 200 ms.
    if (envois.size() < std::size_t(limite.requetes) || envois.front() <= maintenant - limite.fenetre)
        return milliseconds(0);
    // Rounding up means that waiting the returned time always lets the oldest send leave the
    // window.
    return std::max(milliseconds(0),
                    std::chrono::ceil<milliseconds>(envois.front() + limite.fenetre - maintenant));
}

LimiteurRequetes::Attente LimiteurRequetes::attenteAvant(const Compteurs &compteurs, Instant maintenant) const
{
    Attente attente;
    pourChaqueFenetre(compteurs, [&](const Fenetre &fenetre) {
        const std::chrono::milliseconds duree = attentePour(fenetre, maintenant);
        // The comparison is strict, so on a tie the first window visited names the limit; a zero
        // wait leaves the label empty.
        if (duree > attente.duree)
            attente = { duree, libelleLimite(*fenetre.limite, fenetre.libelle) };
    });
    return attente;
}

void LimiteurRequetes::noter(const Compteurs &compteurs, Instant quand)
{
    pourChaqueFenetre(compteurs, [&](const Fenetre &fenetre) {
        // An inactive limit gets no log, and attentePour answers 0 for it.
        if (!fenetre.limite->active())
            return;
        std::deque<Instant> &envois = m_envois[fenetre.cle];
        envois.push_back(quand);
        // Only the last requetes sends matter to attentePour, so the deque never grows past that
        // count.
        while (envois.size() > std::size_t(fenetre.limite->requetes))
            envois.pop_front();
    });
}

std::chrono::milliseconds LimiteurRequetes::attenteApresRefus(const Compteurs &compteurs, int refus,
                                                              Instant maintenant) const
{
    using std::chrono::milliseconds;
    milliseconds propre{ 0 };
    pourChaqueFenetre(compteurs, [&](const Fenetre &fenetre) {
        propre = std::max(propre, attentePour(fenetre, maintenant));
    });
    if (propre.count() > 0)
        return propre;
    // Someone else used the quota (another workstation, another program of the application).
    const milliseconds croissante = std::chrono::seconds(1LL << std::clamp(refus - 1, 0, 6));
    return std::min<milliseconds>(croissante, std::chrono::seconds(60));
}

std::chrono::milliseconds LimiteurRequetes::budgetRestant() const
{
    // The wait used can exceed the budget, and the remainder then stays at zero.
    return std::max(std::chrono::milliseconds(0), m_limites.budgetAttente - m_attenteConsommee);
}
