/*
 * Helpers shared by the synchronisation tests. They seed the in-memory Bridge account list and, on
 * request, the T_COMPTES table, build transaction rows filled in from a seeded account, and push
 * rows through the import. They also read scalars, log messages and stored ids from the folder's
 * connection. tx only fills item, IBAN and bank fields when addCompte has already seeded that
 * account id. importer advances the manual clock before each import, so successive imports run at
 * distinct times.
 */
#include "SyncFixture.h"

#include "bridge/BridgeState.h"
#include "db/SqlQuery.h"
#include "sync/ImportEcritures.h"

// Order matters: the temporary home is set up first, then the manual clock replaces the real one,
// then the session's persistence mode is switched to INCREMENTAL.
void SyncFixture::SetUp()
{
    TempHomeTest::SetUp();
    clockOverride = &clock;
    dm().session().changerModePersistance(QStringLiteral("INCREMENTAL"));
}

void SyncFixture::addCompte(const QString &AId, const QString &AIban, const QString &AType, const QString &AItem,
                            bool AEnBase)
{
    CompteBridge c;
    c.ID = AId;
    c.ItemID = AItem;
    c.TypeCompte = AType;
    c.Nom = QStringLiteral("Compte ") + AId;
    // Card accounts get a bank name with a "/ CARTE" suffix, and the same value is written to
    // T_COMPTES.
    c.Banque = AType == QLatin1String("card") ? QStringLiteral("Banque Test / CARTE") : QStringLiteral("Banque Test");
    c.IBAN = AIban;
    c.Obsolete = QStringLiteral("NON");
    c.Status = QStringLiteral("successful");
    dm().bridge().FDMemTableaccount.push_back(c);
    // The account always goes into the memory table. The T_COMPTES row is skipped when not wanted,
    // when there is no IBAN, or when the IBAN already has a row, so a second account on one IBAN
    // keeps the first one's row.
    if (!AEnBase || AIban.isEmpty() || count(QStringLiteral("SELECT COUNT(*) FROM T_COMPTES WHERE iban = '") + AIban
                                             + QStringLiteral("'")) > 0)
        return;
    // societe_id is fixed at 1; the other values are bound rather than concatenated into the SQL.
    SqlQuery(dm().UnConnection_dossier(),
             QStringLiteral("INSERT INTO T_COMPTES (societe_id, iban, account_id_bridge, item_id_bridge, type_compte, "
                            "nom_banque) VALUES (1, :iban, :acc, :item, :type, :banque)"))
        .bind(QStringLiteral(":iban"), AIban)
        .bind(QStringLiteral(":acc"), AId)
        .bind(QStringLiteral(":item"), AItem)
        .bind(QStringLiteral(":type"), AType)
        .bind(QStringLiteral(":banque"), c.Banque)
        .exec();
}

TransactionBridge SyncFixture::tx(const QString &AId, const QString &AAccountId, const QDate &ADate, double AAmount,
                                  const QString &ADescription, const QString &AUpdatedAt)
{
    TransactionBridge t;
    t.id = AId;
    t.account_id = AAccountId;
    // Copies the account fields from the first seeded account with that id; an unknown id leaves
    // them empty.
    for (const CompteBridge &c : dm().bridge().FDMemTableaccount) {
        if (c.ID == AAccountId) {
            t.item_id = c.ItemID;
            t.iban = c.IBAN;
            t.bank_name = c.Banque;
            t.account_name = c.Nom;
            t.account_type = c.TypeCompte;
            break;
        }
    }
    t.date = ADate;
    // An invalid date leaves date_iso empty, and the booking, transaction and value dates below
    // copy it, so they stay empty as well.
    if (ADate.isValid())
        t.date_iso = ADate.toString(QStringLiteral("yyyy-MM-dd"));
    t.description = ADescription;
    t.provider_description = QStringLiteral("CB ") + ADescription;
    t.amount = AAmount;
    // Fixed two decimals, e.g. an amount of -7 gives "-7.00".
    t.amount_txt = QString::number(AAmount, 'f', 2);
    t.currency_code = QStringLiteral("EUR");
    t.operation_type = QStringLiteral("card");
    t.booking_date = t.date_iso;
    t.transaction_date = t.date_iso;
    t.value_date = t.date_iso;
    t.updated_at = AUpdatedAt;
    return t;
}

// Appends to FDMemTable1 without clearing it, so repeated calls accumulate rows.
void SyncFixture::retrieve(const std::vector<TransactionBridge> &ARows)
{
    for (const TransactionBridge &row : ARows)
        dm().bridge().FDMemTable1.push_back(row);
}

// The 60-second advance gives each import a later clock time than the previous one. Clearing
// FDMemTable1 means only ARows are imported.
void SyncFixture::importer(const std::vector<TransactionBridge> &ARows)
{
    clock.advanceSecs(60);
    dm().bridge().FDMemTable1.clear();
    retrieve(ARows);
    ImportEcritures(dm()).Traiter_FDMemTable1({}, {}, {});
}

QVariant SyncFixture::scalar(const QString &ASql)
{
    return SqlQuery::scalar(dm().UnConnection_dossier(), ASql);
}

void SyncFixture::exec(const QString &ASql)
{
    SqlQuery::run(dm().UnConnection_dossier(), ASql);
}

// Filters in C++ with a plain substring match, so the argument needs no SQL escaping and may be a
// whole message. The results keep log order.
QStringList SyncFixture::logs(const QString &AContains)
{
    SqlQuery query(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT message FROM T_LOG_OPERATIONS ORDER BY log_id"));
    query.exec();
    QStringList out;
    while (query.next()) {
        if (query.text(0).contains(AContains))
            out.append(query.text(0));
    }
    return out;
}

// Sorted by id_bridge as text, so ids of different lengths sort character by character.
QStringList SyncFixture::storedIds(const QString &AAccountId)
{
    SqlQuery query(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT id_bridge FROM T_ECRITURES WHERE account_id = :a ORDER BY id_bridge"));
    query.bind(QStringLiteral(":a"), AAccountId).exec();
    QStringList out;
    while (query.next())
        out.append(query.text(0));
    return out;
}
