#include "app/RepriseExports.h"

#include "app/GlobalLock.h"
#include "common/ErreurTexte.h"
#include "db/DataModule.h"
#include "export/LivraisonExport.h"

#include <exception>

namespace RepriseExports {

void auDemarrage(DataModule &dm)
{
    // The lock is taken only when there is something to do: taking it clears the mark
    // a process killed while holding it leaves for the next synchronisation to report.
    try {
        if (!dm.connectionOpen() || !LivraisonExport::AReprendre(dm.UnConnection_dossier()))
            return;
    } catch (const std::exception &e) {
        dm.LogOperation(QStringLiteral("EXPORT_REPRISE"),
                        QStringLiteral("Reprise des exports interrompus impossible : ") + ErreurTexte(e),
                        QStringLiteral("ECHEC"), QStringLiteral("DataModule"));
        return;
    }
    GlobalLock verrou(dm);
    switch (verrou.tenter(QStringLiteral("export"))) {
    case GlobalLock::Resultat::AcquisApresAbandon:
        dm.LogOperation(QStringLiteral("EXPORT_REPRISE"),
                        QStringLiteral("Verrou global recupere apres l'arret anormal d'une autre instance"),
                        QStringLiteral("INFO"), QStringLiteral("DataModule"));
        LivraisonExport::Reprendre(dm);
        break;
    case GlobalLock::Resultat::Acquis:
        LivraisonExport::Reprendre(dm);
        break;
    case GlobalLock::Resultat::Occupe:
    case GlobalLock::Resultat::CreationImpossible:
    case GlobalLock::Resultat::AttenteImpossible:
        break;
    }
}

} // namespace RepriseExports
