/*
 * Starts the desktop program. A splash is shown while the data module is created and given its
 * dialogs, its write-lock wait window and its idle hook. Startup then runs the export recovery,
 * registers the company identification window as a modal the dialogs can open, builds the main
 * window and runs the Qt event loop until the window asks to quit. Both exits, after a declined
 * FormCreate or after the loop ends, return the status kept by ExitCode.
 */
#include "app/ui/DesktopStart.h"

#include "app/ExitCode.h"
#include "app/RepriseExports.h"
#include "app/ui/FenetreAttenteEcriture.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SplashTresoline.h"
#include "common/Configuration.h"
#include "common/ui/QtFrenchTranslation.h"
#include "common/ui/QtUserDialogs.h"
#include "company/IdentificationSociete.h"
#include "company/ui/IdentificationSocieteWindow.h"
#include "db/DataModule.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace DesktopStart {

int run(const QStringList &params)
{
    Q_UNUSED(params); // the command words were read by main
    QtFrenchTranslation french;
    QtUserDialogs dialogs;

    // The splash is held in a unique_ptr so that reset() below closes it before either exit path.
    auto splash = std::make_unique<TSplashTresoline>();
    splash->show();
    splash->Etat(QStringLiteral("Initialisation de Tresoline..."), 10);
    splash->Etat(QStringLiteral("Ouverture de la base locale..."), 30);

    // Before the data module, so it outlives every statement the module runs.
    FenetreAttenteEcriture attenteEcriture;
    DataModule dm(Configuration::fromEnvironment());
    dm.setDialogs(&dialogs);
    dm.setAttenteEcriture(&attenteEcriture);
    // Each time the module calls its idle hook, pending events other than user input are handled:
    // windows repaint, but no click can re-enter a window.
    dm.setIdleHook([] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    // A creation error is shown but does not stop startup: the export recovery and the main window
    // still run.
    const QString erreur = dm.DataModuleCreate();
    if (!erreur.isEmpty())
        dialogs.error(QStringLiteral("Tresoline"), erreur);
    RepriseExports::auDemarrage(dm);

    dialogs.registerModal(IdentificationSociete::NomFenetre(),
                          [&dm](QWidget *owner) { return IdentificationSocieteWindow::Executer(dm, owner); });

    MainWindow window(dm);
    // A message box must never hide behind the progress window, which stays on top.
    dialogs.setBeforeShow([&window] { window.FermerFenetreSync(); });
    // Queued, so the quit request goes through the event loop instead of running inside the code
    // that emits it.
    QObject::connect(&window, &MainWindow::fermetureDemandee, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    const bool continuer = window.FormCreate();
    splash->Etat(QStringLiteral("Chargement de l'interface..."), 90);
    splash.reset();
    if (!continuer)
        return ExitCode::toProcessStatus(ExitCode::get());

    window.showMaximized();
    QApplication::exec();
    // The sync progress callback is cleared while both objects still exist; `window`, declared
    // after `dm`, is destroyed first.
    dm.setOnSyncProgress(nullptr);
    return ExitCode::toProcessStatus(ExitCode::get());
}

} // namespace DesktopStart
