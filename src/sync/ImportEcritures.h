#pragma once

#include "sync/PersistanceEcritures.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <vector>

class DataModule;
class LotsTransactions;
class TableTransactions;
struct DoublonFonctionnel;

// Turns the transactions retrieved by a run (FDMemTable1) into the rows to store:
// functional duplicates of earlier runs of the process set aside, the rest added to
// the retrieval history, the overlap between account ids of one IBAN trimmed, an
// inventory logged per account, then the persistence.
class ImportEcritures final
{
public:
    explicit ImportEcritures(DataModule &ADm) : m_dm(ADm) { }

    // ADateMini / ADateMaxi are only copied into the per-account retrieval rows; a
    // non-empty AIbanARechercher limits the import to IBANs beginning with it.
    // Database errors of the persistence propagate.
    void Traiter_FDMemTable1(const QString &ADateMini, const QString &ADateMaxi,
                             const QString &AIbanARechercher);
    // The same over a run's batches of whole IBANs, read twice each (sorting, then
    // persistence): the logs, tables and stored rows are those of one batch of them all.
    void Traiter(LotsTransactions &ALots, const QString &ADateMini, const QString &ADateMaxi,
                 const QString &AIbanARechercher);

    // "id_bridge=… IBAN=… date=jj/mm/aaaa montant=… libelle=…", for the log and the report.
    static QString DecrireDoublon(const DoublonFonctionnel &ADoublon);

    struct InventaireCompte;
    struct Tri;
    struct Connu;
    struct Analyse;

private:
    void ajouterRecuperations(const Tri &ATri, const QDateTime &ADateRecup, const QString &ADateMini,
                              const QString &ADateMaxi);
    PersistanceEcritures::LignesGardees analyserLot(const TableTransactions &ALignes, const Connu &AConnu,
                                                    const QString &APrefixe, const QDateTime &ADateRecup,
                                                    Analyse &AAnalyse);
    void journaliserDoublonsPossibles();
    void corrigerRecuperations(const QDateTime &ADateRecup, const std::vector<InventaireCompte> &ALignes);

    DataModule &m_dm;
};
