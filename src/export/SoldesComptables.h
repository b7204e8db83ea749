#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// A booked balance at the end of a day, from the latest balance the bank gave at a
// synchronisation less the booked lines stored after that day.
struct SoldeFinDeJour
{
    bool estime = false; // a bank balance exists to start from; `solde` is meaningful
    bool connu = false; // and the result can be trusted (see SoldesComptables)
    double solde = 0.0;
    QString raison; // why it is not known, in French; empty when known
};

// The balances a statement opens and closes with.
struct SoldesReleve
{
    bool connus = false;
    double ouverture = 0.0;
    double cloture = 0.0;
    QString raison; // why they are not known, in French; empty when known
};

// Balances at any date of an account, from the balance controls of the synchronisations
// (T_CONTROLES_SOLDES) and the stored lines. A balance at the end of day D is known only
// when no control since D found a difference, the day is not after the latest control,
// and the stored history reaches back to D (its first line is at most the day after D).
namespace SoldesComptables {

SoldeFinDeJour FinDeJour(const QSqlDatabase &ADb, const QString &AIban, const QDate &AJour);

// Opening balance (end of the day before ADebut) and closing balance (end of AFin) of a
// statement whose lines total ATotalLignes. Both are known when the two balances are and
// the lines explain them (a line of the period left out of the file makes them unknown).
// When unknown, the closing is the best estimate (the bank balance, else the lines'
// total) and the opening is the closing less the lines, so the file stays consistent.
SoldesReleve PourReleve(const QSqlDatabase &ADb, const QString &AIban, const QDate &ADebut, const QDate &AFin,
                        double ATotalLignes);

} // namespace SoldesComptables
