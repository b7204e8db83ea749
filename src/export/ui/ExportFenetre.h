#pragma once

#include "export/SourceLignes.h"

#include <QString>
#include <QStringList>

#include <functional>

class FenetreEcritures;
class SuiviExport;

// One export of the statements or cards window. Its lines are read from the database
// one IBAN at a time with the window's choices (account or all, dates, re-export mode,
// kind of account) and handed to the writer, which keeps only the account it writes:
// the window's grids are not reloaded for it. A modal progress window shows the
// account being written; its "Annuler" stops the export until the files are recorded,
// and then nothing is delivered, stamped or recorded, which the user is told and the
// log keeps.
class ExportFenetre final
{
public:
    enum class Fin {
        Ecrit, // the writer ran to its end (or failed with its own error)
        Vide, // the choice selects no line
        Annule, // stopped by the user
    };
    // Statements count their IBANs; the card accounting export its card accounts, which
    // it reports itself.
    enum class Comptes { ParIban, ParCompte };
    using Ecriture = std::function<void(const SourceLignes &, SuiviExport &)>;

    // AFormat names the export in the cancel line ("CSV", "OFX", "comptable cartes"),
    // logged under AOperation with the window's source.
    ExportFenetre(FenetreEcritures &AFenetre, const QString &AMode, const QString &AFormat,
                  const QString &AOperation, Comptes AComptes = Comptes::ParIban);

    // Runs once, when the first lines arrive and before anything is written.
    void auDebut(std::function<void()> AAction) { m_auDebut = std::move(AAction); }
    // Asked before the recording when statements lack balances the bank confirmed;
    // false stops the export with nothing more said (the question logs its answer).
    void confirmerSansSolde(std::function<bool(const QStringList &)> AQuestion)
    {
        m_question = std::move(AQuestion);
    }

    Fin executer(const Ecriture &AEcriture);

    // Lines the choice selected, and those of them not booked yet.
    int selectionnees() const { return m_selectionnees; }
    int aVenir() const { return m_aVenir; }

    static QString texteAnnule(const QString &AFormat, const QString &ALogin);

private:
    FenetreEcritures &m_fenetre;
    QString m_mode;
    QString m_format;
    QString m_operation;
    Comptes m_comptes;
    std::function<void()> m_auDebut;
    std::function<bool(const QStringList &)> m_question;
    int m_selectionnees = 0;
    int m_aVenir = 0;
};
