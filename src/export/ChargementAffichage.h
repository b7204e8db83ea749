#pragma once

#include "export/LectureComptes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class ComptageEnFond;
class DataModule;
class LectureEnFond;
class LignesAffichees;
class Curseur;
struct RecapCompteExport;

// Reads the selection of the statements and cards grids a few accounts at a time, so
// that a window shows the first accounts at once, tells how far it is and can stop:
// the lines (the withdrawn ones among them) go into a LignesAffichees in the grids'
// order and each account's recap row follows its lines. Only whole accounts are
// published. The rows are read ahead in a thread of its own on a read-only connection
// of its own (on the window's connection for a database held in memory), and the
// selection is counted beside it.
class ChargementAffichage final
{
public:
    struct Choix
    {
        QString iban;
        QString dateMin; // dd/mm/yyyy, blank for none
        QString dateMax;
        bool inclureDejaExportees = false;
        QString filtre; // "NOCARD" or "CARD"
    };

    ChargementAffichage(DataModule &dm, LignesAffichees &ALignes, std::vector<RecapCompteExport> &ARecap,
                        Choix AChoix);
    ~ChargementAffichage();
    ChargementAffichage(const ChargementAffichage &) = delete;
    ChargementAffichage &operator=(const ChargementAffichage &) = delete;

    // Empties the lines and the recap, starts the reading and the count; false on an
    // unreadable date (then nothing is read).
    bool ouvrir();
    // Publishes whole accounts until at least AMinLignes lines were published by this
    // call and AMinMs milliseconds spent; at least one account whatever the figures,
    // waiting for the reading when it is behind. A database error of the reading is
    // thrown here.
    void avancer(int AMinLignes, int AMinMs);
    bool termine() const { return m_termine; }
    // Stops the reading: the published lines stay, the accounts read ahead are dropped.
    void arreter();
    bool arrete() const { return m_arrete; }

    // Lines of the store the grids may show: every account published.
    std::size_t publiees() const { return m_publiees; }
    // Lines of the selection, withdrawn ones included; -1 until counted.
    qint64 total() const;

private:
    struct Partage;
    using Liens = std::vector<std::pair<QByteArray, QString>>;

    void lancerFil(const QSqlDatabase &ADb);
    void lireIci();
    // The next lot of accounts, waiting at most AAttenteMs (no limit when negative);
    // false when none came in that time.
    bool prochainLot(int AAttenteMs);
    void publierCompte(const LignesAffichees &ASource, std::size_t ADebut, std::size_t AFin);
    void arreterFil();
    void terminer();
    void journaliser();

    DataModule &m_dm;
    LignesAffichees &m_lignes;
    std::vector<RecapCompteExport> &m_recap;
    Choix m_choix;
    QString m_sql;
    Liens m_liens;
    // Reading in the window's thread.
    std::unique_ptr<Curseur> m_curseur;
    std::unique_ptr<LectureComptes> m_lecture;
    // Reading in a thread of its own.
    std::shared_ptr<Partage> m_partage;
    std::unique_ptr<LectureEnFond> m_fil;
    std::unique_ptr<ComptageEnFond> m_comptage;
    LectureComptes::Lot m_lot;
    std::size_t m_compteDansLot = 0;
    std::size_t m_publiees = 0;
    bool m_termine = false;
    bool m_arrete = false;
    bool m_journalise = false;
};
