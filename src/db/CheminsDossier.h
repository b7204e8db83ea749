#pragma once

#include <QString>

// The folders of an installation, each ending with '/', computed once from the
// program's folder when the data module is created.
struct CheminsDossier
{
    QString chemin_prog;
    QString chemin_data;
    QString chemin_releve;
    QString chemin_dossiers;
    QString chemin_commun;
    QString chemin_sql;

    static CheminsDossier depuisDossierProgramme(QString dossierProgramme);
};
