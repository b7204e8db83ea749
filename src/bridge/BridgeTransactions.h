#pragma once

#include "bridge/JsonDocument.h"
#include "bridge/RecuperationResultat.h"
#include "bridge/TransactionBridge.h"

#include <QHash>
#include <QString>

class DataModule;
class TextesPartages;

// Transaction retrieval: walks Bridge's pages for one account and appends every
// transaction that is not deleted to the in-memory transaction table, completed with
// the account columns of the account listing.
class BridgeTransactions final
{
public:
    static constexpr int kMaxRowsDefaut = 2000; // used when AMaxRows is below 1
    static constexpr int kTaillePage = 500;

    explicit BridgeTransactions(DataModule &dm);

    // Every transaction of account xcpte.
    RecuperationResultat aggregation_paginated_bootstrap(const QString &xtoken, const QString &xcpte,
                                                         int AMaxRows);
    // The transactions of account xcpte changed since xsince (no "since" when it is empty).
    RecuperationResultat aggregation_paginated_with_since(const QString &xtoken, const QString &xcpte,
                                                          const QString &xsince, int AMaxRows);
    // Operations already held: id -> updated_at.
    using LignesConnues = QHash<QString, QString>;
    // Where an earlier walk stopped at the row cap: the same filter again (the transactions
    // of xcpte changed since xsince, every one when empty), in whatever order the service
    // answers, leaving out those AConnues holds with the same or a newer updated_at. Only
    // the rows appended count toward AMaxRows, so each call goes further than the last.
    RecuperationResultat aggregation_paginated_reprise(const QString &xtoken, const QString &xcpte,
                                                       const QString &xsince, const LignesConnues &AConnues,
                                                       int AMaxRows);

    // The first listed account whose ID is AAccountID (exact text); false with empty
    // outputs when AAccountID is empty or not listed.
    bool LookupCompteActif(const QString &AAccountID, QString &AItemID, QString &AIban, QString &ABanque,
                           QString &ALibelleCompte, QString &ATypeCompte) const;

    // Reads one element of a page's "resources" into ARow. False, with the French reason, when
    // its amount is neither a JSON number nor a plain decimal text or is out of MontantSur's
    // range, or when its date or update time cannot be read: such a row is never stored as
    // 0.00, a rounded amount or a zero date.
    // Given ATextes, the texts that repeat from row to row are shared with earlier rows.
    static bool lireTransaction(const JsonDocument::Element &AElement, TransactionBridge &ARow,
                                QString &AErreur, TextesPartages *ATextes = nullptr);

private:
    struct Filtre;
    RecuperationResultat recuperer(const QString &xtoken, const QString &xcpte, const Filtre &AFiltre,
                                   int AMaxRows);
    QString bilan(const QString &xcpte, const Filtre &AFiltre, int ALignes) const;

    DataModule &m_dm;
};
