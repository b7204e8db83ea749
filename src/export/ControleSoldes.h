#pragma once

#include "bridge/CompteBridge.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class DataModule;

// One check of an account's stored lines against the bank's booked balance.
struct ControleSolde
{
    QString iban;
    QString accountId;
    QString dateControle; // yyyy-mm-dd
    QString heureControle; // hh:nn:ss
    QString sourceSolde; // "accounting_balance" or "balance"
    QString dateSoldeBanque; // the account's updated_at
    double soldeBanque = 0.0;
    double soldePrecedent = 0.0; // bank balance of the previous control
    double mouvements = 0.0; // booked lines stored or withdrawn since then
    double ecart = 0.0; // change of the balance less the movements
    QString statut; // "REFERENCE", "OK" or "ECART"
};

// Checks at every synchronisation that the stored lines explain the bank's balance: for
// each non-card account, the change of the booked balance since the previous control
// must equal the change of the booked total of its stored lines (withdrawn lines, card
// corrections' deletions and lines dated after the day left out). A difference above
// half a cent means a line missing or doubled. Every control is kept in
// T_CONTROLES_SOLDES.
class ControleSoldes final
{
public:
    static constexpr double kTolerance = 0.005;
    static const QString kStatutReference;
    static const QString kStatutOk;
    static const QString kStatutEcart;

    explicit ControleSoldes(DataModule &ADm) : m_dm(ADm) { }

    static void EnsureTable(const QSqlDatabase &ADb);

    // Controls every IBAN of the listing that is not a card and not in AIbansNonLus (an
    // account read in part this run proves nothing). Logs each result; returns one line
    // per difference for the report. Database errors propagate.
    // AHistoriqueAnterieur: per IBAN, the earliest date stored before this run, when the
    // run stored lines dated before it (a history the bank sends late): those lines were
    // already in the previous balance and are no movement since.
    QStringList Controler(const std::vector<CompteBridge> &AComptes, const QSet<QString> &AIbansNonLus,
                          const QHash<QString, QDate> &AHistoriqueAnterieur = {});

    // The latest control of each IBAN, for the account list.
    std::map<QString, ControleSolde> DerniersControles();
    static std::optional<ControleSolde> DernierControle(const QSqlDatabase &ADb, const QString &AIban);

    // Makes the running booked totals per IBAN and their triggers when any is missing
    // (first control of an installation, or a trigger dropped), from the stored lines.
    static void AssurerTotaux(const QSqlDatabase &ADb);

    // Booked total of an IBAN's stored lines on a day, in cents, read from the running
    // totals (AssurerTotaux first): the same figure as TotalComptabiliseCentimes without
    // reading every line.
    static qint64 TotalCourantCentimes(const QSqlDatabase &ADb, const QString &AIban,
                                       const QString &AJourIso);

    // Booked total of an IBAN's stored lines on a day, in cents, summed from the lines;
    // with AApresLeJourIso, only the lines dated after that day.
    static qint64 TotalComptabiliseCentimes(const QSqlDatabase &ADb, const QString &AIban,
                                            const QString &AJourIso, const QString &AApresLeJourIso = {});

    // "IBAN ... : solde banque 100.00 -> 80.00 (variation -20.00), mouvements enregistres
    // -30.00, ecart 10.00": the alert text, also the tooltip of the account list.
    static QString Decrire(const ControleSolde &AControle);

private:
    std::optional<ControleSolde> controler(const QString &AIban, const CompteBridge &ACompte,
                                           const QDate &ADebutPrecedent);

    DataModule &m_dm;
};
