#pragma once

#include <QSet>
#include <QString>

class DataModule;

// Bounds one page walk: an answer whose continuation path points back to a page
// already requested ends the walk instead of looping for ever, and so does a walk
// that reached its page limit, for a service that keeps sending new continuation
// paths. Either stop is a failed walk: the rows already read are kept, the caller
// must not take them for a complete read.
class PageLoopGuard final
{
public:
    // The limit is the Bridge settings' pagesMaxParParcours, lowered to APagesMax when
    // the walk has a documented bound of its own (0: none).
    PageLoopGuard(DataModule &dm, QString operation, QString source, int APagesMax = 0);

    void noter(const QString &url)
    {
        m_demandes.insert(url);
        ++m_pages;
    }
    bool dejaDemande(const QString &url) const { return m_demandes.contains(url); }
    // True once as many pages as allowed have been requested.
    bool limiteAtteinte() const { return m_pages >= m_pagesMax; }
    int pagesMax() const { return m_pagesMax; }
    // Log the stop and return its French text.
    QString signalerBoucle(const QString &path) const;
    QString signalerLimite(const QString &path) const;

private:
    DataModule &m_dm;
    QString m_operation;
    QString m_source;
    QSet<QString> m_demandes;
    int m_pages = 0;
    int m_pagesMax = 1;
};
