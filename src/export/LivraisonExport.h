#pragma once

#include "export/ExportRecord.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

class DataModule;

// The files of one export, delivered all together or not at all. Each file is written
// under a temporary name in its folder and listed in the journal T_LIVRAISONS_EXPORT;
// livrer() records every file in T_EXPORTS and stamps its lines in one transaction,
// then gives each file its name. An export that stops before (an error, a refusal, a
// killed process) leaves no file and no stamp: the destructor, or Reprendre at the
// next start, removes the temporary files; one killed after the transaction gets its
// files renamed by Reprendre. Used under the installation's lock.
class LivraisonExport final
{
public:
    explicit LivraisonExport(const QSqlDatabase &db);
    ~LivraisonExport();
    LivraisonExport(const LivraisonExport &) = delete;
    LivraisonExport &operator=(const LivraisonExport &) = delete;

    // Writes the content under a temporary name beside AChemin (the folder is made when
    // missing). The record is kept for livrer(), its count set to the ids above zero; no
    // ids, no record. Throws ExportError when the file cannot be written, DbError when
    // the journal cannot.
    void ajouter(const QString &AChemin, const QByteArray &AContenu, ExportRecord ARecord,
                 std::vector<qint64> AIds);
    // One transaction for the records, the stamps and the journal, then the renames.
    // Throws DbError (nothing recorded, no file) or ExportError when a file recorded
    // could not get its name (its lines stay stamped; the next start names it).
    void livrer();

    qsizetype nombreFichiers() const { return static_cast<qsizetype>(m_fichiers.size()); }

    struct Reprise
    {
        int livres = 0; // renamed after an export killed once recorded
        int abandonnes = 0; // temporary files of an export killed before
        QStringList introuvables; // recorded, but neither name exists any more
        QStringList erreurs;
    };
    // Whether an interrupted export left something to complete or undo.
    static bool AReprendre(const QSqlDatabase &db);
    // Completes or undoes what an interrupted export left. Call it holding the lock.
    static Reprise Reprendre(const QSqlDatabase &db);
    // The same, logged in the operation log when there was something to do.
    static void Reprendre(DataModule &dm);

private:
    struct Fichier
    {
        QString temporaire;
        QString final;
        ExportRecord record;
        std::vector<qint64> ids;
    };

    void journaliser(const Fichier &AFichier);
    void enregistrer();
    void renommer();
    void abandonner() noexcept;

    QSqlDatabase m_db;
    QString m_lot;
    std::vector<Fichier> m_fichiers;
    bool m_enregistre = false;
};
