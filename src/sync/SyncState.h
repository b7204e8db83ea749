#pragma once

#include "sync/DoublonFonctionnel.h"
#include "sync/EcritureHistorique.h"
#include "sync/RecuperationCompte.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// In-memory state of the synchronisation engine owned by the data module: retrieval
// history, duplicates and per-account retrievals, kept for the life of the process.
// The tables are plain vectors; a run's rows are those stamped with its retrieval
// time, and they are always the last rows of the history and of the retrievals.
struct SyncState
{
    // FDMemTableHistoriqueBancaire: every row added by the runs of this process.
    std::vector<EcritureHistorique> FDMemTableHistoriqueBancaire;
    // FDMemTableDoublons: the functional duplicates of the last run.
    std::vector<DoublonFonctionnel> FDMemTableDoublons;
    // FDMemTableHistoriqueRecup: one row per account and run, accumulated.
    std::vector<RecuperationCompte> FDMemTableHistoriqueRecup;

    // Rows of the last run identical to a row already in the history (same IBAN, date,
    // amount, label and account) but under a new Bridge id: stored, and listed for review.
    std::vector<DoublonFonctionnel> doublonsPossibles;
    // IBANs that received at least one new stored row in the last run.
    QSet<QString> ibansAlimentes;
    // Exported lines the bank changed in amount or date, found by the last run's
    // persistence: one line each, for the report.
    QStringList modifieesApresExport;

    // FTotalNouvellesEcritures: rows the current run stored; FDateDerniereSync: when a
    // run last stored any; FDateRecupSessionCourante: the retrieval time of the rows the
    // current run imports.
    int FTotalNouvellesEcritures = 0;
    QDateTime FDateDerniereSync;
    QDateTime FDateRecupSessionCourante;

    // Whether the runs' rows stay in the history once stored: a process that runs one
    // synchronisation and ends (a command) needs none, and holding a large first run
    // would make its memory grow with the office's size.
    bool garderHistorique = true;

    // Retrieval time of the latest run of the process, so the next one gets a later one.
    QDateTime derniereDateRecup;
};
