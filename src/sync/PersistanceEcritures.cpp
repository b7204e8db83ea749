/*
 * Both entry points clear the per-run outputs in SyncState, fix the session's retrieval time, and
 * hand persisterRun a traversal that feeds groups of history rows to a visitor. persisterRun wraps
 * persisterSession: on success it adds the insert count to FTotalNouvellesEcritures; on any
 * exception it logs, forgets the session's rows, clears modifieesApresExport and rethrows.
 * persisterSession maps IBANs to compte ids, opens one transaction, prepares the statements once,
 * splits each group into per-account lots and calls persisterLot per lot. persisterLot writes the
 * import row, bulk-inserts the rows, applies bank modifications to rows not inserted, then updates
 * or cancels the import.
 */
#include "sync/PersistanceEcritures.h"

#include "bridge/TableTransactions.h"
#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/InsertionEnMasse.h"
#include "db/ReglagesPersistance.h"
#include "db/SqlQuery.h"
#include "sync/EcritureUtf8.h"
#include "sync/LotsTransactions.h"
#include "sync/ModificationsBanque.h"
#include "sync/SessionRecuperation.h"
#include "sync/SyncState.h"

#include <QHash>

#include <exception>
#include <iterator>
#include <vector>

namespace {

const QString kInfo = QStringLiteral("INFO");

// The same text format serves the run's stamp and any row's own retrieval time, so both are stored
// alike in column 24.
QByteArray texteDateRecup(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

// A lot whose rows all lack a valid date gets NULL coverage bounds rather than an empty text.
QVariant sqlDateOuNull(const QDate &date)
{
    return date.isValid() ? QVariant(FrenchFormat::sqlDate(date)) : QVariant();
}

// Groups rows from debut onward by account id, in order of first appearance, skipping empty ids;
// e.g. ids A,A,B,A give lots A:[0,1,3] and B:[2], with hash lookups at rows 0, 2 and 3 only. The
// lots hold pointers into historique, which must stay unchanged while they are used.
std::vector<PersistanceEcritures::LotCompte> lotsParCompte(const std::vector<EcritureHistorique> &historique,
                                                           std::size_t debut)
{
    std::vector<PersistanceEcritures::LotCompte> lots;
    QHash<QString, std::size_t> index;
    std::size_t courant = 0; // consecutive rows nearly always share their account
    for (std::size_t i = debut; i < historique.size(); ++i) {
        const EcritureHistorique &h = historique[i];
        const QString &accountId = h->account_id;
        if (accountId.isEmpty())
            continue;
        // On the first row courant equals lots.size(), 0, so the lookup runs before lots[courant]
        // is ever read.
        if (courant == lots.size() || lots[courant].accountId != accountId) {
            auto it = index.constFind(accountId);
            if (it == index.constEnd()) {
                it = index.insert(accountId, lots.size());
                lots.push_back({ accountId, {} });
            }
            courant = *it;
        }
        lots[courant].lignes.push_back(&h);
    }
    return lots;
}

} // namespace

// Its 27 names match bind positions 1 to 27 in RemplirParamsEcriture; a column added here needs a
// matching bind there.
QString PersistanceEcritures::colonnesEcriture()
{
    return QStringLiteral(
        "compte_id, import_id, id_bridge, account_id, item_id, iban, bank_name, account_name, "
        "account_type, date_ecriture, date_iso, description, provider_description, amount, "
        "amount_txt, currency_code, operation_type, booking_date, transaction_date, value_date, "
        "updated_at, deleted, future, date_recup, date_import, heure_import, user_import");
}

void PersistanceEcritures::RemplirParamsEcriture(InsertionEnMasse &AQuery, const EcritureHistorique &ARow,
                                                 const EcritureUtf8 &ATextes, qint64 ACompteId,
                                                 qint64 AImportId, const TamponImport &ATampon)
{
    // Text columns come from the UTF-8 buffers filled for this row; numbers and flags are bound
    // directly, booleans as 0 or 1.
    const auto texte = [&](int index, EcritureUtf8::Champ champ) { ATextes.lier(AQuery, index, champ); };
    AQuery.bindInt64(1, ACompteId);
    AQuery.bindInt64(2, AImportId);
    texte(3, EcritureUtf8::Id);
    texte(4, EcritureUtf8::AccountId);
    texte(5, EcritureUtf8::ItemId);
    texte(6, EcritureUtf8::Iban);
    texte(7, EcritureUtf8::BankName);
    texte(8, EcritureUtf8::AccountName);
    texte(9, EcritureUtf8::AccountType);
    texte(10, EcritureUtf8::DateEcriture);
    texte(11, EcritureUtf8::DateIso);
    texte(12, EcritureUtf8::Description);
    texte(13, EcritureUtf8::ProviderDescription);
    AQuery.bindDouble(14, ARow->amount);
    texte(15, EcritureUtf8::AmountTxt);
    texte(16, EcritureUtf8::CurrencyCode);
    texte(17, EcritureUtf8::OperationType);
    texte(18, EcritureUtf8::BookingDate);
    texte(19, EcritureUtf8::TransactionDate);
    texte(20, EcritureUtf8::ValueDate);
    texte(21, EcritureUtf8::UpdatedAt);
    AQuery.bindInt64(22, ARow->deleted ? 1 : 0);
    AQuery.bindInt64(23, ARow->future ? 1 : 0);
    // A row fetched in this session carries the run's time, so the text formatted once in the
    // stamp is reused; a row from another session is formatted on its own, and a row without a
    // time stores NULL.
    if (ARow.date_recup.isValid() && ARow.date_recup == ATampon.dateRecup) {
        AQuery.bindUtf8Static(24,
                              std::string_view(ATampon.dateRecupTexte.constData(),
                                               static_cast<std::size_t>(ATampon.dateRecupTexte.size())));
    } else if (ARow.date_recup.isValid()) {
        const QByteArray recup = texteDateRecup(ARow.date_recup);
        AQuery.bindUtf8(24, recup.constData(), static_cast<int>(recup.size()));
    } else {
        AQuery.bindNull(24);
    }
    const auto octets = [](const QByteArray &b) {
        return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
    };
    // Import date, time and user are the same for every row of the run.
    AQuery.bindUtf8Static(25, octets(ATampon.date));
    AQuery.bindUtf8Static(26, octets(ATampon.heure));
    AQuery.bindUtf8Static(27, octets(ATampon.user));
}

void PersistanceEcritures::PersisterEcrituresEnBase()
{
    const std::vector<EcritureHistorique> &historique = m_dm.sync().FDMemTableHistoriqueBancaire;
    // Cleared first so that a run with nothing to store leaves no IBANs or modifications from an
    // earlier run.
    m_dm.sync().ibansAlimentes.clear();
    m_dm.sync().modifieesApresExport.clear();
    if (historique.empty()) {
        m_dm.LogOperation(kInfo, QStringLiteral("Persistance : aucune écriture à sauvegarder"));
        return;
    }
    // Fixed once here so every stamp and the forget-on-failure in persisterRun use the same time.
    if (!m_dm.sync().FDateRecupSessionCourante.isValid())
        m_dm.sync().FDateRecupSessionCourante = m_dm.now();
    // Only rows from this session's start onward are stored; earlier rows of the history were
    // handled by earlier runs.
    const std::size_t debut
        = SessionRecuperation::debutHistorique(m_dm.sync(), m_dm.sync().FDateRecupSessionCourante);
    // The lots are built here only to learn whether any row has an account id.
    persisterRun([&](const Visiteur &AVisiteur) { AVisiteur(historique, debut); },
                 lotsParCompte(historique, debut).empty());
}

void PersistanceEcritures::PersisterLots(LotsTransactions &ALots, const std::vector<LignesGardees> &AGardees)
{
    SyncState &state = m_dm.sync();
    state.ibansAlimentes.clear();
    state.modifieesApresExport.clear();
    // gardees counts the kept rows over all batches; the run stops early only when both the
    // history and that count are empty.
    std::size_t gardees = 0;
    bool aucunLot = true;
    for (std::size_t i = 0; i < AGardees.size(); ++i)
        gardees += AGardees[i].positions.size();
    if (state.FDMemTableHistoriqueBancaire.empty() && gardees == 0) {
        m_dm.LogOperation(kInfo, QStringLiteral("Persistance : aucune écriture à sauvegarder"));
        return;
    }
    if (!state.FDateRecupSessionCourante.isValid())
        state.FDateRecupSessionCourante = m_dm.now();
    const QDateTime t = state.FDateRecupSessionCourante;
    // Only rows with an account id are stored; the sorting dropped none of those.
    for (std::size_t i = 0; i < AGardees.size() && aucunLot; ++i) {
        if (AGardees[i].positions.empty())
            continue;
        const TableTransactions &lignes = ALots.lot(i);
        for (const std::uint32_t p : AGardees[i].positions) {
            if (!lignes[p].account_id.isEmpty()) {
                aucunLot = false;
                break;
            }
        }
    }
    // Each batch's rows are rebuilt with the session time and their key, visited from position 0,
    // and only then moved into the history, so the lot pointers the visitor took into lot are no
    // longer used when its elements are moved.
    persisterRun(
        [&](const Visiteur &AVisiteur) {
            for (std::size_t i = 0; i < AGardees.size(); ++i) {
                const LignesGardees &g = AGardees[i];
                if (g.positions.empty())
                    continue;
                const TableTransactions &lignes = ALots.lot(i);
                std::vector<EcritureHistorique> lot;
                lot.reserve(g.positions.size());
                for (std::size_t k = 0; k < g.positions.size(); ++k)
                    lot.push_back(
                        { lignes.partagee(g.positions[k]), t, g.cles.empty() ? QString() : g.cles[k] });
                AVisiteur(lot, 0);
                if (state.garderHistorique)
                    std::move(lot.begin(), lot.end(), std::back_inserter(state.FDMemTableHistoriqueBancaire));
            }
        },
        aucunLot);
}

// One run's rows into the database; on failure the run leaves the in-memory history.
void PersistanceEcritures::persisterRun(const Parcours &AParcours, bool AAucunLot)
{
    // Captured before the session so the forget step uses the exact time the rows carry.
    const QDateTime t = m_dm.sync().FDateRecupSessionCourante;
    try {
        const int nouvelles = persisterSession(AParcours, AAucunLot);
        // Counted only once the rows are committed: a rolled-back run stored nothing.
        m_dm.sync().FTotalNouvellesEcritures += nouvelles;
    } catch (const DbError &e) {
        m_dm.LogOperation(kInfo, QStringLiteral("ERREUR persistance : ") + e.message());
        // Removing the session's rows lets a retry find them again as new.
        SessionRecuperation::oublier(m_dm.sync(), t);
        m_dm.sync().modifieesApresExport.clear();
        // The original exception reaches the caller unchanged after the clean-up.
        throw;
    } catch (const std::exception &e) {
        m_dm.LogOperation(kInfo, QStringLiteral("ERREUR persistance : ") + QString::fromLocal8Bit(e.what()));
        SessionRecuperation::oublier(m_dm.sync(), t);
        m_dm.sync().modifieesApresExport.clear();
        throw;
    }
}

// The statements of one run, prepared once for all its accounts.
struct PersistanceEcritures::Instructions
{
    // The import statement writes both counters as 0 and the mode as a constant; its RETURNING
    // import_id is read back in persisterLot. majCompte only raises dernier_updated_at: the text
    // comparison against COALESCE(..., '') lets a first value replace NULL and a later one replace
    // only a smaller text.
    Instructions(DataModule &dm, const QSqlDatabase &db)
        : insertion(db, QStringLiteral("T_AUDIT_ECRITURES"), QStringLiteral("T_ECRITURES"),
                    colonnesEcriture(), 27, 3)
        , importRow(
              db,
              QStringLiteral(
                  "INSERT INTO T_HISTORIQUE_IMPORTS (compte_id, iban, account_id, date_import, heure_import, "
                  "user_import, "
                  "date_debut_couverture, date_fin_couverture, nb_ecritures_brutes, nb_ecritures_inserees, "
                  "nb_ecritures_doublons, total_debit, total_credit, mode_recup, updated_at_max_recu) VALUES "
                  "(:compte_id, "
                  ":iban, :account_id, :date_import, :heure_import, :user_import, :debut, :fin, :brutes, 0, "
                  "0, :debit, "
                  ":credit, 'COMPTABLE_PERIODE', :upd_max) RETURNING import_id"))
        , majImport(db,
                    QStringLiteral(
                        "UPDATE T_HISTORIQUE_IMPORTS SET nb_ecritures_inserees = :nb WHERE import_id = :id"))
        , majCompte(db,
                    QStringLiteral("UPDATE T_COMPTES SET dernier_updated_at = :upd WHERE iban = :iban "
                                   "  AND (:upd_cmp > COALESCE(dernier_updated_at, ''))"))
        , annulerImport(db, QStringLiteral("DELETE FROM T_HISTORIQUE_IMPORTS WHERE import_id = :id"))
        , modifications(dm, db)
    { }

