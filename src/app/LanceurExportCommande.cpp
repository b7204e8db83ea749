/*
 * Runs one unattended statement export and returns the lines written, 0 when nothing matched, or
 * -1 after logging the cause. LancerExportCommande checks the parameters, creates the folder and
 * resolves the account before taking the lock as "export", so those refusals never touch the lock.
 * It then resumes any delivery a killed export left pending and calls exporter. exporter streams
 * the selection one IBAN at a time into the chosen format's writer, and keeps the CAMT and CFONB
 * balance warnings for avertissements.
 */
#include "app/LanceurExportCommande.h"

#include "app/CommandeExport.h"
#include "app/GlobalLock.h"
#include "common/Clock.h"
#include "common/ErreurTexte.h"
#include "db/DataModule.h"
#include "db/SqlQuery.h"
#include "export/Camt053Export.h"
#include "export/CardRule.h"
#include "export/Cfonb120Export.h"
#include "export/CsvStatementExport.h"
#include "export/ExportError.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/LivraisonExport.h"
#include "export/OfxStatementExport.h"
#include "export/SourceLignes.h"

#include <QDir>

#include <exception>

LanceurExportCommande::LanceurExportCommande(DataModule &dm, QStringList params)
    : m_dm(dm), m_params(std::move(params))
{
}

void LanceurExportCommande::log(const QString &AMessage, const QString &AResultat)
{
    // Every message goes to the operation log under EXPORT_COMMANDE with the source "Form2".
    // AResultat is the status word, such as ECHEC or OK.
    m_dm.LogOperation(QStringLiteral("EXPORT_COMMANDE"), AMessage, AResultat, QStringLiteral("Form2"));
}

int LanceurExportCommande::LancerExportCommande()
{
    ParametresExportCommande p;
    QString erreur;
    if (!CommandeExport::LireParametresExportCommande(m_params, p, erreur)) {
        log(erreur, QStringLiteral("ECHEC"));
        return -1;
    }
    // Backslashes become slashes and a trailing slash is added, so "C:\Exports" becomes
    // "C:/Exports/". mkpath also succeeds when the folder already exists, so only a path that
    // cannot be created fails.
    QString repertoire = QDir::fromNativeSeparators(p.repertoire);
    if (!repertoire.endsWith(QLatin1Char('/')))
        repertoire += QLatin1Char('/');
    if (!QDir().mkpath(repertoire)) {
        log(QStringLiteral("Repertoire inaccessible : ") + repertoire, QStringLiteral("ECHEC"));
        return -1;
    }
    QString iban;
    try {
        // With no account given, iban stays empty and no account filter is applied. The resolution
        // queries can throw, so they sit in their own try.
        if (!p.iban.isEmpty() && !resoudreIban(p.iban, iban))
            return -1;
    } catch (const std::exception &e) {
        log(QStringLiteral("Erreur export silencieux : ") + ErreurTexte(e), QStringLiteral("ECHEC"));
        return -1;
    }

    GlobalLock lock(m_dm);
    switch (lock.tenter(QStringLiteral("export"))) {
    case GlobalLock::Resultat::CreationImpossible:
        log(QStringLiteral("Impossible de creer le verrou global : ") + lock.erreur(), QStringLiteral("ECHEC"));
        return -1;
    case GlobalLock::Resultat::Occupe:
        log(QStringLiteral("Export refuse : une synchronisation ou un export est deja en cours"), QStringLiteral("ECHEC"));
        return -1;
    case GlobalLock::Resultat::AttenteImpossible:
        log(QStringLiteral("Erreur pendant l'attente du verrou global : ") + lock.erreur(), QStringLiteral("ECHEC"));
        return -1;
    case GlobalLock::Resultat::Acquis:
    case GlobalLock::Resultat::AcquisApresAbandon:
        break;
    }
    // An export killed earlier is finished before this one chooses its lines.
    LivraisonExport::Reprendre(m_dm);
    // The lock is released by its destructor on every path.
    try {
        return exporter(iban, p.dateDebutFR, p.dateFinFR, p.format, repertoire, p.typeExport);
    } catch (const std::exception &e) {
        log(QStringLiteral("Erreur export silencieux : ") + ErreurTexte(e), QStringLiteral("ECHEC"));
        return -1;
    }
}

