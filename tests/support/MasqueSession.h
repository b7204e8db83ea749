#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// The usual mask of a desktop session or a cron job (files 0644, folders 0755), inherited
// by what the test creates or starts; the previous mask comes back at the end of scope.
class MasqueSession final
{
public:
    MasqueSession() : m_ancien(::umask(022)) { }
    ~MasqueSession() { ::umask(m_ancien); }
    MasqueSession(const MasqueSession &) = delete;
    MasqueSession &operator=(const MasqueSession &) = delete;

    // Permission bits of a path (not following a link), -1 when it does not exist.
    static int mode(const QString &path)
    {
        struct stat etat = {};
        if (::lstat(QFile::encodeName(path).constData(), &etat) != 0)
            return -1;
        return static_cast<int>(etat.st_mode & 07777);
    }

private:
    mode_t m_ancien;
};
