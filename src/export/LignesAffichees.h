#pragma once

#include "export/ExportDisplayLine.h"
#include "export/OperationModifiee.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The lines the statements and cards grids show, in the grids' order, kept compact: an
// office's selection holds a million of them. A line is a few numbers (dates as days,
// the amount, flags) and the position of its texts, stored one after the other as UTF-8
// in large blocks; the IBAN, type and account of a line are shared with every line of the
// same account. Texts become QStrings only when a cell is drawn or compared.
class LignesAffichees final
{
public:
    // What the lines of one account share.
    struct Compte
    {
        QString iban;
        QString type_compte;
        QString account_id;
        bool ibanNul = false; // NULL in the database, not only blank
    };

    // A line as the selection reads it, before it is stored.
    struct Saisie
    {
        qint64 ecriture_id = 0;
        qint64 compte_id = 0;
        QDate dateEcriture;
        // The value date shown: a date, or a text when the stored one reads as no date.
        QDate dateValeur;
        QString dateValeurTexte;
        double montant = 0.0;
        bool dejaExportee = false;
        bool future = false;
        bool retiree = false;
        std::string_view description; // UTF-8, ';' already removed
        std::string_view libelleOrigine;
        std::string_view reference;
        std::string_view updatedAt;
        std::string_view deletedDate;
        std::optional<OperationModifiee> modifiee;
    };

    LignesAffichees();
    ~LignesAffichees();
    LignesAffichees(const LignesAffichees &) = delete;
    LignesAffichees &operator=(const LignesAffichees &) = delete;

    std::size_t size() const { return m_lignes.size(); }
    bool empty() const { return m_lignes.empty(); }
    void vider();

    // The account of the lines added next; returns its number.
    std::uint32_t compte(const Compte &ACompte);
    void ajouter(const Saisie &ASaisie, std::uint32_t ACompte);
    // Puts lines [ADebut, size()) of one account in the grids' order: entry date then
    // reference descending, each line the bank withdrew after the kept ones it ties with,
    // a NULL IBAN before a blank one, then the working table's order (account, id).
    // The counts below take these lines in from then on.
    void ordonnerCompte(std::size_t ADebut);
    // Appends lines [ADebut, AFin) of another store, an account already put in order
    // there, with their texts; the counts take them in.
    void reprendre(const LignesAffichees &ASource, std::size_t ADebut, std::size_t AFin);
    // Drops the lines from ATaille on (an account read in part).
    void retirerApres(std::size_t ATaille);

    qint64 ecritureId(std::size_t i) const { return m_lignes[i].ecriture_id; }
    QDate dateEcriture(std::size_t i) const;
    qint64 jourEcriture(std::size_t i) const { return m_lignes[i].dateEcriture; }
    QString dateValeur(std::size_t i) const;
    // The value date as a date; null when it is shown as a text.
    QDate dateValeurDate(std::size_t i) const;
    double montant(std::size_t i) const { return m_lignes[i].montant; }
    std::optional<double> debit(std::size_t i) const;
    std::optional<double> credit(std::size_t i) const;
    bool dejaExportee(std::size_t i) const { return (m_lignes[i].drapeaux & kDejaExportee) != 0; }
    bool future(std::size_t i) const { return (m_lignes[i].drapeaux & kFuture) != 0; }
    bool retiree(std::size_t i) const { return (m_lignes[i].drapeaux & kRetiree) != 0; }
    const Compte &compteDe(std::size_t i) const { return m_comptes[m_lignes[i].compte]; }
    std::uint32_t numeroCompte(std::size_t i) const { return m_lignes[i].compte; }
    std::size_t nombreComptes() const { return m_comptes.size(); }
    const Compte &compteNumero(std::uint32_t n) const { return m_comptes[n]; }
    // Empty when the line carries no change after its export.
    const OperationModifiee &modifiee(std::size_t i) const;

    enum class Texte { Description, LibelleOrigine, Reference, UpdatedAt, DeletedDate };
    std::string_view utf8(std::size_t i, Texte ATexte) const;
    QString texte(std::size_t i, Texte ATexte) const;

    // The whole line, as the former display copy held it.
    ExportDisplayLine ligne(std::size_t i) const;

    // Counts of the lines put in order.
    int nombreRetirees() const { return m_retirees; }
    int nombreGardees() const { return static_cast<int>(m_comptees) - m_retirees; }
    int nombreAExporter() const { return m_aExporter; }
    int nombreModifiees() const { return m_nombreModifiees; }

    // True when the UTF-8 text holds only ASCII.
    static bool ascii(std::string_view ATexte);
    // QString::compare of two UTF-8 texts, without converting ASCII ones.
    static int comparerUtf8(std::string_view a, std::string_view b);

private:
    static constexpr std::uint8_t kDejaExportee = 1;
    static constexpr std::uint8_t kFuture = 2;
    static constexpr std::uint8_t kRetiree = 4;
    static constexpr std::int32_t kSansDate = INT32_MIN;
    static constexpr std::uint32_t kAucune = UINT32_MAX;

    struct Ligne
    {
        qint64 ecriture_id = 0;
        qint64 compte_id = 0;
        double montant = 0.0;
        std::uint64_t textes = 0; // block << 32 | offset of the line's texts
        std::int32_t dateEcriture = kSansDate; // Julian day
        std::int32_t dateValeur = kSansDate; // Julian day, or -(1 + index) of a text
        std::uint32_t compte = 0;
        std::uint32_t modifiee = kAucune;
        std::uint8_t drapeaux = 0;
    };

    char *reserver(std::size_t ATaille, std::uint64_t &APosition);
    std::string_view texteA(std::uint64_t APosition, int ARang) const;
    static bool avant(const LignesAffichees &AStore, const Ligne &a, const Ligne &b);
    void compter(std::size_t ADebut);

    std::vector<Ligne> m_lignes;
    std::vector<Compte> m_comptes;
    std::vector<QString> m_textesValeur; // value dates shown as texts
    std::vector<OperationModifiee> m_modifiees;
    std::vector<std::unique_ptr<char[]>> m_blocs;
    std::size_t m_libreDansBloc = 0;
    std::size_t m_positionDansBloc = 0;
    std::size_t m_comptees = 0;
    int m_retirees = 0;
    int m_aExporter = 0;
    int m_nombreModifiees = 0;
};
