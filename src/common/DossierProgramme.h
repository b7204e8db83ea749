#pragma once

#include <QString>

// The program folder, under which datas/ lives. TRESOLINE_HOME wins; an installed
// program (one whose installation left the shared data folder's name beside it, in
// <prefix>/share/tresoline/dossier-donnees) uses that folder, writable by the
// installation's group, since a system folder such as /usr/bin is not; a program run
// from a build tree keeps the folder of its executable.
class DossierProgramme final
{
public:
    DossierProgramme() = delete;

    // Where an installation names its shared data folder, from the executable's folder.
    static constexpr const char *kFichierInstallation = "../share/tresoline/dossier-donnees";

    static QString resoudre(const QString &AHome, const QString &ADossierExecutable);
    // The absolute folder named by the installation file; empty when there is none or
    // it names no absolute folder.
    static QString dossierPartage(const QString &ADossierExecutable);
};