    InsertionEnMasse insertion;
    SqlQuery importRow;
    SqlQuery majImport;
    SqlQuery majCompte;
    SqlQuery annulerImport;
    ModificationsBanque modifications;
    // One buffer reused row after row; it holds the texts of the last row filled.
    EcritureUtf8 textes;
};

// Returns the number of rows inserted into T_ECRITURES.
int PersistanceEcritures::persisterSession(const Parcours &AParcours, bool AAucunLot)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    const QDateTime t = m_dm.sync().FDateRecupSessionCourante;

    // Loaded before the no-lot check; with two accounts sharing an IBAN, QHash::insert keeps the
    // compte id read last.
    QHash<QString, qint64> compteParIban;
    {
        SqlQuery comptes(db, QStringLiteral("SELECT compte_id, iban FROM T_COMPTES"));
        comptes.exec();
        while (comptes.next())
            compteParIban.insert(comptes.text(1), comptes.value(0).toLongLong());
    }
    if (AAucunLot) {
        // The traversal still runs so PersisterLots moves its rows into the history even when
        // nothing is written.
        AParcours([](const std::vector<EcritureHistorique> &, std::size_t) {}); // the history still gets them
        m_dm.LogOperation(kInfo, QStringLiteral("Persistance : aucun account_id à persister"));
        return 0;
    }

