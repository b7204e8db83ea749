#include "common/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

void FileModes::masquerAutresPourLeProcessus()
{
    ::umask(S_IRWXO);
}

bool FileModes::creerDossier(const QString &APath)
{
    const QString chemin = QDir::cleanPath(QDir(APath).absolutePath());
    if (QFileInfo(chemin).isDir())
        return true;
    const QString parent = QFileInfo(chemin).path();
    if (parent != chemin && !creerDossier(parent))
        return false;
    const QByteArray nom = QFile::encodeName(chemin);
    if (::mkdir(nom.constData(), S_IRWXU | S_IRWXG) == 0) {
        // mkdir applies the process mask; the mode must not depend on it. The set-group-id
        // bit inherited from a shared installation's folder stays, so what is created
        // below keeps belonging to the installation's group.
        struct stat etat = {};
        const mode_t herite = ::stat(nom.constData(), &etat) == 0 ? (etat.st_mode & S_ISGID) : 0;
        ::chmod(nom.constData(), herite | S_IRWXU | S_IRWXG);
        return true;
    }
    // Another process may have created it in between: what matters is that it exists.
    return errno == EEXIST && QFileInfo(chemin).isDir();
}

void FileModes::retirerAutres(const QString &APath)
{
    const QByteArray nom = QFile::encodeName(APath);
    struct stat etat = {};
    if (::lstat(nom.constData(), &etat) != 0 || S_ISLNK(etat.st_mode))
        return;
    if (etat.st_mode & S_IRWXO)
        ::chmod(nom.constData(), etat.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG));
}
