/*
 * Runs one unattended command on a QCoreApplication. The data module is created and leftovers of
 * killed exports are handled; then the command object starts and, if it accepts, its
 * synchronisation or export runs from inside the event loop. Its result line goes to stdout and
 * its error to stderr. The process status is read back from ExitCode once the loop ends or the
 * start is refused.
 */
#include "app/ModeCommande.h"

#include "app/ExecutionCommande.h"
#include "app/ExitCode.h"
#include "app/LigneCommande.h"
#include "app/RepriseExports.h"
#include "common/BuildConfig.h"
#include "common/Configuration.h"
#include "db/DataModule.h"

#include <QCoreApplication>
#include <QTextStream>

namespace ModeCommande {

bool optionInformation(const QStringList &params, int &status)
{
    QTextStream out(stdout);
    // Information words only print; both give status 0, and a false return lets the caller go on
    // to a mode or the desktop.
    switch (LigneCommande::MotInformationDemande(params)) {
    case LigneCommande::MotInformation::Version:
        out << QStringLiteral("Tresoline ") << QString::fromLatin1(BuildConfig::Version) << Qt::endl;
        status = 0;
        return true;
    case LigneCommande::MotInformation::Aide:
        out << usage();
        status = 0;
        return true;
    case LigneCommande::MotInformation::Aucun:
        break;
    }
    return false;
}

QString usage()
{
    return QStringLiteral(
        "Tresoline - connecteur bancaire Bridge\n"
        "\n"
        "Utilisation :\n"
        "  tresoline                      interface graphique\n"
        "  tresoline synchro CODE8        une synchronisation de tous les comptes\n"
        "  tresoline export CODE8 IBAN date_debut date_fin CSV|OFX|CAMT|CFONB repertoire OUI|NON\n"
        "                                 un export de releves (IBAN : TOUS ou * pour tous les comptes ;\n"
        "                                 dates aaaa-mm-jj, jj/mm/aaaa ou - ; OUI = reexporter)\n"
        "  tresoline --version            la version du programme\n"
        "  tresoline --help               ce texte\n"
        "\n"
        "Les mots synchro et export s'ecrivent aussi /synchro, -synchro ou --synchro.\n"
        "\n"
        "Codes de sortie :\n"
        "  synchro : 0 termine (ou deja en cours ailleurs), 1 refuse ou en echec\n"
        "  export  : n ecritures exportees (au plus 254, le nombre exact est affiche),\n"
        "            0 rien a exporter, 255 refuse ou en echec\n");
}

int run(const QStringList &params)
{
    DataModule dm(Configuration::fromEnvironment());
    const QString error = dm.DataModuleCreate();
    if (!error.isEmpty())
        QTextStream(stderr) << error << Qt::endl; // start-up goes on; the code check will refuse
    RepriseExports::auDemarrage(dm);

    ExecutionCommande runner(dm, params);
    // When Demarrer refuses, the event loop never runs and only its error is printed; the returned
    // status still comes from ExitCode.
    if (runner.Demarrer()) {
        // The command starts once the event loop runs, as the posted window message did.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&runner] {
            const QString fin = runner.modeExport() ? runner.WMExportCommande() : runner.WMSynchroCommande();
            QTextStream(stdout) << fin << Qt::endl;
            if (!runner.erreur().isEmpty())
                QTextStream(stderr) << runner.erreur() << Qt::endl;
            // Quitting ends exec, so run returns as soon as the one command is done.
            QCoreApplication::quit();
        }, Qt::QueuedConnection);
        QCoreApplication::exec();
    } else {
        QTextStream(stderr) << runner.erreur() << Qt::endl;
    }
    return ExitCode::toProcessStatus(ExitCode::get());
}

} // namespace ModeCommande
