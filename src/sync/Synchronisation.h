#pragma once

#include "bridge/BridgeTransactions.h"
#include "bridge/RecuperationResultat.h"
#include "sync/ResultatSynchro.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <cstddef>
#include <vector>

class DataModule;
class LotsTransactions;
class QSqlDatabase;
class ReserveTransactions;

// One synchronisation of the whole installation: refreshes the account list, fetches
// every account (in full the first time, then what changed since the IBAN's latest
// stored update), removes redundant account ids, imports and stores the result,
// deactivates replaced account ids and records the status of the run.
class Synchronisation final
{
public:
    static constexpr int kMaxRowsDefaut = 10000; // per account and retrieval call

    explicit Synchronisation(DataModule &ADm) : m_dm(ADm) { }

    // Database errors propagate (the run stops at that step). Bridge failures do not:
    // they are logged, the other accounts are still stored, and the result names them.
    ResultatSynchro synchroniser_tout(const QString &xtoken, int AMaxRows);

    // Forwards a step to the progress callback (when one is set) and lets a window repaint.
    void NotifierProgress(const QString &AEtape);

    // The incremental point sent to the service: the stored maximum less a second, so a
    // row stamped with that very time but not yet stored comes back (a row already
    // stored comes back too and is ignored by its id). Unreadable texts go unchanged.
    static QString SinceDemande(const QString &ASinceStocke);

private:
    // A change of an account's continuation point, applied once its rows are stored.
    struct ChangementReprise
    {
        QString accountId;
        QString iban;
        bool effacer = false;
        QString since;
    };

    void recupererIban(const QString &xtoken, const QString &AIban, int AMaxRows, ResultatSynchro &AResultat);
    RecuperationResultat recupererCompte(const QString &xtoken, const QString &AIban,
                                         const QString &AAccountId, const QString *ASince, int AMaxRows,
                                         ResultatSynchro &AResultat);
    BridgeTransactions::LignesConnues lignesConnues(const QString &AAccountId, std::size_t ADebut);
    void ecarterIbansNonLus(const ResultatSynchro &AResultat);
    void enregistrer(ReserveTransactions &reserve, ResultatSynchro &resultat);
    void stocker(ReserveTransactions &reserve, ResultatSynchro &resultat);
    void persisterStatut();
    void mettreDeCote(ReserveTransactions &AReserve, const QString &AIban, bool AEchec);
    static QString dossierReserve(const QSqlDatabase &ADb);
    void appliquerReprises(const ResultatSynchro &AResultat);
    QHash<QString, QDate> debutsDepasses(LotsTransactions &ALots);
    void controlerSoldes(ResultatSynchro &AResultat, const QHash<QString, QDate> &AHistoriqueAnterieur);
    void log(const QString &AMessage);

    DataModule &m_dm;
    std::vector<ChangementReprise> m_reprises;
    // Rows read for IBANs whose walk failed, dropped as each walk ended.
    QHash<QString, std::size_t> m_nonEnregistrees;
};
