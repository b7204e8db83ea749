#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

class ComptageEnFond;
class DataModule;
class LignesAffichees;
class SqliteCurseur;
struct RecapCompteExport;

// Reads the selection of the statements and cards grids a few accounts at a time, so
// that a window shows the first accounts at once, tells how far it is and can stop:
// the lines (the withdrawn ones among them) go into a LignesAffichees in the grids'
// order and each account's recap row follows its lines. Only whole accounts are
// published; the lines of the account being read wait past publiees(). The selection
// is counted beside it on a connection of its own.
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

    // Empties the lines and the recap, prepares the reading and starts the count; false
    // on an unreadable date (then nothing is read).
    bool ouvrir();
    // Reads whole accounts until at least AMinLignes lines were read by this call and
    // AMinMs milliseconds spent; at least one account whatever the figures.
    void avancer(int AMinLignes, int AMinMs);
    bool termine() const { return m_termine; }
    // Stops the reading: the published lines stay, the account being read is dropped.
    void arreter();
    bool arrete() const { return m_arrete; }

    // Lines of the store the grids may show: every account read whole.
    std::size_t publiees() const { return m_publiees; }
    // Lines of the selection, withdrawn ones included; -1 until counted.
    qint64 total() const;

private:
    void publierCompte();
    void terminer();
    void journaliser();

    DataModule &m_dm;
    LignesAffichees &m_lignes;
    std::vector<RecapCompteExport> &m_recap;
    Choix m_choix;
    std::unique_ptr<SqliteCurseur> m_curseur;
    std::unique_ptr<ComptageEnFond> m_comptage;
    std::size_t m_publiees = 0;
    bool m_termine = false;
    bool m_arrete = false;
    bool m_journalise = false;
    struct Lecture;
    std::unique_ptr<Lecture> m_lecture;
};
