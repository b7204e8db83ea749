#pragma once

#include "export/SourceLignes.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

class DataModule;
class LivraisonExport;
class SuiviExport;
struct ExportLine;

// Writes the working table as one CSV statement per IBAN, records each file in
// T_EXPORTS and stamps its lines; the files of a run are delivered together or not at all.
class CsvStatementExport final
{
public:
    explicit CsvStatementExport(DataModule &dm);

    // Returns the number of lines written. Throws ExportError when a re-export is
    // refused or a file cannot be written, DbError when the database fails; then no
    // file of the run is delivered and no line stamped.
    int ExporterCSVCompte(const QString &APrefixe, const QString &ACheminDestination,
                          const QString &ATypeExport, bool AAutoriserReexportCommande);
    // The same for lines read from ASource instead of the working table; nothing is
    // logged when it gives no line. ASuivi, when given, is told when the recording
    // starts and may stop the export until then (ExportAnnule).
    int ExporterCSV(const SourceLignes &ASource, const QString &APrefixe, const QString &ACheminDestination,
                    const QString &ATypeExport, bool AAutoriserReexportCommande,
                    SuiviExport *ASuivi = nullptr);

    static QString EnTete();

private:
    struct Groupe
    {
        QString iban;
        // The file as it is written: Windows-1252, CR LF after each line.
        QByteArray octets;
        int nombre = 0;
        double totalDebit = 0.0;
        double totalCredit = 0.0;
        QDate dateMin;
        QDate dateMax;
        qint64 compteId = 0;
        std::vector<qint64> ids;
        bool contientDejaExportees = false;
    };

    void AjouterLigne(Groupe &AGroupe, const ExportLine &ALigne);
    void FermerGroupe(LivraisonExport &ALivraison, const Groupe &AGroupe);
    QString NomFichier(const Groupe &AGroupe) const;
    void ValiderExportIBAN(LivraisonExport &ALivraison, const Groupe &AGroupe, const QString &ATypeExport,
                           const QString &AFichier);
    void logInfo(const QString &AMessage);

    DataModule &m_dm;
    // State of the run in progress.
    bool m_reexportAutorise = false;
    QString m_dateRun;
    QString m_heureRun;
    QString m_prefixe;
    QString m_dossier;
    int m_nbFichiers = 0;
    // "Historique export" lines, logged once the files are recorded.
    QStringList m_historique;
    int m_nbLignes = 0;
    double m_totalDebit = 0.0;
    double m_totalCredit = 0.0;
};
