/*
 * Picks the program folder in a fixed order: a non-blank home argument first, then the absolute
 * folder named by the installation file beside the executable, then the executable's own folder.
 */
#include "common/DossierProgramme.h"

#include <QDir>
#include <QFile>

QString DossierProgramme::resoudre(const QString &AHome, const QString &ADossierExecutable)
{
    if (!AHome.trimmed().isEmpty())
        return QDir(AHome).absolutePath();
    const QString partage = dossierPartage(ADossierExecutable);
    return partage.isEmpty() ? QDir(ADossierExecutable).absolutePath() : partage;
}

QString DossierProgramme::dossierPartage(const QString &ADossierExecutable)
{
    QFile fichier(QDir(ADossierExecutable).filePath(QString::fromLatin1(kFichierInstallation)));
    if (!fichier.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // One line; a short read is enough and keeps a wrong file from costing anything.
    const QString chemin = QString::fromUtf8(fichier.readLine(4096)).trimmed();
    // A relative or empty line is refused rather than resolved against the current folder.
    // cleanPath then removes "." and ".." parts, so "/srv/t/../d" gives "/srv/d".
    if (chemin.isEmpty() || !QDir::isAbsolutePath(chemin))
        return {};
    return QDir::cleanPath(chemin);
}