// First tries an exact match against each stored IBAN normalised the same way (trimmed, spaces and
// hyphens removed, upper-cased), so "FR76 3000-1" in the table matches "FR7630001". Only if that
// fails is the argument treated as a fragment of a non-card account.
bool LanceurExportCommande::resoudreIban(const QString &AIbanNormalise, QString &AIban)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    SqlQuery exact(db, QStringLiteral("SELECT DISTINCT iban FROM T_COMPTES WHERE "
                                      "UPPER(REPLACE(REPLACE(TRIM(iban), ' ', ''), '-', '')) = :iban"));
    exact.bind(QStringLiteral(":iban"), AIbanNormalise).exec();
    if (exact.next()) {
        AIban = exact.text(0).trimmed();
        return true;
    }
    SqlQuery fragment(db, QStringLiteral("SELECT DISTINCT iban FROM T_COMPTES WHERE "
                                         "UPPER(REPLACE(REPLACE(TRIM(iban), ' ', ''), '-', '')) LIKE :fragment AND ")
                              + CardRule::sqlIsNotCard(QStringLiteral("type_compte"), QStringLiteral("nom_banque"))
                              + QStringLiteral(" ORDER BY iban"));
    // The fragment may appear anywhere in the IBAN: "12345" matches every non-card IBAN that
    // contains it. DISTINCT counts an IBAN stored on several rows only once.
    fragment.bind(QStringLiteral(":fragment"), QString(QStringLiteral("%") + AIbanNormalise + QStringLiteral("%"))).exec();
    QStringList trouves;
    while (fragment.next())
        trouves << fragment.text(0).trimmed();
    if (trouves.isEmpty()) {
        log(QStringLiteral("IBAN ou numero de compte inconnu : ") + AIbanNormalise, QStringLiteral("ECHEC"));
        return false;
    }
    // Two or more matches fail instead of guessing. A single match is accepted and logged as INFO,
    // so the resolution shows in the log.
    if (trouves.size() > 1) {
        log(QStringLiteral("Numero de compte ambigu : ") + AIbanNormalise + QStringLiteral(" correspond a ")
                + QString::number(trouves.size()) + QStringLiteral(" IBAN"),
            QStringLiteral("ECHEC"));
        return false;
    }
    AIban = trouves.first();
    log(QStringLiteral("Numero de compte ") + AIbanNormalise + QStringLiteral(" resolu en IBAN ") + AIban,
        QStringLiteral("INFO"));
    return true;
}

