#pragma once

#include "export/SourceLignes.h"

#include <QString>
#include <QStringList>

#include <functional>

// Where one export stands, told to whoever started it, and the stop that person may ask
// for until the files are recorded. The lines reach the writer through SourceSuivie,
// which reports each account; the writer reports the start of the recording just before
// it. A stop asked before then throws ExportAnnule from the next report, so the export
// ends as a failed one does: no file delivered, no line stamped, no temporary file left.
// Once the recording has started the export goes to its end.
class SuiviExport final
{
public:
    enum class Etape { Lecture, Compte, Enregistrement };
    struct Etat
    {
        Etape etape = Etape::Lecture;
        int numero = 0; // of the account being written, from 1
        int total = 0; // accounts expected, 0 when unknown
        QString compte;
        // At the recording: the statements written without balances the bank confirmed.
        QStringList avertissements;
    };
    // Called at each step; it may call annuler() (a window handles its events there).
    using Affichage = std::function<void(const Etat &)>;

    explicit SuiviExport(Affichage AAffichage = {});

    void fixerTotal(int ATotal) { m_etat.total = ATotal; }
    // The lines of the next account reach the writer.
    void compte(const QString &ACompte);
    // The files are about to be recorded: the last moment a stop is taken.
    void enregistrement(const QStringList &AAvertissements = {});
    // Asks the stop; false once the recording has started (too late).
    bool annuler();
    // A stop was asked in time: nothing of the export is delivered.
    bool annule() const { return m_annule; }
    bool enregistrementCommence() const { return m_enregistrement; }
    const Etat &etat() const { return m_etat; }

    // "Export annule : aucun fichier livre, aucune ligne marquee exportee."
    static QString texteAnnulation();

private:
    void signaler();

    Affichage m_affichage;
    Etat m_etat;
    bool m_annule = false;
    bool m_enregistrement = false;
};

// ASource with each IBAN's lines reported to ASuivi before the writer gets them (the
// lines without IBAN belong to no account and are only a moment to stop).
SourceLignes SourceSuivie(SourceLignes ASource, SuiviExport &ASuivi);
