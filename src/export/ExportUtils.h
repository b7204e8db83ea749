#pragma once

#include "export/ExportRecord.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

class Clock;
class DataModule;
struct ExportLine;

// Pieces every export writer shares. Free functions without state; those that touch
// the database take the connection they work on.
namespace ExportUtils {

// The value between double quotes, inner double quotes doubled; always quoted.
QString CsvCell(const QString &AValue);
// Whether a spreadsheet opening a CSV file would take the text for a formula: its first
// character other than a blank (space, tab, line break) is "=", "+", "-" or "@".
bool LuCommeFormule(QStringView AValue);
// A text cell written so that a spreadsheet shows it as text: "'" put before a text
// that would read as a formula, any other text unchanged. Never for amounts or dates.
QString TexteTableur(const QString &AValue);
// Escapes "&", "<" and ">" for an OFX tag value; nothing else.
QString OfxText(const QString &AValue);
// A file-name part: trimmed, the ten characters forbidden in Windows names and the
// control characters replaced by "_"; "compte" when nothing is left.
QString SafeFilePart(const QString &AValue);
// The company's export folder when it is set and can be created, else datas/releves
// under the program folder. Ends with '/'. Never fails.
QString RepertoireExportSociete(DataModule &AConnection);
// Writes the lines in Windows-1252 with CR LF after each line, atomically, creating
// the folder; throws ExportError when the file cannot be written.
void SauverAnsi(const QStringList &ALines, const QString &AFileName);
// The same for content already encoded.
void SauverOctets(const QByteArray &AContenu, const QString &AFileName);
// The T_EXPORTS row of a file stamped at AInstant; its count is set by the marking.
ExportRecord EnregistrementExport(qint64 ACompteId, const QString &AIban, const QString &AFormat,
                                  const QString &ATypeExport, const QString &AFichier,
                                  const QString &ADateDebutISO, const QString &ADateFinISO,
                                  const QString &AUser, double ATotalDebit, double ATotalCredit,
                                  const QDateTime &AInstant);
// Stamps the ids as exported and records the file in T_EXPORTS, in one transaction.
// Nothing when AIds is empty; throws DbError (everything rolled back) on failure.
void MarquerEcrituresExportees(const QSqlDatabase &AConnection, const QStringList &AIds, qint64 ACompteId,
                               const QString &AIban, const QString &AFormat, const QString &ATypeExport,
                               const QString &AFichier, const QString &ADateDebutISO,
                               const QString &ADateFinISO, const QString &AUser, double ATotalDebit,
                               double ATotalCredit, const Clock &AClock);
// The same for ids already read (those not above zero are left out).
void MarquerEcrituresExportees(const QSqlDatabase &AConnection, const std::vector<qint64> &AIds,
                               qint64 ACompteId, const QString &AIban, const QString &AFormat,
                               const QString &ATypeExport, const QString &AFichier,
                               const QString &ADateDebutISO, const QString &ADateFinISO, const QString &AUser,
                               double ATotalDebit, double ATotalCredit, const Clock &AClock);

// A folder path with its final '/'.
QString AvecSeparateurFinal(const QString &ADossier);
// The checks every statement writer makes before its first file: -1 with the French
// reason when the base is closed or the destination is not given or cannot be made, 0
// when there are no lines, else 1 with the destination (final '/', made when missing).
int PreparerEcriture(const QSqlDatabase &AConnection, bool ASansLignes, const QString &ARepertoire,
                     QString &ADossier, QString &AErreur);
// The same for a statement writer, its outputs reset first: with the working table
// (ALignes), nothing to write when every line still waits for its day; with lines
// streamed (null), the destination is prepared all the same.
int PreparerReleves(const QSqlDatabase &AConnection, const std::vector<ExportLine> *ALignes,
                    const QString &ARepertoire, const Clock &AClock, QString &ADossier, int &ANbFichiers,
                    QString &AErreur);

} // namespace ExportUtils
