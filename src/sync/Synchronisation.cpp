#include "sync/Synchronisation.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransactions.h"
#include "bridge/ConnexionsARetablir.h"
#include "db/DataModule.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"
#include "export/ControleSoldes.h"
#include "sync/ImportEcritures.h"
#include "sync/PeriodeCompte.h"
#include "sync/ReconciliationAccountId.h"
#include "sync/ReprisesRecuperation.h"
#include "sync/ReserveTransactions.h"
#include "sync/RetraitsEcritures.h"
#include "sync/StatutDerniereSync.h"
#include "sync/SyncState.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

QStringList ibansDesComptes(const std::vector<CompteBridge> &comptes)
{
    QStringList ibans;
    QSet<QString> vus;
    for (const CompteBridge &c : comptes) {
        if (!c.IBAN.isEmpty() && !vus.contains(c.IBAN)) {
            vus.insert(c.IBAN);
            ibans.append(c.IBAN);
        }
    }
    std::stable_sort(ibans.begin(), ibans.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return ibans;
}

// Connections whose accounts are not read until their holder or the bank acts: named
// in every run (the listing left their stored lines and their incremental point alone).
void nommerConnexionsARetablir(DataModule &dm, ResultatSynchro &resultat)
{
    for (const ConnexionsARetablir::Connexion &c : ConnexionsARetablir(dm).Lire()) {
        resultat.connexionsARetablir.append(c.ligne());
        dm.LogOperation(QStringLiteral("CONNEXION"), c.ligne(), QStringLiteral("ALERTE"),
                        QStringLiteral("Synchronisation"));
    }
}

} // namespace

void Synchronisation::log(const QString &AMessage)
{
    m_dm.LogOperation(QStringLiteral("INFO"), AMessage);
}

void Synchronisation::NotifierProgress(const QString &AEtape)
{
    m_dm.NotifierProgression(AEtape);
    m_dm.idle();
}

ResultatSynchro Synchronisation::synchroniser_tout(const QString &xtoken, int AMaxRows)
{
    ResultatSynchro resultat;
    log(QStringLiteral("=== Début synchroniser_tout ==="));
    m_dm.sync().FTotalNouvellesEcritures = 0;
    m_dm.bridge().limiteur.nouveauRun();
    NotifierProgress(QStringLiteral("Initialisation..."));
    const int maxRows = AMaxRows < 1 ? kMaxRowsDefaut : AMaxRows;
    resultat.plafond = maxRows;

    BridgeState &bridge = m_dm.bridge();
    bridge.FDMemTable1.clear();
    bridge.retraits.clear();
    m_reprises.clear();
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    const bool premiere
        = !SqlQuery::scalar(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM T_ECRITURES)")).toBool();
    if (premiere)
        log(QStringLiteral("Première synchro → obsolètes inclus automatiquement"));

    log(QStringLiteral("=== Rafraîchissement liste comptes Bridge ==="));
    NotifierProgress(QStringLiteral("Récupération de la liste des comptes Bridge..."));
    const RecuperationResultat liste = BridgeAccounts(m_dm).liste_compte(xtoken, premiere);
    if (liste.echec()) {
        resultat.listeComptesEnEchec = true;
        resultat.erreurListeComptes = liste.erreur;
    }
    nommerConnexionsARetablir(m_dm, resultat);
    log(QStringLiteral("=== Début synchronisation ==="));

    // Each IBAN's rows go to disk once its walk ends: the run holds one IBAN at a time.
    ReserveTransactions reserve(dossierReserve(db));
    m_nonEnregistrees.clear();
    const QStringList ibans = ibansDesComptes(bridge.FDMemTableaccount);
    for (qsizetype i = 0; i < ibans.size(); ++i) {
        NotifierProgress(QStringLiteral("Synchronisation IBAN ") + ibans[i] + QStringLiteral(" (")
                         + QString::number(i + 1) + QLatin1Char('/') + QString::number(ibans.size())
                         + QStringLiteral(")..."));
        const qsizetype echecsAvant = resultat.comptesEnEchec.size();
        recupererIban(xtoken, ibans[i], maxRows, resultat);
        mettreDeCote(reserve, ibans[i], resultat.comptesEnEchec.size() > echecsAvant);
    }

    std::size_t nonEnregistrees = 0;
    for (const std::size_t n : std::as_const(m_nonEnregistrees))
        nonEnregistrees += n;
    log(QStringLiteral("=== Post-traitement (chevauchement + persistance) ==="));
    log(QStringLiteral("Total FDMemTable1 cumulé : ") + QString::number(reserve.total() + nonEnregistrees));
    ecarterIbansNonLus(resultat);
    enregistrer(reserve, resultat);
    resultat.nouvellesEcritures = m_dm.sync().FTotalNouvellesEcritures;

    log(QString());
    log(QStringLiteral("=== Synchronisation terminée ==="));
    if (!resultat.complet())
        m_dm.LogOperation(QStringLiteral("INFO"), resultat.detail(),
                          resultat.succes() ? QStringLiteral("ALERTE") : QStringLiteral("ECHEC"));
    return resultat;
}

