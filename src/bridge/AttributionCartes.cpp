/*
 * Gives each card a lasting pseudo-IBAN made of its connection's checking IBAN, the "CB" suffix
 * and a rank, and records each assignment. Attribuer groups the cards by parent IBAN and hands
 * each group to attribuerParent. attribuerParent chooses ranks from what connues reads back from
 * the register table and from older T_COMPTES rows. Attribuer then builds the pseudo-IBANs in
 * input order and upserts each one through enregistrer. Every database step is skipped while the
 * connection is closed, so ranks then start at 1.
 */
#include "bridge/AttributionCartes.h"

#include "db/DataModule.h"
#include "db/SchemaSql.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kSuffixe = QStringLiteral("CB");

// The rank of a stored pseudo-IBAN; 0 when its suffix is not all digits.
int rangDe(const QString &AIban, const QString &APrefixe)
{
    // The prefix passed in is the parent IBAN plus the suffix. With prefix "XCB", "XCB03" leaves
    // "03" and rank 3, while "XCB3a" gives 0.
    const QString suffixe = AIban.mid(APrefixe.size());
    // The six-digit cap keeps toInt within int range. An empty suffix, a longer one or one with
    // any non-digit gives 0, and callers skip rank 0.
    const bool chiffres = !suffixe.isEmpty() && suffixe.size() <= 6
        && std::all_of(suffixe.begin(), suffixe.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return chiffres ? suffixe.toInt() : 0;
}

QString nomNormalise(const QString &ANom)
{
    // Collapses inner whitespace and case-folds, so "Carte  Visa " and "carte visa" compare equal.
    return ANom.simplified().toCaseFolded();
}

} // namespace

QString AttributionCartes::PseudoIban(const QString &AIbanParent, int ARang)
{
    // Pads the rank to at least two digits with no truncation: rank 3 gives "CB03", rank 12 gives
    // "CB12" and rank 100 gives "CB100".
    return AIbanParent + kSuffixe + QStringLiteral("%1").arg(ARang, 2, 10, QLatin1Char('0'));
}

void AttributionCartes::EnsureTable()
{
    m_dm.AssurerTable(SchemaSql::tableCartesBridge());
}

std::vector<QString> AttributionCartes::Attribuer(const std::vector<Carte> &ACartes)
{
    // The addresses point into ACartes, which stays untouched for the whole call, so they remain
    // valid as keys here and in rangs.
    std::map<QString, std::vector<const Carte *>> parParent;
    for (const Carte &c : ACartes)
        parParent[c.ibanParent].push_back(&c);
    std::map<const Carte *, int> rangs;
    if (m_dm.connectionOpen())
        EnsureTable();
    for (const auto &[parent, cartes] : parParent)
        attribuerParent(parent, cartes, rangs);
    std::vector<QString> pseudo;
    pseudo.reserve(ACartes.size());
    for (const Carte &c : ACartes) {
        // attribuerParent sets a rank for every card of its group, either a known rank or one
        // taken through prendre, so this lookup never creates a default 0.
        pseudo.push_back(PseudoIban(c.ibanParent, rangs[&c]));
        if (m_dm.connectionOpen())
            enregistrer(c, rangs[&c]);
    }
    return pseudo;
}

// Cards already given a rank under this checking IBAN: the register first, then the
// T_COMPTES rows of databases older than the register (their latest card id).
std::vector<AttributionCartes::Connue> AttributionCartes::connues(const QString &AIbanParent)
{
    std::vector<Connue> out;
    if (!m_dm.connectionOpen())
        return out;
    // Only rows whose stored IBAN starts with this prefix can hold a rank under this parent.
    const QString prefixe = AIbanParent + kSuffixe;
    QSet<QString> vus;
    SqlQuery registre(
        m_dm.UnConnection_dossier(),
        QStringLiteral("SELECT account_id, item_id, nom, iban FROM T_CARTES_BRIDGE "
                       "WHERE iban_parent = :parent ORDER BY ")
            + SqlDialecte::ordre(m_dm.UnConnection_dossier(), QStringLiteral("iban, account_id")));
    registre.bind(QStringLiteral(":parent"), AIbanParent).exec();
    while (registre.next()) {
        const int rang = rangDe(registre.text(3), prefixe);
        // Rows whose IBAN does not end in a plain number are not ranks and are ignored.
        if (rang < 1)
            continue;
        // Remembers register accounts so that their T_COMPTES rows are not listed a second time
        // below.
        vus.insert(registre.text(0));
        out.push_back({ registre.text(0), registre.text(1), registre.text(2), rang });
    }
    SqlQuery comptes(m_dm.UnConnection_dossier(),
                     QStringLiteral("SELECT iban, account_id_bridge, item_id_bridge FROM T_COMPTES "
                                    "WHERE substr(iban, 1, :n) = :prefixe ORDER BY iban"));
    // Compares the first :n characters of the IBAN, the length of the prefix, with the prefix
    // itself.
    comptes.bind(QStringLiteral(":n"), prefixe.size()).bind(QStringLiteral(":prefixe"), prefixe).exec();
    while (comptes.next()) {
        const int rang = rangDe(comptes.text(0), prefixe);
        const QString account = comptes.text(1).trimmed();
        // A T_COMPTES row with an empty account id is still kept, because only a non-empty id can
        // be matched against the register.
        if (rang < 1 || (!account.isEmpty() && vus.contains(account)))
            continue;
        out.push_back({ account, comptes.text(2).trimmed(), QString(), rang });
    }
    return out;
}

