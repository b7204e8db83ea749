#pragma once

#include "export/SourceLignes.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

class Clock;
class SuiviExport;

namespace ExportUtils {

// Writes one OFX 1.02 statement per IBAN of the lines (lines of one IBAN consecutive)
// and stamps and records each file with the format "OFX" and the type ATypeExport.
// Never throws: returns -1 with AErreur set on failure (then no file of the export is
// delivered and no line stamped), 0 when there is nothing to export, else the lines
// written.
// LEDGERBAL carries the booked balance at the statement's last day when it is known;
// otherwise the statement's own total, and a French line saying so goes to
// AAvertissements.
int ExporterRelevesOFXSilencieux(const QSqlDatabase &AConnection, const std::vector<ExportLine> &ADataSet,
                                 const QString &ARepertoire, const QString &ATypeExport, const QString &AUser,
                                 int &ANbFichiers, QString &AErreur, const Clock &AClock,
                                 QStringList *AAvertissements = nullptr);
// The same for lines read from ASource into ARepertoire, which exists; ASuivi, when
// given, is told when the recording starts and may stop the export until then.
int ExporterRelevesOFX(const QSqlDatabase &AConnection, const SourceLignes &ASource,
                       const QString &ARepertoire, const QString &ATypeExport, const QString &AUser,
                       int &ANbFichiers, QString &AErreur, const Clock &AClock,
                       QStringList *AAvertissements = nullptr, SuiviExport *ASuivi = nullptr);

} // namespace ExportUtils