    const TamponImport tampon{ FrenchFormat::sqlDate(t.date()).toUtf8(),
                               FrenchFormat::sqlTime(t.time()).toUtf8(), m_dm.user_courant_login().toUtf8(),
                               t, texteDateRecup(t) };
    int totalInserees = 0;
    const ReglagesPersistance reglages(db);
    // commit is reached only after every lot succeeded, so an exception from any lot leaves
    // nothing of the run in the database.
    DbTransaction transaction(db);
    {
        // The emptying happens inside the transaction, so a failed run undoes it together with the
        // rest.
        if (m_dm.mode_persistance() == QLatin1String("RAZ")) {
            SqlQuery::run(db, QStringLiteral("DELETE FROM T_ECRITURES"));
            m_dm.LogOperation(kInfo, QStringLiteral("Mode RAZ : T_ECRITURES vidée"));
        }
        Instructions instructions(m_dm, db);
        AParcours([&](const std::vector<EcritureHistorique> &AHistorique, std::size_t ADebut) {
            for (const LotCompte &lot : lotsParCompte(AHistorique, ADebut)) {
                // A lot is never empty, since lotsParCompte creates one only with a row; its first
                // row's IBAN chooses the compte for the whole lot.
                const QString &iban = (*lot.lignes.front())->iban;
                const auto compte = compteParIban.constFind(iban);
                if (compte == compteParIban.constEnd()) {
                    m_dm.LogOperation(kInfo,
                                      QStringLiteral("AVERT : iban ") + iban + QStringLiteral(" (account_id=")
                                          + lot.accountId + QStringLiteral(") absent de T_COMPTES"));
                    // Rows of an IBAN unknown to T_COMPTES are not written but stay in the
                    // history.
                    continue;
                }
                totalInserees += persisterLot(instructions, lot, *compte, tampon);
                m_dm.idle();
            }
        });
        // Read while the transaction is still open; persisterRun clears it again if the commit
        // does not happen.
        m_dm.sync().modifieesApresExport = instructions.modifications.apresExport();
    }
    transaction.commit();
    m_dm.LogOperation(kInfo, QStringLiteral("Persistance terminée (commit OK)"));
    return totalInserees;
}