// What the run changes in the database, from the withdrawals' marks to the last-sync
// status, is one transaction: a run killed or failing part-way leaves nothing of it,
// never a mark or a point that would make the next run skip lines. On failure the
// process forgets the run as well, so that its next run stores these rows.
void Synchronisation::enregistrer(ReserveTransactions &reserve, ResultatSynchro &resultat)
{
    SyncState &state = m_dm.sync();
    const std::size_t historiqueAvant = state.FDMemTableHistoriqueBancaire.size();
    const std::size_t recupsAvant = state.FDMemTableHistoriqueRecup.size();
    const QDateTime derniereSyncAvant = state.FDateDerniereSync;
    try {
        stocker(reserve, resultat);
    } catch (...) {
        auto &historique = state.FDMemTableHistoriqueBancaire;
        historique.erase(historique.begin() + static_cast<std::ptrdiff_t>(historiqueAvant), historique.end());
        auto &recups = state.FDMemTableHistoriqueRecup;
        recups.erase(recups.begin() + static_cast<std::ptrdiff_t>(recupsAvant), recups.end());
        state.FTotalNouvellesEcritures = 0;
        state.FDateDerniereSync = derniereSyncAvant;
        throw;
    }
}

// The run's steps after the walks, in the one transaction.
void Synchronisation::stocker(ReserveTransactions &reserve, ResultatSynchro &resultat)
{
    DbTransaction transaction(m_dm.UnConnection_dossier());
    BridgeState &bridge = m_dm.bridge();
    resultat.retraitsExportes = RetraitsEcritures(m_dm).Appliquer(bridge.retraits);

    m_dm.session().changerModePersistance(QStringLiteral("INCREMENTAL"));
    NotifierProgress(QStringLiteral("Nettoyage des account_id redondants..."));
    ReconciliationAccountId reconciliation(m_dm);
    reconciliation.NettoyerAccountIdRedondants(reserve);
    log(QStringLiteral("Total FDMemTable1 après nettoyage : ") + QString::number(reserve.total()));

    const QHash<QString, QDate> historiqueAnterieur = debutsDepasses(reserve);
    NotifierProgress(QStringLiteral("Persistance des écritures en base..."));
    ImportEcritures(m_dm).Traiter(reserve, {}, {}, {});
    resultat.modifieesApresExport = m_dm.sync().modifieesApresExport;
    appliquerReprises(resultat);
    for (const DoublonFonctionnel &d : m_dm.sync().doublonsPossibles)
        resultat.doublonsPossibles.append(ImportEcritures::DecrireDoublon(d));

    NotifierProgress(QStringLiteral("Controle des account_id en doublon..."));
    reconciliation.DetecterEtDesactiverAccountIdInferieurs();
    controlerSoldes(resultat, historiqueAnterieur);

    NotifierProgress(QStringLiteral("Finalisation..."));
    persisterStatut();
    transaction.commit();
}

void Synchronisation::persisterStatut()
{
    StatutDerniereSync statut(m_dm);
    if (m_dm.sync().FTotalNouvellesEcritures > 0) {
        m_dm.sync().FDateDerniereSync = m_dm.now();
        statut.PersisterStatutDerniereSync(m_dm.sync().FTotalNouvellesEcritures,
                                           m_dm.sync().FDateDerniereSync);
    } else {
        int nb = 0;
        statut.ChargerStatutDerniereSync(nb, m_dm.sync().FDateDerniereSync);
        log(QStringLiteral("0 nouvelle ecriture : statut derniere synchro active conserve"));
    }
}

