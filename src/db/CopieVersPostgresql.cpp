/*
 * Copies every table of an SQLite database into a PostgreSQL database and checks the result.
 * copier first creates each missing target table, from the unit's schema when SchemaSql knows the
 * table and from SQLite's own CREATE TABLE otherwise. It then takes each table in turn: it empties
 * the target, streams the common columns through COPY, moves sequences past the copied ids, and
 * compares row counts and numeric sums. tablesDejaRemplies lets a caller see beforehand which
 * target tables would lose rows, and analyser refreshes the statistics afterwards.
 */
#include "db/CopieVersPostgresql.h"

#include "db/ConnexionBase.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "db/SqliteCurseur.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace {

// The unit tables a database may hold: made on PostgreSQL with their indexes and triggers.
const std::vector<const SchemaSql::TableUnite *> &tablesUnites()
{
    // Built once, on first use; copier matches source tables against these names without regard to
    // case.
    static const std::vector<const SchemaSql::TableUnite *> tables{
        &SchemaSql::tableUsers(),
        &SchemaSql::tableDemandesRecuperation(),
        &SchemaSql::tableIdentificationSociete(),
        &SchemaSql::tableSignatureSmtp(),
        &SchemaSql::tableProprietaires(),
        &SchemaSql::tableEnvoisLiens(),
        &SchemaSql::tableProviders(),
        &SchemaSql::tableCartesBridge(),
        &SchemaSql::tableAccountsDesactives(),
        &SchemaSql::tableReprisesRecuperation(),
        &SchemaSql::tableLivraisonsExport(),
        &SchemaSql::tableControlesSoldes(),
        &SchemaSql::tableTotauxComptabilises(),
    };
    return tables;
}

// Every failure names the table, and the throw ends the whole copy at that table.
[[noreturn]] void echouer(const QString &ATable, const QString &ARaison)
{
    throw DbError(QStringLiteral("Copie vers PostgreSQL, table ") + ATable + QStringLiteral(" : ") + ARaison);
}

QString erreurPq(PGconn *AConnexion)
{
    return QString::fromUtf8(PQerrorMessage(AConnexion)).trimmed();
}

// A result of libpq freed whatever happens.
using ResultatPq = std::unique_ptr<PGresult, decltype(&PQclear)>;

// One value in COPY's text form.
void ecrireValeur(sqlite3_stmt *ALigne, int AColonne, QByteArray &ATampon)
{
    // NULL becomes COPY's \N marker and an integer its decimal form; text, and any other storage
    // class, falls through to the escaping loop below.
    switch (sqlite3_column_type(ALigne, AColonne)) {
    case SQLITE_NULL:
        ATampon.append("\\N");
        return;
    case SQLITE_INTEGER:
        ATampon.append(QByteArray::number(sqlite3_column_int64(ALigne, AColonne)));
        return;
    case SQLITE_FLOAT:
        // Seventeen digits give back the same double.
        ATampon.append(QByteArray::number(sqlite3_column_double(ALigne, AColonne), 'g', 17));
        return;
    default:
        break;
    }
    const auto *texte = reinterpret_cast<const char *>(sqlite3_column_text(ALigne, AColonne));
    const int taille = sqlite3_column_bytes(ALigne, AColonne);
    // COPY's text format reads backslash as an escape and tab, newline and carriage return as
    // separators, so each becomes a two-character sequence: a value a<TAB>b is sent as a\tb. All
    // other bytes, UTF-8 included, pass unchanged.
    for (int i = 0; i < taille; ++i) {
        const char c = texte[i];
        switch (c) {
        case '\\':
            ATampon.append("\\\\");
            break;
        case '\n':
            ATampon.append("\\n");
            break;
        case '\r':
            ATampon.append("\\r");
            break;
        case '\t':
            ATampon.append("\\t");
            break;
        default:
            ATampon.append(c);
        }
    }
}

// Two nulls (empty tables) match, and a single null does not. Integer sums compare as text, since
// the target's sum is cast to text, so no digit is lost to a double. Other sums may differ by a
// billionth of the source's magnitude (at least 1): 1000 and 1000.0000005 match.
bool memesTotaux(const QVariant &ASource, const QVariant &ACible, bool AEntiere)
{
    if (ASource.isNull() || ACible.isNull())
        return ASource.isNull() == ACible.isNull();
    if (AEntiere)
        return ASource.toString() == ACible.toString();
    const double a = ASource.toDouble();
    const double b = ACible.toDouble();
    // Summed in another order: the last digits may differ.
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

} // namespace

CopieVersPostgresql::CopieVersPostgresql(const QSqlDatabase &ASource, const QSqlDatabase &ACible)
    : m_source(ASource), m_cible(ACible)
{ }

