/*
 * Delivers the files of one export through a journal table, so that either every file gets its
 * final name with its lines stamped, or none does. Each ajouter journals a row in state ECRITURE,
 * then writes the content under a temporary name beside the final path. livrer switches the lot's
 * rows to A_RENOMMER, records the files and stamps their lines in a single transaction, and only
 * after the commit renames the files, syncs their folders and deletes the rows. The destructor
 * undoes a lot never recorded, and Reprendre at the next start finishes or undoes the rows a
 * killed process left, so all ajouter calls must come before the one livrer.
 */
#include "export/LivraisonExport.h"

#include "common/ErreurTexte.h"
#include "common/FileModes.h"
#include "db/CommitDurable.h"
#include "db/DataModule.h"
#include "db/DbTransaction.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "export/ExportError.h"
#include "export/ExportMarking.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <exception>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// ECRITURE means the file is being written and nothing is recorded. A_RENOMMER means the
// transaction has committed and only the rename remains. Reprendre chooses between deleting and
// renaming on this value.
const QString kEcriture = QStringLiteral("ECRITURE");
const QString kARenommer = QStringLiteral("A_RENOMMER");

QString maintenant()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

// The content on the disk before the transaction that says it was delivered.
bool ecrireDurable(QFile &AFichier, const QByteArray &AContenu)
{
    // A short write or a failed flush counts as failure. On Unix the fsync must also succeed;
    // elsewhere the bytes are only flushed to the system.
    if (AFichier.write(AContenu) != AContenu.size() || !AFichier.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(AFichier.handle()) == 0;
#else
    return true;
#endif
}

// A rename reaches the disk with its folder.
void synchroniserDossier(const QString &ADossier)
{
#ifdef Q_OS_UNIX
    // Syncing the opened folder itself persists its directory entries. A folder that cannot be
    // opened is passed over silently.
    const int fd = ::open(QFile::encodeName(ADossier).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(ADossier);
#endif
}

// Replaces a file of the same name, as the earlier single-file writes did.
bool renommerFichier(const QString &ADe, const QString &AVers, QString &AErreur)
{
    std::error_code erreur;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(ADe).toStdString()),
                            std::filesystem::path(QFile::encodeName(AVers).toStdString()), erreur);
    if (!erreur)
        return true;
    AErreur = QStringLiteral("Impossible de renommer ") + ADe + QStringLiteral(" en ") + AVers
        + QStringLiteral(" : ") + QString::fromLocal8Bit(erreur.message());
    return false;
}

// Two records share a stamp when the date, time, user and format of the export all match; the path
// and the other fields may differ.
bool memeTampon(const ExportRecord &a, const ExportRecord &b)
{
    return a.date_export == b.date_export && a.heure_export == b.heure_export
        && a.user_export == b.user_export && a.format_export == b.format_export;
}

} // namespace

// The lot is the first eight characters of a fresh UUID and tags this delivery's journal rows and
// temporary names. The table is made sure to exist before any row is written.
LivraisonExport::LivraisonExport(const QSqlDatabase &db)
    : m_db(db), m_lot(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8))
{
    DataModule::AssurerTable(m_db, SchemaSql::tableLivraisonsExport());
}

LivraisonExport::~LivraisonExport()
{
    if (!m_enregistre)
        abandonner();
}

