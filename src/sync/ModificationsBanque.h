#pragma once

#include "db/Instruction.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>

class DataModule;
class EcritureUtf8;
class SqlQuery;
struct EcritureHistorique;

// Brings a stored line up to the newer version of it the bank sends under the same
// Bridge id (a pending payment booked with its final amount, a label completed, a date
// moved), inside the caller's transaction. A withdrawn line stays as it is; a card
// correction still wins over the bank's values; the export stamp stays. An exported
// line whose amount or date changed is reported ("ALERTE") and keeps what it was, so
// the accountant can correct the entry.
class ModificationsBanque final
{
public:
    // The statements are prepared once for the whole run.
    ModificationsBanque(DataModule &ADm, const QSqlDatabase &ADb);
    ~ModificationsBanque();
    ModificationsBanque(const ModificationsBanque &) = delete;
    ModificationsBanque &operator=(const ModificationsBanque &) = delete;

    // For a row whose insertion was ignored: true when it updated the stored line.
    bool Appliquer(const EcritureHistorique &ARow, const EcritureUtf8 &ATextes);

    // One line per exported line changed in its amount or date, for the report.
    const QStringList &apresExport() const { return m_apresExport; }

private:
    struct Valeurs;
    Valeurs lire(const QString &AIdBridge);
    void reappliquerCorrection(qint64 AEcritureId, const EcritureHistorique &ARow);
    void signaler(const Valeurs &AAvant, const Valeurs &AApres, const EcritureHistorique &ARow);

    DataModule &m_dm;
    QString m_maintenant;
    Instruction m_plusAncienne;
    Instruction m_maj;
    std::unique_ptr<SqlQuery> m_lire;
    std::unique_ptr<SqlQuery> m_banqueDansCorrection;
    std::unique_ptr<SqlQuery> m_correctionSurLigne;
    std::unique_ptr<SqlQuery> m_marquer;
    std::unique_ptr<SqlQuery> m_effacerMarque;
    QStringList m_apresExport;
};
