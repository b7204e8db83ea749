/*
 * Reads and writes the last-sync status (row count and time) kept in T_IDENTIFICATION_SOCIETE, and
 * lists each IBAN's latest import from T_HISTORIQUE_IMPORTS joined to T_COMPTES. Both status
 * methods first check that the connection is open and that the derniere_sync_nb column exists. A
 * database without that column is left alone, and loading from it gives zero and an invalid date.
 * Dates are written as yyyy-MM-dd HH:mm:ss and read back by lireDateSync, which also accepts
 * dd/MM/yyyy forms.
 */
#include "sync/StatutDerniereSync.h"

#include "db/DataModule.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"

#include <array>

namespace {

// A time field that does not parse counts as zero, so a field like "ab" gives 0 instead of
// rejecting the whole date.
int nombreOuZero(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

bool StatutDerniereSync::statutDisponible()
{
    return m_dm.connectionOpen()
        && m_dm.dossier_champsexists(QStringLiteral("T_IDENTIFICATION_SOCIETE"), QStringLiteral("derniere_sync_nb"));
}

void StatutDerniereSync::PersisterStatutDerniereSync(int ANbEcritures, const QDateTime &ADateSync)
{
    // A run that stored nothing leaves the previous status in place. The UPDATE has no WHERE, so
    // every row of the table gets the values.
    if (ANbEcritures <= 0 || !statutDisponible())
        return;
    SqlQuery(m_dm.UnConnection_dossier(),
             QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET derniere_sync_nb = :nb, derniere_sync_date = :dt"))
        .bind(QStringLiteral(":nb"), ANbEcritures)
        .bind(QStringLiteral(":dt"), ADateSync.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .exec();
}

QDateTime StatutDerniereSync::lireDateSync(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return {};
    static const std::array<QString, 3> formatsLocaux{QStringLiteral("dd/MM/yyyy HH:mm:ss"),
                                                      QStringLiteral("dd/MM/yyyy HH:mm"), QStringLiteral("dd/MM/yyyy")};
    for (const QString &format : formatsLocaux) {
        const QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid())
            return dt;
    }
    // Falls back to an ISO-like text of at least 19 characters with dashes at positions 4 and 7.
    // The separators at 10, 13 and 16 are not checked, so both 'T' and a space are accepted there.
    if (text.size() < 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return {};
    bool okA = false;
    bool okM = false;
    bool okJ = false;
    const int annee = text.mid(0, 4).toInt(&okA);
    const int mois = text.mid(5, 2).toInt(&okM);
    const int jour = text.mid(8, 2).toInt(&okJ);
    const QDate date(annee, mois, jour);
    const QTime heure(nombreOuZero(text.mid(11, 2)), nombreOuZero(text.mid(14, 2)), nombreOuZero(text.mid(17, 2)));
    // Date parts must parse and form a valid date, so month 13 rejects the text. Time parts that
    // fail to parse become 0, and only out-of-range values such as hour 25 reject.
    if (!okA || !okM || !okJ || !date.isValid() || !heure.isValid())
        return {};
    return QDateTime(date, heure);
}

void StatutDerniereSync::ChargerStatutDerniereSync(int &ANbEcritures, QDateTime &ADateSync)
{
    // Outputs are reset first, so the caller gets 0 and an invalid date when the column is missing
    // or the table has no row.
    ANbEcritures = 0;
    ADateSync = QDateTime();
    if (!statutDisponible())
        return;
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT derniere_sync_nb, derniere_sync_date FROM T_IDENTIFICATION_SOCIETE LIMIT 1"));
    query.exec();
    if (!query.next())
        return;
    ANbEcritures = query.value(0).toInt();
    ADateSync = lireDateSync(query.text(1));
}

void StatutDerniereSync::ChargerDerniereSyncParCompte(std::vector<DerniereSyncCompte> *AMem)
{
    // AMem is cleared only once the table is known to exist. With no connection or no table, the
    // caller's previous content stays.
    if (!AMem || !m_dm.connectionOpen() || !m_dm.dossier_TableExists(QStringLiteral("T_HISTORIQUE_IMPORTS")))
        return;
    AMem->clear();
    // The subquery keeps the highest import_id of each IBAN, giving one row per IBAN. The LEFT
    // JOIN keeps imports whose IBAN has no T_COMPTES row, with an empty bank name and client.
    SqlQuery query(
        m_dm.UnConnection_dossier(),
        QStringLiteral(
            "SELECT h.import_id, h.iban, c.nom_banque, c.client_raison_sociale, h.date_import, "
            "h.heure_import, "
            "h.nb_ecritures_inserees, h.account_id FROM T_HISTORIQUE_IMPORTS h INNER JOIN (SELECT iban, "
            "MAX(import_id) AS max_id FROM T_HISTORIQUE_IMPORTS GROUP BY iban) derniers ON derniers.max_id = "
            "h.import_id "
            "LEFT JOIN T_COMPTES c ON c.iban = h.iban ORDER BY ")
            + SqlDialecte::ordre(m_dm.UnConnection_dossier(),
                                 QStringLiteral("h.date_import DESC, h.heure_import DESC")));
    query.exec();
    while (query.next()) {
        DerniereSyncCompte row;
        row.import_id = query.value(0).toLongLong();
        row.iban = query.text(1);
        row.nom_banque = query.text(2);
        row.client_raison = query.text(3);
        // Only the first ten characters are parsed, so a date stored with a time part still reads.
        // A NULL leaves date_import at its default.
        if (!query.value(4).isNull())
            row.date_import = QDate::fromString(query.text(4).left(10), QStringLiteral("yyyy-MM-dd"));
        row.heure_import = query.text(5);
        row.nb_ecritures = query.value(6).toInt();
        row.account_id = query.text(7);
        AMem->push_back(std::move(row));
    }
}