void AttributionCartes::attribuerParent(const QString &AIbanParent, const std::vector<const Carte *> &ACartes,
                                        std::map<const Carte *, int> &ARangs)
{
    const std::vector<Connue> dejaVues = connues(AIbanParent);
    // Every known rank goes into pris so that a brand-new card never reuses it, even when its card
    // has vanished.
    QSet<int> pris; // every rank ever given under this IBAN
    QSet<QString> itemsListes; // (item, rank) held by a listed card
    const auto cle = [](const QString &item, int rang) -> QString {
        return item + QLatin1Char('#') + QString::number(rang);
    };
    for (const Connue &c : dejaVues)
        pris.insert(c.rang);

    std::vector<const Carte *> nouvelles;
    for (const Carte *carte : ACartes) {
        // A known entry with an empty account id never matches, because that would match any card
        // without an id.
        const auto connue = std::find_if(dejaVues.begin(), dejaVues.end(), [&](const Connue &c) {
            return !c.accountId.isEmpty() && c.accountId == carte->id;
        });
        if (connue == dejaVues.end()) {
            nouvelles.push_back(carte);
            continue;
        }
        ARangs[carte] = connue->rang;
        // Marks the rank as held by a listed card of this connection, so that no new card of the
        // same item can take it over.
        itemsListes.insert(cle(carte->itemId, connue->rang));
    }

    // A rank a new card may take over: one held by a card that is not a listed card of
    // the new card's own connection.
    QSet<int> reprisDansListe;
    const auto libre = [&](const Carte *carte, const Connue &c) {
        return !reprisDansListe.contains(c.rang) && !itemsListes.contains(cle(carte->itemId, c.rang));
    };
    const auto prendre = [&](const Carte *carte, int rang) {
        ARangs[carte] = rang;
        reprisDansListe.insert(rang);
        itemsListes.insert(cle(carte->itemId, rang));
    };
    std::vector<const Carte *> restantes;
    for (const Carte *carte : nouvelles) {
        const QString nom = nomNormalise(carte->nom);
        const auto meme = std::find_if(dejaVues.begin(), dejaVues.end(), [&](const Connue &c) {
            // An empty normalized name never matches, otherwise unnamed cards would take each
            // other's ranks.
            return !nom.isEmpty() && nomNormalise(c.nom) == nom && libre(carte, c);
        });
        if (meme != dejaVues.end())
            prendre(carte, meme->rang);
        else
            restantes.push_back(carte);
    }
    // Then in rank order, but only across connections: within one connection a new card
    // is a new card, not the one that left.
    for (const Carte *carte : restantes) {
        const Connue *choisie = nullptr;
        for (const Connue &c : dejaVues) {
            // Skips entries with no known item and entries of the card's own item, so only a card
            // of another connection can hand over its rank.
            if (c.itemId.isEmpty() || c.itemId == carte->itemId || !libre(carte, c))
                continue;
            // Among the candidates, the lowest rank wins.
            if (!choisie || c.rang < choisie->rang)
                choisie = &c;
        }
        if (choisie) {
            prendre(carte, choisie->rang);
            continue;
        }
        // Takes the lowest rank that is neither known nor already taken over. With ranks {1,2,4}
        // in use, the card gets 3.
        int rang = 1;
        while (pris.contains(rang) || reprisDansListe.contains(rang))
            ++rang;
        // Marking the rank as taken makes the next new card in this loop get the following free
        // rank.
        pris.insert(rang);
        prendre(carte, rang);
    }
}

void AttributionCartes::enregistrer(const Carte &ACarte, int ARang)
{
    // Upserts on account_id. The update clause leaves date_attribution out, so it keeps the time
    // of the first assignment.
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("INSERT INTO T_CARTES_BRIDGE (account_id, iban_parent, iban, item_id, nom, "
                                  "date_attribution) VALUES (:acc, :parent, :iban, :item, :nom, :dt) "
                                  "ON CONFLICT(account_id) DO UPDATE SET iban_parent = excluded.iban_parent, "
                                  "iban = excluded.iban, item_id = excluded.item_id, nom = excluded.nom"));
    query.bind(QStringLiteral(":acc"), ACarte.id)
        .bind(QStringLiteral(":parent"), ACarte.ibanParent)
        .bind(QStringLiteral(":iban"), PseudoIban(ACarte.ibanParent, ARang))
        .bind(QStringLiteral(":item"), ACarte.itemId)
        .bind(QStringLiteral(":nom"), ACarte.nom)
        .bind(QStringLiteral(":dt"), m_dm.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .exec();
}
