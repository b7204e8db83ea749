#pragma once

#include "bridge/BridgeReglages.h"
#include "bridge/CompteBridge.h"
#include "bridge/LimiteurRequetes.h"
#include "bridge/ProviderBridge.h"
#include "bridge/TableTransactions.h"
#include "bridge/TransactionRetiree.h"
#include "bridge/UtilisateurBridge.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <vector>

// In-memory state of the Bridge client owned by the data module: catalogue of banks,
// accounts of the last listing, transactions of the current run, Bridge users.
// The tables are plain vectors kept in table order; they are always "open".
struct BridgeState
{
    // FDMemTableaccount: accounts of the last successful listing. After a listing the
    // rows are in "Banque;ID" order (the order the account list file is written in).
    std::vector<CompteBridge> FDMemTableaccount;

    // FDMemTable1: transactions of the current run, appended account after account;
    // emptied only at the start of a synchronisation run.
    TableTransactions FDMemTable1;
    // Operations the service returned as withdrawn during the current run; emptied with
    // FDMemTable1.
    std::vector<TransactionRetiree> retraits;

    // The bank catalogue shown by the main window and read by the account listing.
    std::vector<ProviderBridge> providers;

    // FDMemTableusers: first page of the application's Bridge users.
    std::vector<UtilisateurBridge> FDMemTableusers;

    BridgeReglages reglages;
    // Every request of the process goes through this pacing (set from the configuration
    // at the first request unless a test configured it before).
    LimiteurRequetes limiteur;

    // The access token of the company's Bridge user and when it stops being valid.
    QString bridge_token;
    QDateTime bridge_token_expire_at;
    // When it is replaced, a margin before its expiry.
    QDateTime bridge_token_renouveler_at;
    // Tokens replaced before their expiry: as jetonRefuse, never adopted again from a
    // caller that still holds one, the current token is sent instead.
    QSet<QString> jetonsRemplaces;

    // Last token Bridge refused with 401: never adopted again from a caller that still
    // holds it, the token obtained in its place is used instead.
    QString jetonRefuse;
};
