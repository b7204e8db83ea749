#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// The rows of T_COMPTES as the accounts grid shows them: every column of the
// query, bank names resolved, and the consent state of each row. The accounts that
// need their holder come first (consent ended, or a connection to restore), the
// others after them in the order read; a click on a header sorts by that column.
class ComptesModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Consentement { Aucun, Rouge, Orange };
    static constexpr int kJoursAlerte = 10;

    using NomBanque = std::function<QString(const QString &)>;

    explicit ComptesModel(QObject *parent = nullptr);

    // Replaces the rows, kept in the order given after the accounts to act on; today
    // decides the consent colours.
    // ecartsSolde: per row, the figures of a balance control that found a difference
    // (empty: none); such a row's IBAN is marked and its tooltip gives the figures.
    // connexions: per row, what the bank connection needs before the account is read
    // again (empty: nothing); such a row's bank is marked and its tooltip says it.
    void charger(const QStringList &champs, std::vector<std::vector<QVariant>> lignes, const QDate &today,
                 const NomBanque &nomBanque, std::vector<QString> ecartsSolde = {},
                 std::vector<QString> connexions = {});
    void vider();

    const QStringList &champs() const { return m_champs; }
    int colonne(const QString &champ) const; // ignoring case; -1 when absent
    QVariant valeur(int row, const QString &champ) const; // as stored
    Consentement consentement(int row) const;
    QString ecartSolde(int row) const; // empty when the balance is explained
    QString connexionARetablir(int row) const; // empty when the connection is fine
    // Consent ended or a connection that waits for its holder.
    bool aTraiter(int row) const;

    // Numbers and dates by value, texts ignoring case; equal rows keep their order.
    // A negative column gives the order of charger() back.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The documented reading of a consent end date; null when unreadable.
    static QDate lireDate(const QVariant &value);
    static Consentement etatConsentement(const QVariant &value, const QDate &today);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override;

private:
    QString affichage(int row, int col) const;
    // Puts the rows in the order of `ordre` (stored row of each position).
    void permuter(const std::vector<size_t> &ordre);
    std::vector<size_t> ordreDocumente() const;
    QVariant cleTri(size_t row, int col) const;

    QStringList m_champs;
    QStringList m_titres;
    std::vector<std::vector<QVariant>> m_lignes;
    std::vector<QString> m_banques; // nom_banque as shown
    std::vector<Consentement> m_etats;
    std::vector<QString> m_ecartsSolde;
    std::vector<QString> m_connexions;
    std::vector<size_t> m_rangs; // position of each row in the order of charger()
    int m_colBanque = -1;
    int m_colIban = -1;
};
