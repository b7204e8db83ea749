#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a synchronisation run could not do, for the launcher: accounts whose
// transactions could not be read (their IBAN stored nothing this run and is read
// again next time), accounts cut at the row cap, a failed account listing.
struct ResultatSynchro
{
    struct CompteNonLu
    {
        QString iban;
        QString accountId;
        QString erreur; // French description of the failure, or of the cap
    };

    QList<CompteNonLu> comptesEnEchec;
    QList<CompteNonLu> comptesIncomplets; // stopped at the row cap
    int plafond = 0; // the cap per account and retrieval call
    bool listeComptesEnEchec = false;
    QString erreurListeComptes;
    int nouvellesEcritures = 0;
    // Operations the bank withdrew after they had been exported: one line each, for the
    // accountant who must reverse them.
    QStringList retraitsExportes;
    // Operations identical to one already stored (IBAN, date, amount, label) that came
    // under a new id and were stored: one line each, for the accountant to check.
    QStringList doublonsPossibles;
    // Accounts whose stored lines do not explain the change of the bank's balance since
    // the previous synchronisation (a line missing or doubled): one line each.
    QStringList ecartsSoldes;
    // Operations the bank changed (amount or date) after they had been exported: one line
    // each, for the accountant who must correct the entry.
    QStringList modifieesApresExport;
    // Bank connections whose accounts were not read because their holder or the bank
    // must act first (authenticate again, credentials, the bank's site...): one line each.
    QStringList connexionsARetablir;

    // Every listed account was read (a capped account was read, though not entirely).
    bool succes() const { return !listeComptesEnEchec && comptesEnEchec.isEmpty(); }
    // Nothing failed and nothing was cut.
    bool complet() const { return succes() && comptesIncomplets.isEmpty(); }
    // One French line naming what failed or was cut; empty for a complete run.
    QString detail() const;
    // The report mail's sections for the two lists above; empty when both are.
    QString sectionsRapport() const;
};
