#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class LignesAffichees;
class Curseur;

// Turns the rows of the grids' selection, read in IBAN order, into whole accounts of
// lines in the grids' order. It reads into lots that a window publishes one at a time,
// in the thread that reads or in another: a lot holds only whole accounts.
class LectureComptes final
{
public:
    // Whole accounts, each already in the grids' order.
    struct Lot
    {
        std::unique_ptr<LignesAffichees> lignes;
        std::vector<std::size_t> finsComptes; // end of each account's lines in lignes
        bool dernier = false; // the selection ends with this lot
    };

    // The SELECT the rows come from, in the column order the reading expects.
    static QString requete(const QSqlDatabase &ADb, const QString &ACondition);

    explicit LectureComptes(bool AInclureDejaExportees);
    ~LectureComptes();
    LectureComptes(const LectureComptes &) = delete;
    LectureComptes &operator=(const LectureComptes &) = delete;

    // Reads whole accounts from ACurseur until the lot holds at least AMinLignes lines
    // and AMinMs milliseconds were spent, at least one account, or the selection ends.
    // The first row of the next account stays in the cursor for the next call.
    Lot lire(Curseur &ACurseur, int AMinLignes, int AMinMs);

private:
    struct Etat;
    void stocker(Curseur &ACurseur, LignesAffichees &ALignes);
    void fermerCompte(Lot &ALot);

    bool m_inclureDejaExportees = false;
    bool m_ligneEnAttente = false; // the cursor holds a row not stored yet
    std::unique_ptr<Etat> m_etat;
};
