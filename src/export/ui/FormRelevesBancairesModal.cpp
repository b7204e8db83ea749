/*
 * Configures the shared FenetreEcritures as the bank statements window over non-card accounts,
 * with OFX as its second export and CAMT.053 and CFONB 120 as further buttons. Each button builds
 * a FormatFenetre and passes it to ExporterReleves. ExporterReleves checks rights, directory, mode
 * and re-export, then takes the global lock and writes through ExportFenetre. It releases the lock
 * before logging and reporting the outcome to the user, then reloads the window. The formats
 * differ only in their writer, the balance confirmation and the log level of their no-balance
 * lines.
 */
#include "export/ui/FormRelevesBancairesModal.h"

#include "app/GlobalLock.h"
#include "common/Clock.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "export/Camt053Export.h"
#include "export/CardRule.h"
#include "export/Cfonb120Export.h"
#include "export/ExportError.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/OfxStatementExport.h"
#include "export/ui/ExportFenetre.h"
#include "export/ui/FenetreEcritures.h"

#include <functional>

namespace {

// What differs from one statement format to another in the window: the name, how the
// files are written, whether balances the bank did not confirm need the user's word
// first, and the level of the lines that say a statement carries no bank balance.
struct FormatFenetre
{
    QString nom;
    // The writer returns the number of lines written: negative on failure, zero when there was
    // nothing to write. Through its references it fills the file count, the error text and the
    // lines about statements without a bank balance.
    std::function<int(DataModule &, const SourceLignes &, SuiviExport &, const QString &, const QString &,
                      int &, QString &, QStringList &)>
        ecrire;
    // When true, ExportFenetre is given a callback that asks the user before unconfirmed balances
    // are written; niveauSansSolde is the log level of each no-balance line.
    bool confirmerSoldes = false;
    QString niveauSansSolde;
};

// A statement whose balances the bank did not confirm is written only when the user says
// so; asked once the statements are written, before anything is delivered.
bool ConfirmerSoldes(FenetreEcritures &f, const QString &AFormat, const QStringList &AInconnus)
{
    DataModule &dm = f.dm();
    const bool oui = dm.dialogs().askYesNo(
        f.genre().titre,
        QStringLiteral("Les soldes de ces releves ne sont pas confirmes par la banque :\r\n\r\n")
            + AInconnus.join(QStringLiteral("\r\n"))
            + QStringLiteral("\r\n\r\nEcrire les releves quand meme ?"));
    // The answer is logged either way: ALERTE when the user accepts, ANNULE when they refuse.
    dm.LogOperation(f.genre().operationLog,
                    QStringLiteral("Export ") + AFormat + QStringLiteral(" avec soldes non confirmes : ")
                        + (oui ? QStringLiteral("confirme") : QStringLiteral("annule")),
                    oui ? QStringLiteral("ALERTE") : QStringLiteral("ANNULE"), f.genre().source);
    return oui;
}

void ExporterReleves(FenetreEcritures &f, const FormatFenetre &AFormat)
{
    DataModule &dm = f.dm();
    const GenreFenetreEcritures &genre = f.genre();
    // Every check below runs before the lock is taken, so a refusal or a cancelled choice never
    // holds it.
    if (!f.ExportAutorise(QStringLiteral("Tentative export ") + AFormat.nom
                          + QStringLiteral(" releves refusee pour ")))
        return;
    QString repertoire;
    QString mode;
    if (!f.VerifierRepertoire(repertoire) || !f.ModeExport(mode) || !f.ConfirmerReexport(AFormat.nom))
        return;
    GlobalLock verrou(dm);
    // The lock is held only while the export runs. It is released right after executer, before any
    // message box or reload.
    if (!f.PrendreVerrouExport(verrou, genre.operationLog))
        return;
    ExportFenetre exportFenetre(f, mode, AFormat.nom, genre.operationLog);
    if (AFormat.confirmerSoldes)
        exportFenetre.confirmerSansSolde(
            [&](const QStringList &AInconnus) { return ConfirmerSoldes(f, AFormat.nom, AInconnus); });
    int nbFichiers = 0;
    QString erreur;
    QStringList sansSolde;
    int n = 0;
    const ExportFenetre::Fin fin
        = exportFenetre.executer([&](const SourceLignes &ASource, SuiviExport &ASuivi) {
              n = AFormat.ecrire(dm, ASource, ASuivi, repertoire, mode, nbFichiers, erreur, sansSolde);
          });
    verrou.liberer();
    // An empty selection and a cancelled export both end with a reload; only the empty case
    // informs the user first.
    if (fin == ExportFenetre::Fin::Vide) {
        dm.dialogs().inform(genre.titre, QStringLiteral("Aucune ecriture a exporter avec cette option."));
        f.Charger();
        return;
    }
    if (fin == ExportFenetre::Fin::Annule) {
        f.Charger();
        return;
    }
    // The count of lines not yet due is appended to both the nothing-written and the success
    // messages, and logged as INFO.
    const int aVenir = exportFenetre.aVenir();
    const QString texteAVenir
        = aVenir > 0 ? QStringLiteral("\r\n") + ExportSelection::TexteAVenir(aVenir) : QString();
    if (aVenir > 0)
        dm.LogOperation(genre.operationLog, ExportSelection::TexteAVenir(aVenir), QStringLiteral("INFO"),
                        genre.source);
    // The no-balance lines are logged before the failure check, so they are recorded even when the
    // export throws.
    for (const QString &ligne : sansSolde)
        dm.LogOperation(genre.operationLog, ligne, AFormat.niveauSansSolde, genre.source);
    // A failure delivers no file of the export and stamps no line; the window's error
    // box tells the user why.
    if (n < 0)
        throw ExportError(erreur);
    // Nothing was written: the user is informed, with the note on future lines, and the window is
    // left as it is, without a reload.
    if (n == 0) {
        dm.dialogs().inform(genre.titre, QStringLiteral("Aucune ecriture a exporter.") + texteAVenir);
        return;
    }
    // The two-argument arg fills %4 with the mode and %5 with the directory, giving for example
    // "Export OFX termine : 42 ecriture(s), 3 fichier(s), mode ..., repertoire ...".
    dm.LogOperation(
        genre.operationLog,
        QStringLiteral("Export %1 termine : %2 ecriture(s), %3 fichier(s), mode %4, repertoire %5")
            .arg(AFormat.nom)
            .arg(n)
            .arg(nbFichiers)
            .arg(mode, repertoire),
        QStringLiteral("OK"), genre.source);
    dm.dialogs().inform(genre.titre,
                        QStringLiteral("%1 ecriture(s) exportee(s) dans %2 fichier(s) %3.")
                                .arg(n)
                                .arg(nbFichiers)
                                .arg(AFormat.nom)
                            + QStringLiteral("\r\n") + repertoire + texteAVenir);
    f.Charger();
}

FormatFenetre formatOfx()
{
    const auto ecrire
        = [](DataModule &dm, const SourceLignes &ASource, SuiviExport &ASuivi, const QString &ARepertoire,
             const QString &AMode, int &ANbFichiers, QString &AErreur, QStringList &ASansSolde) {
              // OFX has its own writer and takes no FormatReleve. It gets the folder connection,
              // the current login and the clock, as CAMT and CFONB do.
              return ExportUtils::ExporterRelevesOFX(dm.UnConnection_dossier(), ASource, ARepertoire, AMode,
                                                     dm.user_courant_login(), ANbFichiers, AErreur,
                                                     dm.clock(), &ASansSolde, &ASuivi);
          };
    // OFX asks no confirmation, and its no-balance lines are logged at INFO.
    return { QStringLiteral("OFX"), ecrire, false, QStringLiteral("INFO") };
}

// CAMT.053 and CFONB 120: balances the bank did not confirm are written only on the user's word.
FormatFenetre formatNormalise(const ExportUtils::FormatReleve &AFormat)
{
    // AFormat is captured by value, because the lambda is stored in the FormatFenetre and outlives
    // this function's parameter.
    const auto ecrire = [AFormat](DataModule &dm, const SourceLignes &ASource, SuiviExport &ASuivi,
                                  const QString &ARepertoire, const QString &AMode, int &ANbFichiers,
                                  QString &AErreur, QStringList &ASansSolde) {
        return ExportUtils::ExporterReleves(dm.UnConnection_dossier(), ASource, ARepertoire, AMode,
                                            dm.user_courant_login(), AFormat, ANbFichiers, AErreur,
                                            dm.clock(), &ASansSolde, &ASuivi);
    };
    return { AFormat.nom, ecrire, true, QStringLiteral("ALERTE") };
}

} // namespace