// The bank's balances of a failed listing are the previous ones: nothing to control.
void Synchronisation::controlerSoldes(ResultatSynchro &AResultat,
                                      const QHash<QString, QDate> &AHistoriqueAnterieur)
{
    if (AResultat.listeComptesEnEchec)
        return;
    QSet<QString> nonLus;
    for (const ResultatSynchro::CompteNonLu &c : AResultat.comptesEnEchec)
        nonLus.insert(c.iban);
    for (const ResultatSynchro::CompteNonLu &c : AResultat.comptesIncomplets)
        nonLus.insert(c.iban);
    AResultat.ecartsSoldes
        = ControleSoldes(m_dm).Controler(m_dm.bridge().FDMemTableaccount, nonLus, AHistoriqueAnterieur);
}

// Before the persistence: the IBANs this run brings lines dated before every stored one
// (a first connection's history arriving late), with their earliest stored date.
QHash<QString, QDate> Synchronisation::debutsDepasses(LotsTransactions &ALots)
{
    QHash<QString, QDate> plusAnciens;
    for (const PeriodeCompte &p : ALots.periodes()) {
        if (p.iban.isEmpty())
            continue;
        QDate &d = plusAnciens[p.iban];
        if (!d.isValid() || p.debut < d)
            d = p.debut;
    }
    QHash<QString, QDate> depasses;
    SqlQuery debut(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT MIN(date_ecriture) FROM T_ECRITURES WHERE iban = :iban"));
    for (auto it = plusAnciens.cbegin(); it != plusAnciens.cend(); ++it) {
        debut.bind(QStringLiteral(":iban"), it.key()).exec();
        const QDate stocke = debut.next() ? QDate::fromString(debut.text(0), Qt::ISODate) : QDate();
        debut.raw().finish();
        if (stocke.isValid() && it.value() < stocke)
            depasses.insert(it.key(), stocke);
    }
    return depasses;
}

void Synchronisation::recupererIban(const QString &xtoken, const QString &AIban, int AMaxRows,
                                    ResultatSynchro &AResultat)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    SqlQuery maxUpd(db, QStringLiteral("SELECT MAX(updated_at) AS upd FROM T_ECRITURES WHERE iban = :iban"));
    maxUpd.bind(QStringLiteral(":iban"), AIban).exec();
    const QString since = maxUpd.next() ? maxUpd.text(0) : QString();
    const QString sinceDemande = SinceDemande(since);

    log(QString());
    if (!since.isEmpty())
        log(QStringLiteral("--- IBAN ") + AIban + QStringLiteral(" : INCREMENTAL since=") + since
            + QStringLiteral(" ---"));
    else
        log(QStringLiteral("--- IBAN ") + AIban + QStringLiteral(" : BOOTSTRAP (jamais synchronisé) ---"));

    ReconciliationAccountId reconciliation(m_dm);
    SqlQuery dejaImporte(db,
                         QStringLiteral("SELECT EXISTS (SELECT 1 FROM T_ECRITURES WHERE account_id = :acc)"));
    // Copied: the retrieval may reload the account list when it finds it empty.
    const std::vector<CompteBridge> comptes = m_dm.bridge().FDMemTableaccount;
    for (const CompteBridge &compte : comptes) {
        if (compte.IBAN != AIban)
            continue;
        const QString &id = compte.ID;
        if (reconciliation.EstAccountIdDesactive(id)) {
            log(QStringLiteral("  FILTRE account_id=") + id
                + QStringLiteral(" (desactive - doublon de canal, cf. T_ACCOUNTS_DESACTIVES)"));
            continue;
        }
        if (id.isEmpty())
            continue;
        dejaImporte.bind(QStringLiteral(":acc"), id).exec();
        const bool connu = dejaImporte.next() && dejaImporte.value(0).toBool();
        dejaImporte.raw().finish();
        if (connu) {
            log(QStringLiteral("  Incrémental account_id=") + id + QStringLiteral(" since=") + since);
            recupererCompte(xtoken, AIban, id, &sinceDemande, AMaxRows, AResultat);
        } else if (since.isEmpty()) {
            log(QStringLiteral("  Bootstrap account_id=") + id);
            recupererCompte(xtoken, AIban, id, nullptr, AMaxRows, AResultat);
        } else if (reconciliation.ExisteAccountIdPlusRecentEnBase(id, AIban)) {
            log(QStringLiteral("  IGNORE account_id=") + id
                + QStringLiteral(
                    " (ancien account_id redondant : une connexion plus récente est déjà importée pour IBAN ")
                + AIban + QStringLiteral(")"));
            continue;
        } else {
            log(QStringLiteral("  Bootstrap account_id=") + id
                + QStringLiteral(" (nouvelle connexion plus récente sur IBAN existant)"));
            recupererCompte(xtoken, AIban, id, nullptr, AMaxRows, AResultat);
        }
        m_dm.idle();
    }
}