void LivraisonExport::ajouter(const QString &AChemin, const QByteArray &AContenu, ExportRecord ARecord,
                              std::vector<qint64> AIds)
{
    const QString dossier = QFileInfo(AChemin).absolutePath();
    if (!QDir().mkpath(dossier))
        throw ExportError(QStringLiteral("Impossible de créer le dossier ") + dossier);
    Fichier fichier;
    fichier.final = AChemin;
    // The temporary file sits in the final file's folder, so "/out/releve.ofx" is first written as
    // "/out/releve.ofx.tresoline-<lot>.tmp" and the rename stays within one folder.
    fichier.temporaire = AChemin + QStringLiteral(".tresoline-") + m_lot + QStringLiteral(".tmp");
    // Ids of zero or below are dropped before counting, so ids {5, 0, 7} give a count of 2.
    std::erase_if(AIds, [](qint64 id) { return id <= 0; });
    ARecord.nb_ecritures_exportees = static_cast<int>(AIds.size());
    fichier.record = std::move(ARecord);
    fichier.ids = std::move(AIds);

    // Listed before it exists, so that a kill at any later moment leaves a trace to clean.
    journaliser(fichier);
    // Pushed before the file is opened, so that if opening or writing throws, the destructor still
    // finds this temporary name to remove and its ECRITURE row to delete.
    m_fichiers.push_back(fichier);
    QFile sortie(fichier.temporaire);
    if (!sortie.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ExportError(QStringLiteral("Impossible de créer le fichier ") + AChemin + QStringLiteral(" : ")
                          + sortie.errorString());
    // A file system without modes (a Windows share) keeps its own.
    sortie.setPermissions(FileModes::kFichier);
    if (!ecrireDurable(sortie, AContenu))
        throw ExportError(QStringLiteral("Écriture impossible dans le fichier ") + AChemin
                          + QStringLiteral(" : ") + sortie.errorString());
}

void LivraisonExport::journaliser(const Fichier &AFichier)
{
    SqlQuery insert(m_db,
                    QStringLiteral("INSERT INTO T_LIVRAISONS_EXPORT (lot, fichier_temporaire, "
                                   "fichier_final, etat, date_maj) VALUES (:lot, :temporaire, :final, "
                                   ":etat, :maj)"));
    insert.bind(QStringLiteral(":lot"), m_lot)
        .bind(QStringLiteral(":temporaire"), AFichier.temporaire)
        .bind(QStringLiteral(":final"), AFichier.final)
        .bind(QStringLiteral(":etat"), kEcriture)
        .bind(QStringLiteral(":maj"), maintenant())
        .exec();
}

void LivraisonExport::livrer()
{
    if (m_fichiers.empty())
        return;
    // The flag is set only after enregistrer returns. A DbError from it leaves the flag false, so
    // the destructor removes the temporary files; an exception from renommer leaves it true and
    // keeps the recorded files.
    enregistrer();
    m_enregistre = true;
    renommer();
}

void LivraisonExport::enregistrer()
{
    // The stamps are on the disk before a file gets its name: a power cut must not keep
    // the file and lose them.
    const CommitDurable durable(m_db);
    // The journal update shares the transaction with the records and stamps, so the rows read
    // A_RENOMMER exactly when the stamps are committed. A rollback leaves them in ECRITURE, which
    // abandonner and Reprendre treat as undone.
    DbTransaction transaction(m_db);
    SqlQuery etat(m_db,
                  QStringLiteral("UPDATE T_LIVRAISONS_EXPORT SET etat=:etat, date_maj=:maj WHERE lot=:lot"));
    etat.bind(QStringLiteral(":etat"), kARenommer)
        .bind(QStringLiteral(":maj"), maintenant())
        .bind(QStringLiteral(":lot"), m_lot)
        .exec();
    // The lines of every file stamped together: one pass over the table whatever the
    // order its rows are stored in. An export has one stamp; the grouping only guards
    // a caller that gives several.
    std::vector<std::pair<const ExportRecord *, std::vector<qint64>>> tampons;
    for (const Fichier &f : m_fichiers) {
        // A file without ids gets no T_EXPORTS record and no stamp, yet renommer still gives it
        // its name.
        if (f.ids.empty())
            continue;
        ExportMarking::enregistrerExport(m_db, f.record);
        // A linear search over the stamps met so far, so files stamped alike share one id list:
        // {1, 2} and {3} under one stamp give one marking call with {1, 2, 3}. The pointers into
        // m_fichiers stay valid because the vector does not change here.
        auto it = std::find_if(tampons.begin(), tampons.end(),
                               [&f](const auto &t) { return memeTampon(*t.first, f.record); });
        if (it == tampons.end()) {
            tampons.emplace_back(&f.record, std::vector<qint64>());
            it = std::prev(tampons.end());
        }
        it->second.insert(it->second.end(), f.ids.begin(), f.ids.end());
    }
    for (const auto &[record, ids] : tampons)
        ExportMarking::marquerEcritures(m_db, ids, *record);
    transaction.commit();
}

void LivraisonExport::renommer()
{
    // Every file is tried even after a failure. Only the folders of renamed files are synced, and
    // the messages are joined into one error.
    QStringList erreurs;
    QSet<QString> dossiers;
    for (const Fichier &f : m_fichiers) {
        QString erreur;
        if (renommerFichier(f.temporaire, f.final, erreur))
            dossiers.insert(QFileInfo(f.final).absolutePath());
        else
            erreurs << erreur;
    }
    for (const QString &dossier : std::as_const(dossiers))
        synchroniserDossier(dossier);
    if (!erreurs.isEmpty()) {
        // The journal keeps the lot: the next start names what is left.
        throw ExportError(
            erreurs.join(QLatin1Char('\n'))
            + QStringLiteral("\nLes lignes sont marquees exportees ; le fichier recevra son nom "
                             "au prochain demarrage."));
    }
    // Reached only when every rename succeeded. On any failure all of the lot's rows stay, and
    // Reprendre later deletes those whose temporary file is gone and whose final file exists.
    SqlQuery fin(m_db, QStringLiteral("DELETE FROM T_LIVRAISONS_EXPORT WHERE lot=:lot"));
    fin.bind(QStringLiteral(":lot"), m_lot).exec();
}

void LivraisonExport::abandonner() noexcept
{
    for (const Fichier &f : m_fichiers)
        QFile::remove(f.temporaire);
    try {
        // Only ECRITURE rows are deleted, so rows that already read A_RENOMMER are kept for
        // Reprendre.
        SqlQuery fin(m_db, QStringLiteral("DELETE FROM T_LIVRAISONS_EXPORT WHERE lot=:lot AND etat=:etat"));
        fin.bind(QStringLiteral(":lot"), m_lot).bind(QStringLiteral(":etat"), kEcriture).exec();
    } catch (const std::exception &) {
        // Left for the next start, which finds the temporary files gone.
    }
}

bool LivraisonExport::AReprendre(const QSqlDatabase &db)
{
    DataModule::AssurerTable(db, SchemaSql::tableLivraisonsExport());
    return SqlQuery::scalar(db, QStringLiteral("SELECT 1 FROM T_LIVRAISONS_EXPORT LIMIT 1")).isValid();
}

LivraisonExport::Reprise LivraisonExport::Reprendre(const QSqlDatabase &db)
{
    Reprise reprise;
    DataModule::AssurerTable(db, SchemaSql::tableLivraisonsExport());
    SqlQuery lecture(db,
                     QStringLiteral("SELECT livraison_id, fichier_temporaire, fichier_final, etat FROM "
                                    "T_LIVRAISONS_EXPORT ORDER BY livraison_id"));
    lecture.exec();
    std::vector<qint64> faits;
    QSet<QString> dossiers;
    while (lecture.next()) {
        const QString temporaire = lecture.text(1);
        const QString final = lecture.text(2);
        // Any state other than A_RENOMMER is treated as unrecorded. The temporary file is counted
        // only when its removal succeeds, and the row is deleted either way.
        if (lecture.text(3) != kARenommer) {
            // Killed before its transaction: nothing was recorded or stamped.
            if (QFile::remove(temporaire))
                ++reprise.abandonnes;
        } else if (QFile::exists(temporaire)) {
            QString erreur;
            // A failed rename skips the id collection, so the row stays and the rename is tried
            // again at the next start.
            if (!renommerFichier(temporaire, final, erreur)) {
                reprise.erreurs << erreur;
                continue;
            }
            dossiers.insert(QFileInfo(final).absolutePath());
            ++reprise.livres;
        } else if (!QFile::exists(final)) {
            reprise.introuvables << final;
        }
        faits.push_back(lecture.value(0).toLongLong());
    }
    for (const QString &dossier : std::as_const(dossiers))
        synchroniserDossier(dossier);
    SqlQuery efface(db, QStringLiteral("DELETE FROM T_LIVRAISONS_EXPORT WHERE livraison_id=:id"));
    for (const qint64 id : faits)
        efface.bind(QStringLiteral(":id"), id).exec();
    return reprise;
}

void LivraisonExport::Reprendre(DataModule &dm)
{
    const auto journal = [&dm](const QString &AMessage, const QString &AResultat) {
        dm.LogOperation(QStringLiteral("EXPORT_REPRISE"), AMessage, AResultat, QStringLiteral("DataModule"));
    };
    Reprise reprise;
    try {
        reprise = Reprendre(dm.UnConnection_dossier());
    } catch (const std::exception &e) {
        journal(QStringLiteral("Reprise des exports interrompus impossible : ") + ErreurTexte(e),
                QStringLiteral("ECHEC"));
        return;
    }
    // Each count is logged with its own message and only when it is above zero, so a start with
    // nothing to do writes no OK entry.
    const struct
    {
        int nombre;
        const char *debut;
        const char *fin;
    } bilans[] = {
        { reprise.livres, "Export interrompu apres son enregistrement : ",
          " fichier(s) livre(s) sous leur nom, leurs lignes etaient deja marquees exportees" },
        { reprise.abandonnes, "Export interrompu avant son enregistrement : ",
          " fichier(s) temporaire(s) supprime(s), aucune ligne marquee exportee" },
    };
    for (const auto &b : bilans) {
        if (b.nombre > 0)
            journal(QLatin1String(b.debut) + QString::number(b.nombre) + QLatin1String(b.fin), QStringLiteral("OK"));
    }
    for (const QString &fichier : std::as_const(reprise.introuvables))
        journal(QStringLiteral("Fichier d'export introuvable apres interruption : ") + fichier
                    + QStringLiteral(" ; ses lignes sont marquees exportees, reexportez-les si besoin"),
                QStringLiteral("ALERTE"));
    for (const QString &erreur : std::as_const(reprise.erreurs))
        journal(erreur, QStringLiteral("ECHEC"));
}
