#pragma once

#include "export/CompteChoix.h"
#include "export/SourceLignes.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <vector>

class DataModule;
struct ExportDisplayLine;
struct ExportLine;
struct RecapCompteExport;

// Selection side of the statement export engine: fills the working table, its
// display copy and the per-account recap held in the data module's ExportState.
class ExportSelection final
{
public:
    // Fenetres: the grids show the selection, its display copy is made. Fichiers: only
    // files are written from it (command line), the display copy stays empty and the
    // recap is made from the working table in the same order.
    enum class Usage { Fenetres, Fichiers };

    explicit ExportSelection(DataModule &dm, Usage AUsage = Usage::Fenetres);

    // Refills the three tables and returns the number of lines loaded; 0 also on a
    // bad date, which leaves the display copy and the recap as they were.
    int ChargerExportEnMemTable(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                                const QString &AUpdatedAtMin, bool AInclureDejaExportees,
                                const QString &AFiltreType);
    // The same choice read one IBAN at a time, each IBAN's lines handed to ALot and then
    // dropped: nothing is kept in the data module, so memory does not grow with the
    // selection. The load's log lines are written at the end, with the count. Returns
    // the number of lines (0 also on a bad date).
    int ParcourirParIban(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                         bool AInclureDejaExportees, const QString &AFiltreType, const LotLignes &ALot);
    // How many IBANs (lines without one left out), or accounts with AParCompte, the same
    // choice reads: the length of an export's progress. 0 also on a bad date.
    int NombreComptes(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                      bool AInclureDejaExportees, const QString &AFiltreType, bool AParCompte);
    // The transactions the bank withdrew that the same choices would have loaded,
    // into ExportState::lignesRetirees for the grids; the working table is left alone.
    // Returns their number (0 also on a bad date).
    int ChargerLignesRetirees(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                              bool AInclureDejaExportees, const QString &AFiltreType);
    // Rebuilds the recap from the display copy.
    void RemplirRecapComptesExport();
    // The accounts for a chooser, after a first "all accounts" item.
    void ChargerComptesEnListe(std::vector<CompteChoix> &AListe);
    // The accounts an account query of the windows lists (iban, type_compte, nom_banque,
    // client_raison_sociale), after the item APremier: "IBAN  [bank / holder]", followed
    // by "  (type)" when AAvecType.
    void ChargerChoixComptes(const QString &ARequete, const QString &APremier, bool AAvecType,
                             std::vector<CompteChoix> &AListe);

    // --- the grids' selection, read step by step by ChargementAffichage ---
    // Bound values of a condition: ":iban", ":dmin" and ":dmax" when not empty.
    struct Bornes
    {
        QString iban;
        QString dateMin;
        QString dateMax;
    };
    // The WHERE clause of the selection for these choices, the lines the bank withdrew
    // included (the grids show them), and its bound values; false on an unreadable date,
    // logged as the working table's load logs it.
    bool ConditionGrilles(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                          bool AInclureDejaExportees, const QString &AFiltreType, QString &ACondition,
                          Bornes &ABornes);
    // The account's texts and balance on a recap row of the grids.
    void CompleterRecap(RecapCompteExport &ARecap);
    // The load's log lines, as the working table's load writes them.
    void JournaliserChargement(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                               bool AInclureDejaExportees, int ACount, int AComptesRecap);

    // Value date shown for a transaction: the stored one in dd/MM/yyyy, else the
    // entry date.
    static QString DateValeurAffichee(const QString &AValueDate, const QDate &ADateEcriture);
    // Order of the display copy: descending on iban, entry date, reference.
    static bool AvantDansAffichage(const ExportDisplayLine &a, const ExportDisplayLine &b);
    // A line whose day has not come on AAujourdhui: flagged as not booked by the bank, or
    // dated after that day. Statements that carry balances leave it out, unstamped, so
    // the first export after its day carries it.
    static bool AVenir(const ExportLine &ALigne, const QDate &AAujourdhui);
    // How many lines of ALignes such a statement leaves out (lines with an IBAN).
    static int NombreAVenir(const std::vector<ExportLine> &ALignes, const QDate &AAujourdhui);
    // "N ecriture(s) datee(s) apres aujourd'hui laissee(s) pour un prochain export"
    static QString TexteAVenir(int ANombre);
    // Reads a typed short date (dd/MM/yyyy, leading zeros optional); null when invalid.
    static QDate LireDateCourte(const QString &AText);

private:
    struct InfosCompte
    {
        QString nom_banque;
        QString type_compte;
        QString client_raison_sociale;
        QString observation;
        double solde_initial = 0.0;
    };

    // Withdrawn transactions are left out of every export selection and read alone
    // for the grids.
    enum class Retrait { Exclues, Seules, Toutes };

    bool LireBorne(const QString &ATexte, const QString &ANom, QString &ADateSql);
    // Reads the selection's lines in order, each to AParLigne; false on a bad date.
    bool Lire(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
              const QString &AUpdatedAtMin, bool AInclureDejaExportees, const QString &AFiltreType,
              const std::function<void(ExportLine &&)> &AParLigne);
    static QString RequeteSelection(const QSqlDatabase &ADb, const QString &ACondition);
    void LogChargement(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                       const QString &AUpdatedAtMin, bool AInclureDejaExportees, int ACount);
    QString ConstruireCondition(const QString &AIban, const QString &ADateMin, const QString &ADateMax,
                                const QString &AUpdatedAtMin, bool AInclureDejaExportees,
                                const QString &AFiltreType, Retrait ARetrait) const;
    void RemplirCopieAffichage();
    void MarquerModifieesApresExport(std::vector<ExportDisplayLine> &ALignes);
    template <typename Lignes> void RemplirRecap(const Lignes &ALignes);
    InfosCompte ChargerInfosCompte(const QString &AIban);
    void EcrireLigneRecap(RecapCompteExport &ARecap, const InfosCompte &AInfos);
    void logInfo(const QString &AMessage, const QString &AResultat = QStringLiteral("INFO"));

    DataModule &m_dm;
    Usage m_usage;
};