// One account's walk, then, when an earlier walk of it stopped at the row cap and this
// one did not, the walk that takes up where that one stopped. A walk cut at the cap
// leaves a continuation point for the next run instead of a permanent gap. The
// continuation reads the cut walk's filter again and keeps only what is not held yet:
// neither the order of the answer nor its date bounds are documented.
RecuperationResultat Synchronisation::recupererCompte(const QString &xtoken, const QString &AIban,
                                                      const QString &AAccountId, const QString *ASince,
                                                      int AMaxRows, ResultatSynchro &AResultat)
{
    using Statut = RecuperationResultat::Statut;
    BridgeTransactions transactions(m_dm);
    ReprisesRecuperation reprises(m_dm);
    const std::optional<ReprisesRecuperation::Reprise> enCours = reprises.Lire(AAccountId);
    const std::size_t debut = m_dm.bridge().FDMemTable1.size();
    const RecuperationResultat lu = ASince
        ? transactions.aggregation_paginated_with_since(xtoken, AAccountId, *ASince, AMaxRows)
        : transactions.aggregation_paginated_bootstrap(xtoken, AAccountId, AMaxRows);
    if (lu.echec()) {
        AResultat.comptesEnEchec.append({ AIban, AAccountId, lu.erreur });
        return lu;
    }
    if (lu.statut == Statut::PlafondAtteint) {
        AResultat.comptesIncomplets.append({ AIban, AAccountId, lu.erreur });
        // The rows read may carry the IBAN's incremental point past rows never read:
        // the continuation keeps the earlier point until a walk reads to the end.
        QString depuis = ASince ? *ASince : QString();
        if (enCours)
            depuis = ReprisesRecuperation::PlusAncien(depuis, enCours->since);
        m_reprises.push_back({ AAccountId, AIban, false, depuis });
        return lu;
    }
    if (!enCours)
        return lu;
    if (!ASince) {
        m_reprises.push_back({ AAccountId, AIban, true, {} }); // everything was read
        return lu;
    }

    log(QStringLiteral("  Reprise account_id=") + AAccountId + QStringLiteral(" since=") + enCours->since
        + QStringLiteral(" (lecture interrompue a la limite de lignes)"));
    const BridgeTransactions::LignesConnues connues = lignesConnues(AAccountId, debut);
    const RecuperationResultat suite
        = transactions.aggregation_paginated_reprise(xtoken, AAccountId, enCours->since, connues, AMaxRows);
    if (suite.echec()) {
        AResultat.comptesEnEchec.append({ AIban, AAccountId, suite.erreur });
    } else if (suite.statut == Statut::PlafondAtteint) {
        AResultat.comptesIncomplets.append({ AIban, AAccountId, suite.erreur });
        m_reprises.push_back({ AAccountId, AIban, false, enCours->since });
    } else {
        m_reprises.push_back({ AAccountId, AIban, true, {} });
    }
    return suite;
}

