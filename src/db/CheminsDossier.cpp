/*
 * Derives an installation's folders from the program folder: datas/ and sql/ sit under it, and
 * releves/, dossiers/ and commun/ under datas/.
 */
#include "db/CheminsDossier.h"

namespace {

QString childFolder(const QString &parent, const QString &name)
{
    return parent + name + QLatin1Char('/');
}

} // namespace

CheminsDossier CheminsDossier::depuisDossierProgramme(QString dossierProgramme)
{
    CheminsDossier chemins;
    chemins.chemin_prog = std::move(dossierProgramme);
    // The trailing slash is added here so childFolder can simply concatenate: "/opt/t" and
    // "/opt/t/" both give "/opt/t/datas/".
    if (!chemins.chemin_prog.endsWith(QLatin1Char('/')))
        chemins.chemin_prog += QLatin1Char('/');
    chemins.chemin_data = childFolder(chemins.chemin_prog, QStringLiteral("datas"));
    chemins.chemin_releve = childFolder(chemins.chemin_data, QStringLiteral("releves"));
    chemins.chemin_dossiers = childFolder(chemins.chemin_data, QStringLiteral("dossiers"));
    chemins.chemin_commun = childFolder(chemins.chemin_data, QStringLiteral("commun"));
    chemins.chemin_sql = childFolder(chemins.chemin_prog, QStringLiteral("sql"));
    return chemins;
}
