#include "app/LigneCommande.h"
#include "app/ModeCommande.h"
#include "app/ui/DesktopStart.h"
#include "common/FileModes.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Before anything is created: bank data stays with the installation's group.
    FileModes::masquerAutresPourLeProcessus();
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params << QString::fromLocal8Bit(argv[i]);

    int status = 0;
    if (ModeCommande::optionInformation(params, status))
        return status;

    // Decided before anything else: a command mode never creates a widget and
    // never needs a display.
    if (LigneCommande::ModeCommandeSilencieuseDemandee(params)) {
        QCoreApplication app(argc, argv);
        return ModeCommande::run(params);
    }
    QApplication app(argc, argv);
    return DesktopStart::run(params);
}
