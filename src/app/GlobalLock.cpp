/*
 * Implements the installation lock with two back ends chosen once in the constructor: a
 * non-blocking exclusive flock on a file in the data folder, or a PostgreSQL advisory lock held by
 * a dedicated connection. tenter takes the lock and writes a note naming the holder's kind.
 * liberer erases that note before unlocking, so a note found by a new holder means the previous
 * one never released. fermer closes the descriptor or the connection, and closing either one also
 * drops the lock.
 */
#include "app/GlobalLock.h"

#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Reads from offset 0 in 256-byte chunks until end of file or a read error, and stops once more
// than 4096 bytes are held. A failed seek yields an empty array, which callers read as no note.
QByteArray readAll(int fd)
{
    QByteArray content;
    char buffer[256];
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return content;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        content.append(buffer, static_cast<qsizetype>(n));
        if (content.size() > 4096)
            break;
    }
    return content;
}

} // namespace

// Adds a slash only when one is missing, so "/srv/datas" and "/srv/datas/" both give
// "/srv/datas/Tresoline_Synchronisation_V1.lock".
QString GlobalLock::cheminPour(const QString &cheminData)
{
    QString data = cheminData;
    if (!data.endsWith(QLatin1Char('/')))
        data += QLatin1Char('/');
    return data + QString::fromLatin1(kNomFichier);
}

GlobalLock::GlobalLock(QString path) : m_path(std::move(path)) {}

GlobalLock::GlobalLock(const DataModule &ADm)
{
    if (moteurDe(ADm.UnConnection_dossier()) == Moteur::Postgresql)
        m_dm = &ADm;
    else
        m_path = cheminPour(ADm.chemin_data());
}

GlobalLock::~GlobalLock()
{
    liberer();
    fermer();
}

GlobalLock::Resultat GlobalLock::tenter(const QString &kind)
{
    // A repeated call while the lock is held succeeds at once and leaves the note untouched. The
    // holder kind and the error are reset only for a real attempt.
    if (m_possede)
        return Resultat::Acquis;
    m_typeDetenteur.clear();
    m_erreur.clear();
    if (m_dm)
        return tenterPostgresql(kind);
    // The file is reopened on the next attempt after any refusal, because every failing path
    // closes it. O_CLOEXEC stops a started child from inheriting the descriptor and keeping the
    // flock alive.
    if (m_fd < 0) {
        // Every member of the installation's group opens the same lock file.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        if (m_fd < 0) {
            m_erreur = systemError(errno);
            return Resultat::CreationImpossible;
        }
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            // The holder's note has the form "PID KIND", so "4242 export" splits into two parts
            // and gives "export". An empty or one-word file leaves the kind empty.
            const QList<QByteArray> parts = readAll(m_fd).trimmed().split(' ');
            if (parts.size() >= 2)
                m_typeDetenteur = QString::fromLatin1(parts.at(1)).trimmed().toLower();
            fermer();
            return Resultat::Occupe;
        }
        m_erreur = systemError(code);
        fermer();
        return Resultat::AttenteImpossible;
    }
    // This is read before the note is overwritten. A clean release truncates the file, so any
    // content here was left by a holder that ended while holding the lock.
    const bool abandonne = !readAll(m_fd).trimmed().isEmpty();
    const QByteArray line = QByteArray::number(QCoreApplication::applicationPid()) + ' ' + kind.toLatin1() + '\n';
    // The truncate comes first because the new note may be shorter than the old one. pwrite writes
    // at offset 0 whatever position readAll left.
    if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, line.constData(), static_cast<size_t>(line.size()), 0) < 0) {
        // The lock is held all the same; only the note for other processes is missing.
        m_erreur = systemError(errno);
    }
    m_possede = true;
    return abandonne ? Resultat::AcquisApresAbandon : Resultat::Acquis;
}

void GlobalLock::liberer()
{
    if (!m_possede)
        return;
    if (m_dm) {
        libererPostgresql();
        return;
    }
    // The note is cleared before LOCK_UN. Otherwise another process could take the lock, read the
    // stale note as an abandoned one, and then lose its own note to this truncate.
    if (::ftruncate(m_fd, 0) != 0)
        m_erreur = systemError(errno);
    ::flock(m_fd, LOCK_UN);
    m_possede = false;
    fermer();
}

GlobalLock::Resultat GlobalLock::tenterPostgresql(const QString &kind)
{
    const QString verrou
        = QStringLiteral("%1, %2").arg(ConnexionBase::kCleVerrous).arg(ConnexionBase::kVerrouInstallation);
    try {
        if (!m_db.isValid()) {
            // The UUID-based name lets several GlobalLock objects coexist in Qt's connection
            // registry. The advisory lock belongs to this connection's session.
            m_connexion = QStringLiteral("tresoline_verrou_") + QUuid::createUuid().toString(QUuid::Id128);
            m_db = m_dm->ouvrirAutreConnexion(m_connexion);
        }
        DataModule::AssurerTable(m_db, SchemaSql::tableVerrouInstallation());
        if (!SqlQuery::scalar(m_db,
                              QStringLiteral("SELECT pg_try_advisory_lock(") + verrou + QLatin1Char(')'))
                 .toBool()) {
            // When the lock is refused, the holder's kind is read from the note row the holder
            // wrote.
            m_typeDetenteur = SqlQuery::scalar(m_db,
                                               QStringLiteral("SELECT type_detenteur FROM "
                                                              "T_VERROU_INSTALLATION"))
                                  .toString()
                                  .trimmed()
                                  .toLower();
            fermer();
            return Resultat::Occupe;
        }
        // A row left here is the note of a holder whose session ended without releasing.
        const bool abandonne
            = SqlQuery::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM T_VERROU_INSTALLATION")).toInt()
            > 0;
        // The lock is marked as held before the note is rewritten, so a database error after this
        // point is caught as a held lock rather than as a failed attempt.
        m_possede = true;
        SqlQuery::run(m_db, QStringLiteral("DELETE FROM T_VERROU_INSTALLATION"));
        SqlQuery(m_db,
                 QStringLiteral("INSERT INTO T_VERROU_INSTALLATION (type_detenteur, pid, machine, depuis) "
                                "VALUES (:t, :p, :m, :d)"))
            .bind(QStringLiteral(":t"), kind)
            .bind(QStringLiteral(":p"), QCoreApplication::applicationPid())
            .bind(QStringLiteral(":m"), QSysInfo::machineHostName())
            .bind(QStringLiteral(":d"), QDateTime::currentDateTime().toString(Qt::ISODate))
            .exec();
        return abandonne ? Resultat::AcquisApresAbandon : Resultat::Acquis;
    } catch (const DbError &e) {
        m_erreur = e.message();
        if (m_possede)
            return Resultat::Acquis; // held all the same; only the note for others is missing
        fermer();
        return Resultat::CreationImpossible;
    }
}

void GlobalLock::libererPostgresql()
{
    m_possede = false;
    try {
        SqlQuery::run(m_db, QStringLiteral("DELETE FROM T_VERROU_INSTALLATION"));
        SqlQuery::run(m_db,
                      QStringLiteral("SELECT pg_advisory_unlock(%1, %2)")
                          .arg(ConnexionBase::kCleVerrous)
                          .arg(ConnexionBase::kVerrouInstallation));
    } catch (const DbError &e) {
        m_erreur = e.message(); // the session's end below frees the lock all the same
    }
    fermer();
}

void GlobalLock::fermer()
{
    // The handle is dropped before removeDatabase, because Qt only removes a connection cleanly
    // once no QSqlDatabase still refers to it.
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connexion);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