QString TFormRelevesBancairesModal::ChargerComptesHorsCartes()
{
    // Non-card accounts only, sorted by bank then IBAN; these four columns are the ones that
    // requeteChoix is documented to return.
    return QStringLiteral("SELECT iban, type_compte, nom_banque, client_raison_sociale FROM T_COMPTES WHERE ")
        + CardRule::sqlIsNotCard(QStringLiteral("type_compte"), QStringLiteral("nom_banque"))
        + QStringLiteral(" ORDER BY nom_banque, iban");
}

GenreFenetreEcritures TFormRelevesBancairesModal::Genre()
{
    GenreFenetreEcritures g;
    g.nomClasse = QStringLiteral("TFormRelevesBancairesModal");
    g.titre = QStringLiteral("Relevés bancaires");
    g.nomPages = QStringLiteral("pcReleves");
    g.nomChoix = QStringLiteral("cbCompte");
    g.libelleChoix = QStringLiteral("Selection  IBAN :");
    g.premierChoix = QStringLiteral("-- Tous les comptes (hors cartes) --");
    g.requeteChoix = ChargerComptesHorsCartes();
    g.typeDansChoix = true;
    g.filtre = QStringLiteral("NOCARD");
    g.mot = QStringLiteral("releves");
    g.operationLog = QStringLiteral("EXPORT_RELEVES");
    g.source = QStringLiteral("Releves");
    g.selectionLignes = false;
    g.historiqueSelonIban = false;
    g.texteExport = QStringLiteral("Export OFX");
    g.nomExport = QStringLiteral("BtnExportOFX");
    g.exportSecondaire = &BtnExportOFXClick;
    // CAMT and CFONB are built fresh on each click and share ExporterReleves with OFX, so they
    // follow the same checks, lock and reports.
    g.exportsSupplementaires = {
        { QStringLiteral("Export CAMT"), QStringLiteral("BtnExportCAMT"),
          [](FenetreEcritures &f) { ExporterReleves(f, formatNormalise(Camt053Export::Format())); } },
        { QStringLiteral("Export CFONB"), QStringLiteral("BtnExportCFONB"),
          [](FenetreEcritures &f) { ExporterReleves(f, formatNormalise(Cfonb120Export::Format())); } },
    };
    return g;
}

void TFormRelevesBancairesModal::BtnExportOFXClick(FenetreEcritures &AFenetre)
{
    ExporterReleves(AFenetre, formatOfx());
}

void TFormRelevesBancairesModal::Executer(QWidget *AOwner, DataModule &dm, const QString &AInitialIban,
                                          bool AHistoriqueComplet)
{
    FenetreEcritures::Executer(AOwner, dm, Genre(), AInitialIban, AHistoriqueComplet);
}