int LanceurExportCommande::exporter(const QString &AIban, const QString &ADebut, const QString &AFin,
                                    const QString &AFormat, const QString &ARepertoire, const QString &ATypeExport)
{
    const QString toutes = QStringLiteral("TOUTES");
    // An empty IBAN is logged as TOUS and empty date bounds as TOUTES.
    log(QStringLiteral("Debut export silencieux. IBAN=") + (AIban.isEmpty() ? QStringLiteral("TOUS") : AIban)
            + QStringLiteral(" Dates=") + (ADebut.isEmpty() ? toutes : ADebut) + QStringLiteral("..")
            + (AFin.isEmpty() ? toutes : AFin) + QStringLiteral(" Format=") + AFormat + QStringLiteral(" Mode=")
            + ATypeExport + QStringLiteral(" Repertoire=") + ARepertoire,
        QStringLiteral("DEBUT"));

    // The lines are read and written one IBAN at a time: an office's million lines never
    // sit in memory together. The files are delivered together at the end.
    ExportSelection selection(m_dm, ExportSelection::Usage::Fichiers);
    const QDate jour = m_dm.clock().now().date();
    int selectionnees = 0;
    int aVenir = 0;
    // The writer calls this source with its own batch sink. Each IBAN's lines are counted for
    // future dates and then passed straight on. The boolean is true only for REEXPORT mode.
    // selectionnees is set only when ParcourirParIban returns, so it stays 0 if the writer never
    // calls the source.
    const SourceLignes source = [&](const LotLignes &ALot) {
        selectionnees = selection.ParcourirParIban(AIban, ADebut, AFin, ATypeExport == QLatin1String("REEXPORT"),
                                                   QStringLiteral("NOCARD"),
                                                   [&](const std::vector<ExportLine> &ALignes) {
                                                       aVenir += ExportSelection::NombreAVenir(ALignes, jour);
                                                       ALot(ALignes);
                                                   });
    };
    int n = 0;
    int fichiers = 0;
    QStringList sansSolde;
    QString erreur;
    // OFX has its own writer, and CAMT and CFONB share ExporterReleves with a format descriptor.
    // Any other format value goes to the CSV writer, which gives no file count and no balance
    // notes.
    if (AFormat == QLatin1String("OFX")) {
        n = ExportUtils::ExporterRelevesOFX(m_dm.UnConnection_dossier(), source, ARepertoire, ATypeExport,
                                            m_dm.user_courant_login(), fichiers, erreur, m_dm.clock(), &sansSolde);
    } else if (AFormat == QLatin1String("CAMT") || AFormat == QLatin1String("CFONB")) {
        const ExportUtils::FormatReleve format
            = AFormat == QLatin1String("CAMT") ? Camt053Export::Format() : Cfonb120Export::Format();
        n = ExportUtils::ExporterReleves(m_dm.UnConnection_dossier(), source, ARepertoire, ATypeExport,
                                         m_dm.user_courant_login(), format, fichiers, erreur, m_dm.clock(),
                                         &sansSolde);
    } else {
        n = CsvStatementExport(m_dm).ExporterCSV(source, QString(), ARepertoire, ATypeExport, true);
    }
    // Nothing selected with no failure counts as a success with 0. A negative n skips this so the
    // failure is raised below.
    if (selectionnees == 0 && n >= 0) {
        log(QStringLiteral("Aucune ecriture a exporter avec les criteres demandes"), QStringLiteral("INFO"));
        return 0;
    }
    // Statements carrying balances hold back what the bank has not booked yet.
    if (AFormat != QLatin1String("CSV") && aVenir > 0)
        log(ExportSelection::TexteAVenir(aVenir), QStringLiteral("INFO"));
    // OFX balance notes are logged as INFO only. For CAMT and CFONB they become ALERTE entries and
    // are kept for avertissements.
    if (AFormat == QLatin1String("OFX")) {
        for (const QString &ligne : sansSolde)
            log(ligne, QStringLiteral("INFO"));
    } else if (AFormat != QLatin1String("CSV")) {
        // Written all the same, never silently: the log and standard error say so.
        for (const QString &ligne : sansSolde)
            log(ligne, QStringLiteral("ALERTE"));
        m_avertissements = sansSolde;
    }
    // The writer's message is thrown to LancerExportCommande, which logs it and returns -1. The
    // warnings above are logged first in either case.
    if (n < 0)
        throw ExportError(erreur);
    // For example, 120 lines in 3 CAMT files give "Export silencieux termine : 120 ecriture(s), 3
    // fichier(s)". CSV omits the file count.
    QString message = QStringLiteral("Export silencieux termine : ") + QString::number(n) + QStringLiteral(" ecriture(s)");
    if (AFormat != QLatin1String("CSV"))
        message += QStringLiteral(", ") + QString::number(fichiers) + QStringLiteral(" fichier(s)");
    log(message, QStringLiteral("OK"));
    return n;
}
