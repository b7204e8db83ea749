#pragma once

#include "bridge/TableTransactions.h"
#include "sync/LotsTransactions.h"
#include "sync/PeriodeCompte.h"

#include <QFile>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// A synchronisation's rows set aside on disk IBAN by IBAN as each walk ends, so the
// run's memory holds one IBAN at a time whatever the office's size. The file lives
// beside the database (the disk that will receive the rows anyway) and has no name
// once opened: a killed run leaves nothing behind.
class ReserveTransactions final : public LotsTransactions
{
public:
    explicit ReserveTransactions(const QString &ADossier);
    ~ReserveTransactions() override;
    ReserveTransactions(const ReserveTransactions &) = delete;
    ReserveTransactions &operator=(const ReserveTransactions &) = delete;

    // Writes the table's rows as one batch and empties the table. Throws on a write
    // error (a full disk): the run then stores nothing.
    void Deposer(TableTransactions &ALignes);

    std::size_t nombre() const override { return m_lots.size(); }
    const TableTransactions &lot(std::size_t AIndex) override;
    std::size_t total() const override;
    std::vector<PeriodeCompte> periodes() override;
    std::size_t exclureComptes(const QSet<QString> &AAccountIds) override;

private:
    struct Lot
    {
        qint64 debut = 0;
        qint64 octets = 0;
        std::size_t lignes = 0;
        QHash<QString, std::size_t> parCompte;
        std::vector<PeriodeCompte> periodes;
    };

    void ouvrir();

    QString m_dossier;
    std::unique_ptr<QFile> m_fichier;
    std::vector<Lot> m_lots;
    QSet<QString> m_exclus;
    std::size_t m_exclues = 0;
    TableTransactions m_courant;
};
