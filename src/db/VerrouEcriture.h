#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class AttenteEcriture;
class QSqlDatabase;
class QSqlDriver;

// SQLite's busy handler of one connection: while another connection holds the write
// lock, it sleeps a little and tries again, asking the process's AttenteEcriture
// whether to go on. A child of the connection's driver, so SqlQuery and DbTransaction
// find it from the connection alone to end a wait and word a cancelled one.
class VerrouEcriture final : public QObject
{
    Q_OBJECT

public:
    // How long a process without AttenteEcriture waits (the former busy timeout).
    static constexpr std::chrono::milliseconds kDelaiSansAttente{ 5000 };

    // Installs the handler on the open connection (again after each opening);
    // AAttente is not owned, nullptr gives up after kDelaiSansAttente.
    static void installer(const QSqlDatabase &ADb, AttenteEcriture *AAttente);
    // Changes the AttenteEcriture of an open connection that has the handler.
    static void changerAttente(const QSqlDatabase &ADb, AttenteEcriture *AAttente);
    // After a statement: ends the wait it went through (AttenteEcriture::terminer) and
    // returns texteAnnulation() when the wait was stopped by the AttenteEcriture.
    static QString finAttente(const QSqlDriver *ADriver);
    // True while the AttenteEcriture runs during a wait: no statement may run on the
    // connection then (SQLite's busy handler is not re-entrant).
    static bool enAttente(const QSqlDriver *ADriver);
    // The error of a write whose wait the user cancelled.
    static QString texteAnnulation();

private:
    explicit VerrouEcriture(QSqlDriver *ADriver);
    static VerrouEcriture *de(const QSqlDriver *ADriver);
    static int occupe(void *AVerrou, int AEssais) noexcept;
    bool attendre(int AEssais) noexcept;

    AttenteEcriture *m_attente = nullptr;
    std::chrono::steady_clock::time_point m_debut;
    bool m_attenteCommencee = false;
    bool m_annulee = false;
    bool m_dansAttente = false;
};
