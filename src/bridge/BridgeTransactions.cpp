/*
 * Fetches Bridge transactions page by page from /v3/aggregation/transactions, checks each row and
 * appends the kept ones to FDMemTable1, while rows flagged deleted go to the withdrawn list. The
 * three public walks differ only in their Filtre: everything, changes since a point, or a
 * continuation that also skips rows already held in the same state. Each walk stops at a row cap
 * and reports through its result why it stopped, with the earliest date read and the number of
 * rows added. The account listing is loaded first when the account table is empty, so account
 * columns can be copied onto each row.
 */
#include "bridge/BridgeTransactions.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/JsonDocument.h"
#include "bridge/ParcoursPages.h"
#include "bridge/TextesPartages.h"
#include "common/MontantSur.h"
#include "common/NumericEvaluator.h"
#include "db/DataModule.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <initializer_list>
#include <utility>

namespace {

// The number written by the n digits of text from position from; -1 when one is not a digit.
int chiffres(const QString &text, qsizetype from, qsizetype n)
{
    // The caller guarantees from + n <= text size. E.g. "0042" read with n = 4 gives 42; "00a2"
    // gives -1.
    int valeur = 0;
    for (qsizetype k = from; k < from + n; ++k) {
        const char16_t c = text[k].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        valeur = valeur * 10 + (c - u'0');
    }
    return valeur;
}

bool separateurs(const QString &text, std::initializer_list<std::pair<qsizetype, char16_t>> attendus)
{
    // Every position must lie inside text; callers check the length first.
    for (const auto &[position, c] : attendus) {
        if (text[position].unicode() != c)
            return false;
    }
    return true;
}

QDate isoDate(const QString &text)
{
    // "yyyy-MM-dd", the form every row brings, is read here; Qt reads any other.
    if (text.size() >= 10 && separateurs(text, { { 4, u'-' }, { 7, u'-' } })) {
        const int y = chiffres(text, 0, 4);
        const int m = chiffres(text, 5, 2);
        const int d = chiffres(text, 8, 2);
        // These checks only ensure the fields are digits; a month or day out of range gives an
        // invalid QDate, which is returned without trying Qt's parser.
        if (y >= 1 && m >= 0 && d >= 0)
            return QDate(y, m, d);
    }
    // Only the first 10 characters are handed to Qt.
    return QDate::fromString(text.left(10), Qt::ISODate);
}

// "yyyy-MM-ddTHH:mm:ss.zzzZ" with a real day and time, the form the service sends; a
// text this does not accept goes to Qt's parser, which gives the answer.
bool horodatageCourant(const QString &text)
{
    // Exactly 24 characters with every separator in place, e.g. "....-..-..T12:30:45.123Z".
    if (text.size() != 24
        || !separateurs(text,
                        { { 4, u'-' },
                          { 7, u'-' },
                          { 10, u'T' },
                          { 13, u':' },
                          { 16, u':' },
                          { 19, u'.' },
                          { 23, u'Z' } }))
        return false;
    const int y = chiffres(text, 0, 4);
    const int h = chiffres(text, 11, 2);
    const int mi = chiffres(text, 14, 2);
    const int sec = chiffres(text, 17, 2);
    // A month or day that is not digits gives -1, which QDate::isValid rejects; the milliseconds
    // are only checked to be digits.
    return y >= 1 && QDate::isValid(y, chiffres(text, 5, 2), chiffres(text, 8, 2)) && h >= 0 && h < 24
        && mi >= 0 && mi < 60 && sec >= 0 && sec < 60 && chiffres(text, 20, 3) >= 0;
}

// A decimal number sent as text, with a comma or a point, spaces between thousands
// and a trailing unit allowed ("-1 234,50 EUR"): what tabl reads as the amount meant.
bool texteMontantLisible(const QString &text)
{
    // Optional sign, a leading digit, up to 18 more digits or spaces, an optional 1 to 8 decimals
    // after a point or comma, then an optional EUR or € after spaces, any case. "-1 234,50 EUR"
    // matches; "1e5" and "12." do not. Built once, on first use.
    static const QRegularExpression montant(
        QStringLiteral("^[+-]?[0-9][0-9 ]{0,18}([.,][0-9]{1,8})? *(EUR|€)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return montant.match(text.trimmed()).hasMatch();
}

bool horodatageLisible(const QString &text)
{
    // Accepts the usual form, any ISO form with milliseconds that Qt reads, or a bare 10-character
    // date.
    if (horodatageCourant(text) || QDateTime::fromString(text, Qt::ISODateWithMs).isValid())
        return true;
    return text.size() == 10 && isoDate(text).isValid();
}

// The same text form is compared as text; any other is read as a time.
bool memeOuPlusRecent(const QString &AStocke, const QString &ARecu)
{
    if (AStocke == ARecu)
        return true;
    // In the fixed-width UTC form, text order is time order; strict because equal texts returned
    // above.
    if (horodatageCourant(AStocke) && horodatageCourant(ARecu))
        return AStocke > ARecu;
    const QDateTime stocke = QDateTime::fromString(AStocke, Qt::ISODateWithMs);
    const QDateTime recu = QDateTime::fromString(ARecu, Qt::ISODateWithMs);
    // When either side cannot be read, the row is not treated as known and is kept.
    return stocke.isValid() && recu.isValid() && stocke >= recu;
}

// A row a continuation already holds in the state the service sends it.
bool dejaConnue(const BridgeTransactions::LignesConnues &AConnues, const TransactionBridge &ARow)
{
    // A row whose id is absent from the map is never known.
    const auto connue = AConnues.constFind(ARow.id);
    return connue != AConnues.cend() && memeOuPlusRecent(connue.value(), ARow.updated_at);
}

// A page holding a number no double holds: on a transaction page, an amount. The walk
// already logged the answer; this line names the account and the reason.
QString pageHorsLimites(DataModule &dm, const QString &xcpte, const QString &ANombre)
{
    const QString texte = QStringLiteral("Page illisible pour le compte ") + xcpte
        + QStringLiteral(" : montant hors limites (") + ANombre + QLatin1Char(')');
    // Logged with the account so the log says which account is read again.
    dm.LogOperation(QStringLiteral("INFO"),
                    texte + QStringLiteral(" ; compte relu a la prochaine synchronisation"),
                    QStringLiteral("ECHEC"), QStringLiteral("Bridge"));
    return texte;
}

} // namespace

BridgeTransactions::BridgeTransactions(DataModule &dm) : m_dm(dm)
{ }

// What one walk asks for: every transaction, those changed since a point, or the
// continuation of a walk cut at the row cap.
struct BridgeTransactions::Filtre
{
    // Points at a caller's string; an empty one adds no since parameter.
    const QString *since = nullptr; // null for the bootstrap
    const LignesConnues *connues = nullptr; // continuation only
};

RecuperationResultat BridgeTransactions::aggregation_paginated_bootstrap(const QString &xtoken,
                                                                         const QString &xcpte, int AMaxRows)
{
    // No since and no known rows: every transaction of the account.
    return recuperer(xtoken, xcpte, Filtre{}, AMaxRows);
}

RecuperationResultat BridgeTransactions::aggregation_paginated_with_since(const QString &xtoken,
                                                                          const QString &xcpte,
                                                                          const QString &xsince, int AMaxRows)
{
    // Since only: changes since xsince, no row skipped.
    return recuperer(xtoken, xcpte, Filtre{ &xsince, {} }, AMaxRows);
}

RecuperationResultat BridgeTransactions::aggregation_paginated_reprise(const QString &xtoken,
                                                                       const QString &xcpte,
                                                                       const QString &xsince,
                                                                       const LignesConnues &AConnues,
                                                                       int AMaxRows)
{
    return recuperer(xtoken, xcpte, Filtre{ &xsince, &AConnues }, AMaxRows);
}

// Outputs are cleared first, so a miss or an empty id leaves them empty; the first matching row in
// table order wins.
bool BridgeTransactions::LookupCompteActif(const QString &AAccountID, QString &AItemID, QString &AIban,
                                           QString &ABanque, QString &ALibelleCompte,
                                           QString &ATypeCompte) const
{
    AItemID.clear();
    AIban.clear();
    ABanque.clear();
    ALibelleCompte.clear();
    ATypeCompte.clear();
    if (AAccountID.isEmpty())
        return false;
    for (const CompteBridge &compte : m_dm.bridge().FDMemTableaccount) {
        if (compte.ID != AAccountID)
            continue;
        AItemID = compte.ItemID;
        AIban = compte.IBAN;
        ABanque = compte.Banque;
        ALibelleCompte = compte.Nom;
        ATypeCompte = compte.TypeCompte;
        return true;
    }
    return false;
}

bool BridgeTransactions::lireTransaction(const JsonDocument::Element &AElement, TransactionBridge &ARow,
                                         QString &AErreur, TextesPartages *ATextes)
{
    const auto texte = [&](std::string_view member) {
        // Uses the overload that takes the shared texts when one is given.
        return ATextes ? AElement.stringOf(member, *ATextes) : AElement.stringOf(member);
    };
    const auto illisible = [&](const QString &quoi, const QString &valeur) {
        constexpr qsizetype kMontre = 40; // enough to recognise the value, never a page of it
        const QString montre = valeur.size() > kMontre ? valeur.left(kMontre) + QStringLiteral("…") : valeur;
        AErreur = QStringLiteral("Transaction ") + ARow.id + QStringLiteral(" illisible : ") + quoi
            + QStringLiteral(" « ") + montre + QStringLiteral(" »");
        return false;
    };
    const QString date = texte("date");
    // At least 10 characters and a valid day are required; date_iso keeps the text as sent.
    ARow.date = isoDate(date);
    if (date.size() < 10 || !ARow.date.isValid())
        return illisible(QStringLiteral("date"), date);
    ARow.date_iso = date;

    ARow.amount_txt = texte("amount");
    const bool nombre = AElement.isNumber("amount");
    if (!nombre && !texteMontantLisible(ARow.amount_txt))
        return illisible(QStringLiteral("montant non numérique"), ARow.amount_txt);
    ARow.amount = nombre && ARow.amount_txt.contains(QLatin1Char('e'), Qt::CaseInsensitive)
        ? ARow.amount_txt.toDouble()
        : tabl(QString(ARow.amount_txt).remove(QLatin1Char(' '))); // tabl stops at a space between digits
    if (!MontantSur::dansLimites(ARow.amount))
        return illisible(QStringLiteral("montant hors limites"), ARow.amount_txt);

    // An empty updated_at is allowed; a non-empty one must be readable. Read without the shared
    // texts.
    ARow.updated_at = AElement.stringOf("updated_at");
    if (!ARow.updated_at.isEmpty() && !horodatageLisible(ARow.updated_at))
        return illisible(QStringLiteral("updated_at"), ARow.updated_at);

    ARow.description = texte("clean_description");
    ARow.provider_description = texte("provider_description");
    ARow.currency_code = texte("currency_code");
    ARow.operation_type = texte("operation_type");
    ARow.booking_date = texte("booking_date");
    ARow.transaction_date = texte("transaction_date");
    ARow.value_date = texte("value_date");
    // Deleted rows are handled by recuperer before this is called.
    ARow.deleted = false;
    ARow.future = AElement.boolOf("future");
    return true;
}

RecuperationResultat BridgeTransactions::recuperer(const QString &xtoken, const QString &xcpte,
                                                   const Filtre &AFiltre, int AMaxRows)
{
    using Statut = RecuperationResultat::Statut;
    // A cap below 1 means kMaxRowsDefaut.
    const int maxRows = AMaxRows < 1 ? kMaxRowsDefaut : AMaxRows;
    const QString info = QStringLiteral("INFO");
    BridgeState &state = m_dm.bridge();
    if (state.FDMemTableaccount.empty()) {
        m_dm.LogOperation(info, QStringLiteral("Chargement automatique de la liste des comptes..."));
        // The listing's result is not checked; if it fails, the table stays empty and account
        // columns of every row stay empty.
        BridgeAccounts(m_dm).liste_compte(xtoken, false);
    }

    HttpRequest request = BridgeTransport(m_dm).requeteDonnees(xtoken);
    request.path = QStringLiteral("/v3/aggregation/transactions");
    request.addQueryParam(QStringLiteral("limit"), QString::number(kTaillePage));
    if (!xcpte.isEmpty())
        request.addQueryParam(QStringLiteral("account_id"), xcpte);
    // An empty since sends no since parameter, although bilan still labels the walk as incremental
    // or continuation.
    if (AFiltre.since && !AFiltre.since->isEmpty())
        request.addQueryParam(QStringLiteral("since"), *AFiltre.since);

    int compteur = 0;
    QDate dateMin;
    QString erreurLigne;
    TextesPartages textes;
    // Account columns of the previous row: a page nearly always holds one account.
    QString lastAccount;
    TransactionBridge accountColumns;
    bool columnsRead = false;
    // Looks the account up again only when account_id changes; columnsRead forces the first
    // lookup, even for an empty id.
    const auto colonnesCompte = [&](TransactionBridge &row) {
        if (!columnsRead || row.account_id != lastAccount) {
            lastAccount = row.account_id;
            columnsRead = true;
            LookupCompteActif(row.account_id, accountColumns.item_id, accountColumns.iban,
                              accountColumns.bank_name, accountColumns.account_name,
                              accountColumns.account_type);
        }
        row.item_id = accountColumns.item_id;
        row.iban = accountColumns.iban;
        row.bank_name = accountColumns.bank_name;
        row.account_name = accountColumns.account_name;
        row.account_type = accountColumns.account_type;
    };
    const auto lirePage = [&](JsonDocument &doc) {
        using Suite = ParcoursPages::Suite;
        const QString ressources = QStringLiteral("resources");
        const int n = doc.sizeOfArray(ressources);
        int i = 0;
        // The cap counts only appended rows: deleted and already known rows do not raise compteur.
        for (; i < n && compteur < maxRows; ++i) {
            doc.putI(i);
            const JsonDocument::Element element = doc.element(ressources, i);
            TransactionBridge row;
            row.id = element.stringOf("id");
            row.account_id = element.stringOf("account_id", textes);
            if (element.boolOf("deleted")) {
                colonnesCompte(row);
                // Withdrawn rows keep the account's IBAN and their updated_at; they are not
                // checked further.
                state.retraits.push_back(
                    { row.id, row.account_id, row.iban, element.stringOf("updated_at") });
                continue;
            }
            // One unreadable row stops the whole walk; rows of this page already appended stay in
            // FDMemTable1.
            if (!lireTransaction(element, row, erreurLigne, &textes)) {
                m_dm.LogOperation(info,
                                  erreurLigne + QStringLiteral(" (account_id=") + xcpte
                                      + QStringLiteral(") : compte relu a la prochaine synchronisation"),
                                  QStringLiteral("ECHEC"), QStringLiteral("Bridge"));
                return Suite::ValeurIllisible;
            }
            if (AFiltre.connues && dejaConnue(*AFiltre.connues, row))
                continue;
            colonnesCompte(row);
            if (!dateMin.isValid() || row.date < dateMin)
                dateMin = row.date;
            state.FDMemTable1.push_back(std::move(row));
            ++compteur;
        }
        // Cap reached inside a page gives PlafondDansPage; reached exactly at the end of a page
        // gives PlafondAtteint. E.g. with maxRows 1000 and 500-row pages, two full pages give
        // PlafondAtteint.
        if (i < n)
            return Suite::PlafondDansPage;
        return compteur >= maxRows ? Suite::PlafondAtteint : Suite::Continuer;
    };

    RecuperationResultat resultat
        = ParcoursPages(m_dm, info, QStringLiteral("Bridge")).parcourir(request, lirePage);
    // A connection failure is returned as the walk gave it: no dateMin, no row count and no
    // summary logged.
    if (resultat.statut == Statut::EchecConnexion)
        return resultat;
    // Invalid when no row was appended.
    resultat.dateMin = dateMin;
    // The error text is completed by status: HTTP status prefixed, the row's own reason, or the
    // out-of-range amount with the account.
    if (resultat.statut == Statut::EchecStatut)
        resultat.erreur = QStringLiteral("HTTP ") + QString::number(resultat.statutHttp)
            + QStringLiteral(" : ") + resultat.erreur;
    else if (resultat.statut == Statut::ValeurIllisible)
        resultat.erreur = erreurLigne;
    else if (resultat.statut == Statut::ReponseIllisible && !resultat.nombreHorsLimites.isEmpty())
        resultat.erreur = pageHorsLimites(m_dm, xcpte, resultat.nombreHorsLimites);
    resultat.lignesAjoutees = compteur;
    // The cap message is only added when no other reason was set.
    if (resultat.statut == Statut::PlafondAtteint && resultat.erreur.isEmpty())
        resultat.erreur
            = QStringLiteral("Limite de ") + QString::number(maxRows) + QStringLiteral(" lignes atteinte");
    m_dm.LogOperation(info, bilan(xcpte, AFiltre, compteur));
    return resultat;
}

QString BridgeTransactions::bilan(const QString &xcpte, const Filtre &AFiltre, int ALignes) const
{
    const QString lignes = QStringLiteral(" : ") + QString::number(ALignes) + QStringLiteral(" lignes");
    // A continuation is told apart first, since it also has a since.
    if (AFiltre.connues)
        return QStringLiteral("Reprise account_id=") + xcpte + QStringLiteral(" since=") + *AFiltre.since
            + lignes;
    if (AFiltre.since)
        return QStringLiteral("Incremental account_id=") + xcpte + QStringLiteral(" since=") + *AFiltre.since
            + lignes;
    return QStringLiteral("Bootstrap account_id=") + xcpte + lignes;
}