int PersistanceEcritures::persisterLot(Instructions &AInstructions, const LotCompte &ALot, qint64 ACompteId,
                                       const TamponImport &ATampon)
{
    const QString &iban = (*ALot.lignes.front())->iban;
    double debit = 0.0;
    double credit = 0.0;
    QDate dateMin;
    QDate dateMax;
    QString updMax;
    for (const EcritureHistorique *h : ALot.lignes) {
        const TransactionBridge *r = h->ligne.get();
        (r->amount >= 0.0 ? credit : debit) += r->amount;
        if (r->date.isValid()) {
            if (!dateMin.isValid() || r->date < dateMin)
                dateMin = r->date;
            if (!dateMax.isValid() || r->date > dateMax)
                dateMax = r->date;
        }
        // updated_at is compared as text, starting from empty, so any non-empty value raises it.
        if (r->updated_at > updMax)
            updMax = r->updated_at;
    }

    AInstructions.importRow.bind(QStringLiteral(":compte_id"), ACompteId)
        .bind(QStringLiteral(":iban"), iban)
        .bind(QStringLiteral(":account_id"), ALot.accountId)
        .bind(QStringLiteral(":date_import"), QString::fromUtf8(ATampon.date))
        .bind(QStringLiteral(":heure_import"), QString::fromUtf8(ATampon.heure))
        .bind(QStringLiteral(":user_import"), QString::fromUtf8(ATampon.user))
        .bind(QStringLiteral(":debut"), sqlDateOuNull(dateMin))
        .bind(QStringLiteral(":fin"), sqlDateOuNull(dateMax))
        .bind(QStringLiteral(":brutes"), static_cast<int>(ALot.lignes.size()))
        .bind(QStringLiteral(":debit"), debit)
        .bind(QStringLiteral(":credit"), credit)
        .bind(QStringLiteral(":upd_max"), updMax)
        .exec();
    // importId stays 0 when the insert returned no row.
    const qint64 importId
        = AInstructions.importRow.next() ? AInstructions.importRow.value(0).toLongLong() : 0;
    // Releases the result so the same prepared statement can run again for the next lot.
    AInstructions.importRow.raw().finish();

    int inserees = 0;
    int modifiees = 0;
    QString updMaxInsere; // of the rows stored, inserted or brought up to date
    EcritureUtf8 &textes = AInstructions.textes;
    InsertionEnMasse &insertion = AInstructions.insertion;
    // An inserted row counts as new; a refused row counts as modified only when
    // ModificationsBanque applies it; rows neither inserted nor modified do not raise
    // updMaxInsere.
    const auto stockee = [&](const EcritureHistorique *r, bool AInseree) {
        if (AInseree)
            ++inserees;
        else if (AInstructions.modifications.Appliquer(*r, textes))
            ++modifiees;
        else
            return;
        if ((*r)->updated_at > updMaxInsere)
            updMaxInsere = (*r)->updated_at;
    };
    // A server takes the rows by batches; what became of each is known once sent.
    constexpr std::size_t kParEnvoi = 5000;
    // envoyer returns one flag per pending row, and those rows are the last ones added before
    // AFin; e.g. with 5000 pending and AFin 5000 they are rows 0 to 4999. A refused row's texts
    // are filled again because the buffer holds the last row added, and Appliquer reads it.
    const auto envoyer = [&](std::size_t AFin) {
        const std::vector<bool> prises = insertion.envoyer();
        const std::size_t debut = AFin - prises.size();
        for (std::size_t k = 0; k < prises.size(); ++k) {
            const EcritureHistorique *r = ALot.lignes[debut + k];
            if (!prises[k])
                textes.remplir(*r);
            stockee(r, prises[k]);
        }
    };
    for (std::size_t i = 0; i < ALot.lignes.size(); ++i) {
        const EcritureHistorique *r = ALot.lignes[i];
        textes.remplir(*r);
        RemplirParamsEcriture(insertion, *r, textes, ACompteId, importId, ATampon);
        // ajouter either settles the row at once or leaves it pending until the next send.
        const InsertionEnMasse::Resultat resultat = insertion.ajouter();
        if (resultat != InsertionEnMasse::Resultat::EnAttente)
            stockee(r, resultat == InsertionEnMasse::Resultat::Inseree);
        else if (insertion.enAttente() >= kParEnvoi)
            envoyer(i + 1);
    }
    // Flushes the rows still pending after the loop.
    envoyer(ALot.lignes.size());

    // Only raised when a row was inserted or brought up to date.
    if (!updMaxInsere.isEmpty()) {
        AInstructions.majCompte.bind(QStringLiteral(":upd"), updMaxInsere)
            .bind(QStringLiteral(":iban"), iban)
            .bind(QStringLiteral(":upd_cmp"), updMaxInsere)
            .exec();
    }
    if (modifiees > 0)
        m_dm.LogOperation(kInfo,
                          QStringLiteral("  Mis a jour account_id=") + ALot.accountId + QStringLiteral(" : ")
                              + QString::number(modifiees)
                              + QStringLiteral(" ecriture(s) modifiee(s) par la banque"));
    // With nothing inserted the import row is deleted, even when rows were modified; the lot's
    // IBAN then does not enter ibansAlimentes.
    if (inserees == 0) {
        AInstructions.annulerImport.bind(QStringLiteral(":id"), importId).exec();
        m_dm.LogOperation(kInfo,
                          QStringLiteral("  account_id=") + ALot.accountId
                              + QStringLiteral(" : 0 nouvelle écriture (doublon since, import annulé)"));
        return 0;
    }
    // ibansAlimentes is what ReconciliationAccountId::DetecterEtDesactiverAccountIdInferieurs
    // passes to PurgerCopiesDesactivees.
    m_dm.sync().ibansAlimentes.insert(iban);
    AInstructions.majImport.bind(QStringLiteral(":nb"), inserees)
        .bind(QStringLiteral(":id"), importId)
        .exec();
    m_dm.LogOperation(kInfo,
                      QStringLiteral("  Persisté account_id=") + ALot.accountId + QStringLiteral(" : ")
                          + QString::number(inserees) + QStringLiteral(" écriture(s) nouvelle(s) (import_id=")
                          + QString::number(importId) + QStringLiteral(")")
                          + QStringLiteral(" updated_at_max_ins=") + updMaxInsere);
    return inserees;
}