// Lists SQLite's user tables by name, leaving out its internal sqlite_ tables; the copy follows
// this alphabetical order.
QStringList CopieVersPostgresql::tablesSource() const
{
    QStringList tables;
    SqlQuery q(m_source,
               QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                              "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    q.exec();
    while (q.next())
        tables << q.text(0);
    return tables;
}

// Lists the tables the copy would empty before filling: those the target already has with at least
// one row, except the ones the caller names as seeded by the new schema.
QStringList CopieVersPostgresql::tablesDejaRemplies(const QStringList &ASemees) const
{
    QStringList remplies;
    for (const QString &table : tablesSource()) {
        if (ASemees.contains(table, Qt::CaseInsensitive) || !DataModule::TableExiste(m_cible, table))
            continue;
        if (SqlQuery::scalar(m_cible, QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong() > 0)
            remplies << table;
    }
    return remplies;
}

// Keeps the target's columns whose name the source also has. Case is ignored because PostgreSQL
// folds unquoted names, the table's included, to lower case; a column only one side has is not
// copied.
std::vector<CopieVersPostgresql::Colonne> CopieVersPostgresql::colonnesCommunes(const QString &ATable) const
{
    QStringList source;
    SqlQuery info(m_source, QStringLiteral("SELECT name FROM pragma_table_info(:t) ORDER BY cid"));
    info.bind(QStringLiteral(":t"), ATable).exec();
    while (info.next())
        source << info.text(0);
    std::vector<Colonne> colonnes;
    SqlQuery cible(m_cible,
                   QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                  "WHERE table_schema = current_schema() AND table_name = :t"));
    cible.bind(QStringLiteral(":t"), ATable.toLower()).exec();
    while (cible.next()) {
        const QString nom = cible.text(0);
        if (!source.contains(nom, Qt::CaseInsensitive))
            continue;
        const QString type = cible.text(1);
        Colonne c;
        // The name keeps SQLite's spelling, found by an escaped case-insensitive match: target
        // montant and source Montant give Montant.
        c.nom = source.at(source.indexOf(
            QRegularExpression(QRegularExpression::escape(nom), QRegularExpression::CaseInsensitiveOption)));
        // The PostgreSQL type decides which columns controler sums and whether their sums compare
        // exactly.
        c.entiere = type == QLatin1String("bigint") || type == QLatin1String("integer")
            || type == QLatin1String("smallint");
        c.numerique = c.entiere || type == QLatin1String("double precision") || type == QLatin1String("real")
            || type == QLatin1String("numeric");
        colonnes.push_back(c);
    }
    // The source's order, so the COPY lists them as SQLite does.
    std::sort(colonnes.begin(), colonnes.end(), [&source](const Colonne &a, const Colonne &b) {
        return source.indexOf(a.nom) < source.indexOf(b.nom);
    });
    return colonnes;
}

std::vector<CopieVersPostgresql::Table> CopieVersPostgresql::copier(const Progression &AProgression)
{
    std::vector<Table> bilan;
    const QStringList tables = tablesSource();
    // In this first pass every missing table is made before any row moves; a table the target
    // already has keeps its own definition.
    for (const QString &table : tables) {
        if (DataModule::TableExiste(m_cible, table))
            continue;
        bool unite = false;
        // A case-insensitive match on a known unit creates the table from that unit instead of
        // from SQLite's text.
        for (const SchemaSql::TableUnite *t : tablesUnites()) {
            if (t->name.compare(table, Qt::CaseInsensitive) == 0) {
                DataModule::AssurerTable(m_cible, *t);
                unite = true;
            }
        }
        if (!unite) {
            // A table of no unit we know: made from its own definition.
            const QString create = SqlQuery::scalar(m_source,
                                                    QStringLiteral("SELECT sql FROM sqlite_master WHERE "
                                                                   "type = 'table' AND name = '")
                                                        + table + QLatin1Char('\''))
                                       .toString();
            // Adds IF NOT EXISTS; otherwise SQLite's statement runs unchanged on PostgreSQL.
            DataModule::ExecuterSchema(
                m_cible,
                QString(create).replace(QStringLiteral("CREATE TABLE "),
                                        QStringLiteral("CREATE TABLE IF NOT EXISTS ")));
        }
    }
    // The second pass goes table by table; any failure throws and stops the copy at that table.
    for (const QString &table : tables) {
        const std::vector<Colonne> colonnes = colonnesCommunes(table);
        if (colonnes.empty())
            echouer(table, QStringLiteral("aucune colonne commune"));
        // User triggers are off for both the delete and the copy, so neither fires them;
        // constraint triggers stay active. The triggers come back on before the sequences are
        // reset.
        SqlQuery::run(m_cible,
                      QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DISABLE TRIGGER USER"));
        // Rows the new schema seeded give way to the installation's own.
        SqlQuery::run(m_cible, QStringLiteral("DELETE FROM ") + table);
        const qint64 copiees = copierTable(table, colonnes, AProgression);
        SqlQuery::run(m_cible,
                      QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ENABLE TRIGGER USER"));
        recalerIdentites(table);
        bilan.push_back(controler(table, colonnes, copiees));
    }
    return bilan;
}

// Refreshes PostgreSQL's statistics after the bulk load; a failure is ignored because the data is
// already in place.
void CopieVersPostgresql::analyser()
{
    try {
        SqlQuery::run(m_cible, QStringLiteral("ANALYZE"));
    } catch (const DbError &) { }
}

// Streams one table and returns the number of rows read. It reads the common columns from SQLite
// through the raw handle in the same order as COPY's column list, so fields and columns line up.
qint64 CopieVersPostgresql::copierTable(const QString &ATable, const std::vector<Colonne> &AColonnes,
                                        const Progression &AProgression)
{
    QStringList noms;
    for (const Colonne &c : AColonnes)
        noms << c.nom;
    const qint64 total
        = SqlQuery::scalar(m_source, QStringLiteral("SELECT COUNT(*) FROM ") + ATable).toLongLong();
    if (AProgression)
        AProgression(QStringLiteral("Copie de ") + ATable + QStringLiteral(" : ") + QString::number(total)
                     + QStringLiteral(" ligne(s)"));

    sqlite3_stmt *brut = nullptr;
    const QByteArray select
        = (QStringLiteral("SELECT ") + noms.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + ATable)
              .toUtf8();
    sqlite3 *sqlite = SqliteCurseur::handle(m_source);
    // After a failed prepare the statement may be null, which finalize accepts; the message comes
    // from the SQLite connection.
    if (sqlite3_prepare_v2(sqlite, select.constData(), static_cast<int>(select.size()), &brut, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(brut);
        echouer(ATable, QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    // Owns the statement from here on, so every throw below still finalizes it.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> ligne(brut, &sqlite3_finalize);
    PGconn *pg = ConnexionBase::handlePostgresql(m_cible);
    const QByteArray copie = (QStringLiteral("COPY ") + ATable + QStringLiteral(" (")
                              + noms.join(QStringLiteral(", ")) + QStringLiteral(") FROM STDIN"))
                                 .toUtf8();
    {
        // The server must answer with COPY_IN before any data is sent; the block frees that result
        // at once.
        const ResultatPq debut(PQexec(pg, copie.constData()), &PQclear);
        if (PQresultStatus(debut.get()) != PGRES_COPY_IN)
            echouer(ATable, erreurPq(pg));
    }
    const int colonnes = static_cast<int>(AColonnes.size());
    QByteArray tampon;
    qint64 lues = 0;
    bool envoiOk = true;
    int pas = SQLITE_ROW;
    while ((pas = sqlite3_step(ligne.get())) == SQLITE_ROW) {
        for (int i = 0; i < colonnes; ++i) {
            if (i > 0)
                tampon.append('\t');
            ecrireValeur(ligne.get(), i, tampon);
        }
        tampon.append('\n');
        ++lues;
        // Data goes out in chunks of at least 1 << 20 bytes (1 MiB) rather than row by row; a
        // return other than 1 stops the reading.
        if (tampon.size() >= (1 << 20)) {
            envoiOk = PQputCopyData(pg, tampon.constData(), static_cast<int>(tampon.size())) == 1;
            tampon.clear();
            if (!envoiOk)
                break;
        }
        // A message goes out every 200000 rows: for 450000 rows the messages after the first are
        // 200000 / 450000 and 400000 / 450000.
        if (AProgression && lues % 200000 == 0)
            AProgression(QStringLiteral("Copie de ") + ATable + QStringLiteral(" : ") + QString::number(lues)
                         + QStringLiteral(" / ") + QString::number(total));
    }
    // A break after a failed send leaves pas at SQLITE_ROW, so only a read error from sqlite3_step
    // comes here. The COPY is ended with an error so the server discards it, and its results are
    // drained so the connection can take the next command.
    if (pas != SQLITE_DONE && pas != SQLITE_ROW) {
        PQputCopyEnd(pg, "lecture interrompue");
        while (PGresult *r = PQgetResult(pg))
            PQclear(r);
        echouer(ATable, QString::fromUtf8(sqlite3_errmsg(sqlite)));
    }
    if (envoiOk && !tampon.isEmpty())
        envoiOk = PQputCopyData(pg, tampon.constData(), static_cast<int>(tampon.size())) == 1;
    // A null message ends the COPY normally; any message makes the server fail it, so none of its
    // rows are inserted.
    PQputCopyEnd(pg, envoiOk ? nullptr : "envoi interrompu");
    QString erreur;
    // libpq hands back results until null, and all of them must be read; the first one that is not
    // COMMAND_OK gives the error.
    while (PGresult *r = PQgetResult(pg)) {
        const ResultatPq resultat(r, &PQclear);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && erreur.isEmpty())
            erreur = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    }
    if (!envoiOk && erreur.isEmpty())
        erreur = erreurPq(pg);
    if (!erreur.isEmpty())
        echouer(ATable, erreur);
    return lues;
}

// Finds the columns fed by a sequence, whether identity or serial, and sets each sequence so its
// next value is the largest copied id plus one: ids up to 42 give 43, and an empty table gives 1.
void CopieVersPostgresql::recalerIdentites(const QString &ATable)
{
    QStringList colonnes;
    {
        SqlQuery identites(m_cible,
                           QStringLiteral("SELECT column_name FROM information_schema.columns "
                                          "WHERE table_schema = current_schema() AND table_name = :t "
                                          "AND (is_identity = 'YES' OR column_default LIKE 'nextval(%')"));
        identites.bind(QStringLiteral(":t"), ATable.toLower()).exec();
        while (identites.next())
            colonnes << identites.text(0);
    }
    // The next id follows the largest copied one.
    for (const QString &colonne : colonnes)
        SqlQuery::run(m_cible,
                      QStringLiteral("SELECT setval(pg_get_serial_sequence('") + ATable.toLower()
                          + QStringLiteral("', '") + colonne + QStringLiteral("'), COALESCE(MAX(") + colonne
                          + QStringLiteral("), 0) + 1, false) FROM ") + ATable);
}

// Checks one table with one query per side: COUNT(*) is in column 0, followed by one SUM per
// numeric column in the order of controlees.
CopieVersPostgresql::Table
CopieVersPostgresql::controler(const QString &ATable, const std::vector<Colonne> &AColonnes, qint64 ACopiees)
{
    Table t;
    t.nom = ATable;
    QStringList sommesSource{ QStringLiteral("COUNT(*)") };
    QStringList sommesCible{ QStringLiteral("COUNT(*)") };
    std::vector<const Colonne *> controlees;
    for (const Colonne &c : AColonnes) {
        if (!c.numerique)
            continue;
        controlees.push_back(&c);
        t.colonnesControlees << c.nom;
        sommesSource << QStringLiteral("SUM(") + c.nom + QLatin1Char(')');
        // An integer sum is cast to text on PostgreSQL so that memesTotaux compares it exactly
        // with SQLite's integer sum.
        sommesCible << QStringLiteral("SUM(") + c.nom
                + (c.entiere ? QStringLiteral(")::text") : QStringLiteral(")"));
    }
    QSqlQuery source(m_source);
    QSqlQuery cible(m_cible);
    if (!source.exec(QStringLiteral("SELECT ") + sommesSource.join(QStringLiteral(", "))
                     + QStringLiteral(" FROM ") + ATable)
        || !source.next())
        echouer(ATable, QStringLiteral("controle impossible dans SQLite"));
    if (!cible.exec(QStringLiteral("SELECT ") + sommesCible.join(QStringLiteral(", "))
                    + QStringLiteral(" FROM ") + ATable)
        || !cible.next())
        echouer(ATable, QStringLiteral("controle impossible dans PostgreSQL"));
    t.lignes = cible.value(0).toLongLong();
    // The source count, the target count and the number of rows sent must all be equal.
    if (source.value(0).toLongLong() != t.lignes || ACopiees != t.lignes)
        echouer(ATable,
                QStringLiteral("%1 ligne(s) dans SQLite, %2 dans PostgreSQL")
                    .arg(source.value(0).toLongLong())
                    .arg(t.lignes));
    for (std::size_t i = 0; i < controlees.size(); ++i) {
        // The index is n because column 0 holds the count.
        const int n = static_cast<int>(i) + 1;
        if (!memesTotaux(source.value(n), cible.value(n), controlees[i]->entiere))
            echouer(ATable,
                    QStringLiteral("total de la colonne ") + controlees[i]->nom + QStringLiteral(" : ")
                        + source.value(n).toString() + QStringLiteral(" dans SQLite, ")
                        + cible.value(n).toString() + QStringLiteral(" dans PostgreSQL"));
    }
    source.finish();
    cible.finish();
    return t;
}