// The account's stored operations and those this run's walk of it appended from
// ADebut on, each with its latest updated_at.
BridgeTransactions::LignesConnues Synchronisation::lignesConnues(const QString &AAccountId,
                                                                 std::size_t ADebut)
{
    BridgeTransactions::LignesConnues connues;
    SqlQuery stockees(m_dm.UnConnection_dossier(),
                      QStringLiteral("SELECT id_bridge, COALESCE(updated_at, '') FROM T_ECRITURES "
                                     "WHERE account_id = :acc AND id_bridge IS NOT NULL"));
    stockees.bind(QStringLiteral(":acc"), AAccountId).exec();
    while (stockees.next())
        connues.insert(stockees.text(0), stockees.text(1));
    const TableTransactions &lignes = m_dm.bridge().FDMemTable1;
    for (std::size_t i = ADebut; i < lignes.size(); ++i) {
        const TransactionBridge &t = lignes[i];
        if (t.account_id != AAccountId)
            continue;
        QString &upd = connues[t.id];
        if (t.updated_at > upd)
            upd = t.updated_at;
    }
    return connues;
}

QString Synchronisation::SinceDemande(const QString &ASinceStocke)
{
    QDateTime t = QDateTime::fromString(ASinceStocke, Qt::ISODateWithMs);
    if (!t.isValid() || !ASinceStocke.endsWith(QLatin1Char('Z')))
        return ASinceStocke;
    t = t.toUTC().addSecs(-1);
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Continuation points change only for IBANs whose rows were stored this run.
void Synchronisation::appliquerReprises(const ResultatSynchro &AResultat)
{
    QSet<QString> nonLus;
    for (const ResultatSynchro::CompteNonLu &c : AResultat.comptesEnEchec)
        nonLus.insert(c.iban);
    ReprisesRecuperation reprises(m_dm);
    for (const ChangementReprise &c : m_reprises) {
        if (nonLus.contains(c.iban))
            continue;
        if (c.effacer) {
            reprises.Effacer(c.accountId);
            log(QStringLiteral("Reprise terminee account_id=") + c.accountId
                + QStringLiteral(" : compte lu en entier"));
        } else {
            reprises.Enregistrer(c.accountId, c.iban, { c.since, {} });
            log(QStringLiteral("Reprise enregistree account_id=") + c.accountId
                + QStringLiteral(" : suite a la prochaine synchronisation"));
        }
    }
    m_reprises.clear();
}

// An IBAN whose walk just ended: its rows go to the reserve, or, when one of its
// accounts failed, are dropped (counted for the log).
void Synchronisation::mettreDeCote(ReserveTransactions &AReserve, const QString &AIban, bool AEchec)
{
    TableTransactions &lignes = m_dm.bridge().FDMemTable1;
    if (AEchec) {
        m_nonEnregistrees[AIban] += lignes.size();
        lignes.clear();
        lignes.shrink_to_fit();
        return;
    }
    AReserve.Deposer(lignes);
}

// The reserve sits beside the database; an unnamed database (tests) uses the temporary folder.
QString Synchronisation::dossierReserve(const QSqlDatabase &ADb)
{
    const QFileInfo base(ADb.databaseName());
    if (ADb.databaseName().isEmpty() || ADb.databaseName().startsWith(QLatin1Char(':'))
        || !base.absoluteDir().exists())
        return QDir::tempPath();
    return base.absolutePath();
}

// An IBAN whose walk failed stores none of this run's rows: its incremental point
// stays where it was, so the next run asks again for the pages never read.
void Synchronisation::ecarterIbansNonLus(const ResultatSynchro &AResultat)
{
    if (AResultat.comptesEnEchec.isEmpty())
        return;
    QSet<QString> ibans;
    for (const ResultatSynchro::CompteNonLu &c : AResultat.comptesEnEchec)
        ibans.insert(c.iban);
    for (const ResultatSynchro::CompteNonLu &c : AResultat.comptesEnEchec) {
        if (!ibans.remove(c.iban))
            continue; // already handled with an earlier account of the same IBAN
        std::erase_if(m_dm.bridge().retraits, [&](const TransactionRetiree &t) { return t.iban == c.iban; });
        log(QStringLiteral("IBAN ") + c.iban + QStringLiteral(" : lecture Bridge en echec (account_id=")
            + c.accountId + QStringLiteral(" : ") + c.erreur + QStringLiteral("), ")
            + QString::number(m_nonEnregistrees.value(c.iban))
            + QStringLiteral(" ecriture(s) non enregistree(s), relues a la prochaine synchronisation"));
    }
}
