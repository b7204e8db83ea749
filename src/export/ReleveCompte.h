#pragma once

#include "export/SoldesComptables.h"
#include "export/SourceLignes.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Clock;
class SuiviExport;
struct ExportLine;

// One line of a statement, signed (credit positive), in cents.
struct MouvementReleve
{
    QDate dateComptable;
    QDate dateValeur;
    qint64 centimes = 0;
    double montant = 0.0; // the same, in the currency's units
    QString libelle; // the bank's label, else Bridge's, else the operation type's name; on one line
    QString idBridge;
    QString operationType; // Bridge's operation_type, possibly empty
};

// The statement of one IBAN for one export: its lines, period and balances.
struct ReleveCompte
{
    QString iban;
    qint64 compteId = 0;
    QString devise = QStringLiteral("EUR"); // the lines' currency code, EUR when they carry none
    std::vector<MouvementReleve> mouvements;
    std::vector<qint64> ids; // ecriture_id of the lines, for the marking
    QDate debut;
    QDate fin;
    double totalDebit = 0.0;
    double totalCredit = 0.0;
    SoldesReleve soldes;
    QDateTime creation;

    qint64 totalCentimes() const;
};

namespace ExportUtils {

// The working table's lines grouped by IBAN (lines of one IBAN consecutive; lines
// without IBAN belong to no statement), each statement with its period and balances.
std::vector<ReleveCompte> RegrouperReleves(const QSqlDatabase &AConnection,
                                           const std::vector<ExportLine> &ALignes, const Clock &AClock);

// What a statement format gives the shared export: its name in T_EXPORTS and the logs,
// the end of its file names, the check of an IBAN before anything is written (empty
// text: accepted) and the file's bytes.
struct FormatReleve
{
    QString nom; // "CAMT", "CFONB"
    QString suffixeFichier; // "_camt053.xml"
    std::function<QString(const QString &AIban)> refus;
    std::function<QByteArray(const ReleveCompte &)> contenu;
};

// Writes one file per IBAN in the format and stamps and records each with the format's
// name and the type ATypeExport, as the OFX export does. A statement whose balances are
// not known is written all the same, and a French line saying so goes to
// AAvertissements. Never throws: -1 with AErreur on failure (then no file of the export
// is delivered and no line stamped; an IBAN the format refuses stops it before its
// first file), 0 with nothing to export, else the lines.
int ExporterReleves(const QSqlDatabase &AConnection, const std::vector<ExportLine> &ALignes,
                    const QString &ARepertoire, const QString &ATypeExport, const QString &AUser,
                    const FormatReleve &AFormat, int &ANbFichiers, QString &AErreur, const Clock &AClock,
                    QStringList *AAvertissements = nullptr);
// The same for lines read from ASource into ARepertoire, which exists; ASuivi, when
// given, is told when the recording starts (with the statements lacking balances) and
// may stop the export until then.
int ExporterReleves(const QSqlDatabase &AConnection, const SourceLignes &ASource, const QString &ARepertoire,
                    const QString &ATypeExport, const QString &AUser, const FormatReleve &AFormat,
                    int &ANbFichiers, QString &AErreur, const Clock &AClock,
                    QStringList *AAvertissements = nullptr, SuiviExport *ASuivi = nullptr);

// "Releve CAMT FR76... du 01/03/2026 au 31/03/2026 : soldes non confirmes par la banque
// (raison) ; ecrit avec un solde d'ouverture deduit des lignes"
QString AvertissementSoldes(const QString &AFormat, const ReleveCompte &AReleve);

} // namespace ExportUtils
