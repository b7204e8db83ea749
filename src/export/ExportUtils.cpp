/*
 * Shared helpers of the export writers: they escape values for CSV cells, spreadsheet imports and
 * OFX text, turn a label into a file-name part, and prepare or choose the destination folder.
 * Files are written through SauverOctets, which creates the folder, writes atomically and throws
 * ExportError on failure. After a file is written, either overload of MarquerEcrituresExportees
 * keeps the valid ids and, through marquer, stamps them and stores one ExportRecord in a single
 * database transaction.
 */
#include "export/ExportUtils.h"

#include "common/AnsiText.h"
#include "common/AtomicFile.h"
#include "common/Clock.h"
#include "common/FrenchFormat.h"
#include "company/IdentificationSociete.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/Moteur.h"
#include "db/SqlQuery.h"
#include "export/ExportError.h"
#include "export/ExportLine.h"
#include "export/ExportMarking.h"
#include "export/ExportSelection.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <vector>

namespace ExportUtils {

QString CsvCell(const QString &AValue)
{
    // Inner quotes are doubled, then the whole value is quoted: a"b becomes "a""b".
    QString doubled = AValue;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// Only the first non-space character decides; an empty or all-space value is not a formula.
bool LuCommeFormule(QStringView AValue)
{
    // Spaces, tabs and line breaks before the sign do not make it text: an import
    // that trims them leaves the formula.
    for (const QChar c : AValue) {
        if (c.isSpace())
            continue;
        return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-')
            || c == QLatin1Char('@');
    }
    return false;
}

QString TexteTableur(const QString &AValue)
{
    // The apostrophe makes a spreadsheet read the value as text: "=SUM(A1)" becomes "'=SUM(A1)",
    // and "  -5" becomes "'  -5" because the minus sign also counts.
    return LuCommeFormule(AValue) ? QLatin1Char('\'') + AValue : AValue;
}

QString OfxText(const QString &AValue)
{
    QString text = AValue;
    // The ampersand is replaced first; done after the other two, it would turn "&lt;" into
    // "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

QString SafeFilePart(const QString &AValue)
{
    // The space is in the set too: "FR76 12/3" becomes "FR76_12_3".
    static const QString forbidden = QStringLiteral(" \"*/:<>?\\|");
    QString part = AValue.trimmed();
    for (QChar &c : part) {
        // A control character has no place in a name either: a NUL would cut it short.
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    // A value that is empty once trimmed still gives a usable name.
    return part.isEmpty() ? QStringLiteral("compte") : part;
}

QString AvecSeparateurFinal(const QString &ADossier)
{
    // An empty folder becomes "/".
    if (ADossier.endsWith(QLatin1Char('/')))
        return ADossier;
    return ADossier + QLatin1Char('/');
}

// Returns -1 with AErreur set, 0 when there is nothing to write, or 1 with ADossier set to the
// trimmed folder plus a final '/'. ADossier is changed only on 1.
int PreparerEcriture(const QSqlDatabase &AConnection, bool ASansLignes, const QString &ARepertoire,
                     QString &ADossier, QString &AErreur)
{
    if (!AConnection.isOpen()) {
        AErreur = QStringLiteral("Base %1 non connectee").arg(nomMoteur(moteurDe(AConnection)));
        return -1;
    }
    // The connection is checked first, so even a run with nothing to write fails on a closed base.
    if (ASansLignes)
        return 0;
    const QString dossier = ARepertoire.trimmed();
    if (dossier.isEmpty()) {
        AErreur = QStringLiteral("Repertoire de destination obligatoire");
        return -1;
    }
    // mkpath also succeeds when the folder already exists; the message shows the folder as typed,
    // untrimmed.
    if (!QDir().mkpath(dossier)) {
        AErreur = QStringLiteral("Repertoire de destination inaccessible : ") + ARepertoire;
        return -1;
    }
    ADossier = AvecSeparateurFinal(dossier);
    return 1;
}

int PreparerReleves(const QSqlDatabase &AConnection, const std::vector<ExportLine> *ALignes,
                    const QString &ARepertoire, const Clock &AClock, QString &ADossier, int &ANbFichiers,
                    QString &AErreur)
{
    AErreur.clear();
    ANbFichiers = 0;
    // One day is read from the clock, so every line is compared with the same date.
    const QDate jour = AClock.now().date();
    // Nothing to write only when a list is given and every line is still to come; an empty list
    // counts as nothing to write, while a null list always goes on to prepare the folder.
    const bool vide = ALignes && std::ranges::all_of(*ALignes, [&jour](const ExportLine &l) {
        return ExportSelection::AVenir(l, jour);
    });
    return PreparerEcriture(AConnection, vide, ARepertoire, ADossier, AErreur);
}

QString RepertoireExportSociete(DataModule &AConnection)
{
    // The folder stored on the first company row wins if it can be created; a closed connection,
    // an empty value, a failed mkpath or a thrown exception all lead to the program's
    // "datas/releves/" folder.
    if (AConnection.connectionOpen()) {
        try {
            IdentificationSociete::EnsureTable(AConnection);
            const QString stored
                = SqlQuery::scalar(AConnection.UnConnection_dossier(),
                                   QStringLiteral("SELECT repertoire_export FROM T_IDENTIFICATION_SOCIETE "
                                                  "ORDER BY societe_id LIMIT 1"))
                      .toString()
                      .trimmed();
            if (!stored.isEmpty()) {
                const QString folder = AvecSeparateurFinal(stored);
                if (QDir().mkpath(folder))
                    return folder;
            }
        } catch (const std::exception &) {
            // An unreadable company row leaves the default folder.
        }
    }
    const QString fallback
        = AvecSeparateurFinal(AConnection.chemin_prog()) + QStringLiteral("datas/releves/");
    // The result of this mkpath is not checked; the path is returned either way.
    QDir().mkpath(fallback);
    return fallback;
}

void SauverAnsi(const QStringList &ALines, const QString &AFileName)
{
    // Lines are encoded by AnsiText and saved through the same atomic write.
    SauverOctets(AnsiText::encodeLines(ALines), AFileName);
}

void SauverOctets(const QByteArray &AContenu, const QString &AFileName)
{
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw ExportError(QStringLiteral("Impossible de créer le dossier ") + folder);
    QString error;
    // The text of the thrown ExportError is the message AtomicFile reports.
    if (!AtomicFile::write(AFileName, AContenu, error))
        throw ExportError(error);
}

ExportRecord EnregistrementExport(qint64 ACompteId, const QString &AIban, const QString &AFormat,
                                  const QString &ATypeExport, const QString &AFichier,
                                  const QString &ADateDebutISO, const QString &ADateFinISO,
                                  const QString &AUser, double ATotalDebit, double ATotalCredit,
                                  const QDateTime &AInstant)
{
    ExportRecord record;
    record.compte_id = ACompteId;
    record.date_export = FrenchFormat::sqlDate(AInstant.date());
    record.heure_export = FrenchFormat::sqlTime(AInstant.time());
    record.user_export = AUser;
    record.format_export = AFormat.toUpper();
    record.iban = AIban;
    record.date_debut_export = ADateDebutISO;
    record.date_fin_export = ADateFinISO;
    record.total_debit_exporte = ATotalDebit;
    record.total_credit_exporte = ATotalCredit;
    record.fichier_genere = AFichier;
    // Only the first 20 characters of the type are kept.
    record.type_export = ATypeExport.left(20);
    return record;
}

namespace {

// Stamps the ids (all above zero) and records the file, in one transaction.
void marquer(const QSqlDatabase &AConnection, const std::vector<qint64> &ids, qint64 ACompteId,
             const QString &AIban, const QString &AFormat, const QString &ATypeExport,
             const QString &AFichier, const QString &ADateDebutISO, const QString &ADateFinISO,
             const QString &AUser, double ATotalDebit, double ATotalCredit, const Clock &AClock)
{
    ExportRecord record
        = EnregistrementExport(ACompteId, AIban, AFormat, ATypeExport, AFichier, ADateDebutISO, ADateFinISO,
                               AUser, ATotalDebit, ATotalCredit, AClock.now());
    // commit runs only after the stamping and the export record both succeed; an exception from
    // either leaves it unreached.
    DbTransaction transaction(AConnection);
    // The count of stamped lines goes into the record before it is stored, so the stored record
    // carries it.
    record.nb_ecritures_exportees = ExportMarking::marquerEcritures(AConnection, ids, record);
    ExportMarking::enregistrerExport(AConnection, record);
    transaction.commit();
}

} // namespace

void MarquerEcrituresExportees(const QSqlDatabase &AConnection, const QStringList &AIds, qint64 ACompteId,
                               const QString &AIban, const QString &AFormat, const QString &ATypeExport,
                               const QString &AFichier, const QString &ADateDebutISO,
                               const QString &ADateFinISO, const QString &AUser, double ATotalDebit,
                               double ATotalCredit, const Clock &AClock)
{
    // An empty list returns at once: no connection check, no stamping, no record.
    if (AIds.isEmpty())
        return;
    if (!AConnection.isOpen())
        throw DbError(QStringLiteral("Base %1 non connectee").arg(nomMoteur(moteurDe(AConnection))));

    std::vector<qint64> ids;
    ids.reserve(AIds.size());
    // Texts are trimmed and read as numbers; non-numeric or non-positive ones are dropped: {" 12",
    // "abc", "0"} gives {12}. If every text is dropped, marquer still runs with an empty list.
    for (const QString &text : AIds) {
        bool ok = false;
        const qint64 id = text.trimmed().toLongLong(&ok);
        if (ok && id > 0)
            ids.push_back(id);
    }
    marquer(AConnection, ids, ACompteId, AIban, AFormat, ATypeExport, AFichier, ADateDebutISO, ADateFinISO,
            AUser, ATotalDebit, ATotalCredit, AClock);
}

void MarquerEcrituresExportees(const QSqlDatabase &AConnection, const std::vector<qint64> &AIds,
                               qint64 ACompteId, const QString &AIban, const QString &AFormat,
                               const QString &ATypeExport, const QString &AFichier,
                               const QString &ADateDebutISO, const QString &ADateFinISO, const QString &AUser,
                               double ATotalDebit, double ATotalCredit, const Clock &AClock)
{
    // An empty list returns at once, as in the text overload.
    if (AIds.empty())
        return;
    if (!AConnection.isOpen())
        throw DbError(QStringLiteral("Base %1 non connectee").arg(nomMoteur(moteurDe(AConnection))));
    std::vector<qint64> ids;
    ids.reserve(AIds.size());
    // Only ids above zero are kept, which marquer expects.
    for (const qint64 id : AIds) {
        if (id > 0)
            ids.push_back(id);
    }
    marquer(AConnection, ids, ACompteId, AIban, AFormat, ATypeExport, AFichier, ADateDebutISO, ADateFinISO,
            AUser, ATotalDebit, ATotalCredit, AClock);
}

} // namespace ExportUtils
