#include "common/AtomicFile.h"

#include "common/FileModes.h"

#include <QSaveFile>

namespace AtomicFile {

bool write(const QString &path, const QByteArray &content, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Impossible de créer le fichier ") + path + QStringLiteral(" : ")
            + file.errorString();
        return false;
    }
    // The temporary file takes the process mask's mode, or the replaced file's: set the
    // final mode before it gets the final name. A file system without modes (a
    // Windows share) keeps its own, so a failure here is no reason to refuse.
    file.setPermissions(FileModes::kFichier);
    if (file.write(content) != content.size()) {
        error = QStringLiteral("Écriture impossible dans le fichier ") + path + QStringLiteral(" : ")
            + file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("Enregistrement impossible du fichier ") + path + QStringLiteral(" : ")
            + file.errorString();
        return false;
    }
    return true;
}

} // namespace AtomicFile
