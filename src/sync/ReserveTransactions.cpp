/*
 * Spills a run's transaction rows into an unnamed temporary file, one batch per call to Deposer,
 * and reads one batch back at a time. Each batch records its offset, row count, rows per account
 * id and periods, so nothing is kept in memory but that index. lot seeks to a batch and rebuilds
 * its rows into one reused table. exclureComptes only records ids and subtracts their counted
 * rows, so lot, total and periodes honour exclusions without rewriting the file. ecrireLigne and
 * lireLigne share one field order and encoding, so both must change together.
 */
#include "sync/ReserveTransactions.h"

#include <QDataStream>
#include <QDir>
#include <QTemporaryFile>

#include <limits>
#include <stdexcept>

namespace {

// Every text of a row, in one fixed order shared by writing and reading.
constexpr QString TransactionBridge::*kTextes[] = {
    &TransactionBridge::id,
    &TransactionBridge::account_id,
    &TransactionBridge::item_id,
    &TransactionBridge::iban,
    &TransactionBridge::bank_name,
    &TransactionBridge::account_name,
    &TransactionBridge::account_type,
    &TransactionBridge::date_iso,
    &TransactionBridge::description,
    &TransactionBridge::provider_description,
    &TransactionBridge::amount_txt,
    &TransactionBridge::currency_code,
    &TransactionBridge::operation_type,
    &TransactionBridge::booking_date,
    &TransactionBridge::transaction_date,
    &TransactionBridge::value_date,
    &TransactionBridge::updated_at,
};

// A null text stays null once read back (several columns store NULL for it).
void ecrireTexte(QDataStream &AFlux, const QString &ATexte)
{
    // A length of -1 marks null, distinct from 0 for an empty text.
    if (ATexte.isNull()) {
        AFlux << qint32(-1);
        return;
    }
    const QByteArray utf8 = ATexte.toUtf8();
    AFlux << qint32(utf8.size());
    AFlux.writeRawData(utf8.constData(), static_cast<int>(utf8.size()));
}

QString lireTexte(QDataStream &AFlux, QByteArray &ATampon)
{
    qint32 taille = 0;
    AFlux >> taille;
    if (taille < 0)
        return {};
    ATampon.resize(taille);
    AFlux.readRawData(ATampon.data(), taille);
    // Zero length gives an empty but non-null string, so null and empty stay distinct after
    // reading.
    return taille == 0 ? QStringLiteral("") : QString::fromUtf8(ATampon);
}

void ecrireLigne(QDataStream &AFlux, const TransactionBridge &ALigne)
{
    for (const auto champ : kTextes)
        ecrireTexte(AFlux, ALigne.*champ);
    // An invalid date is written as the minimum qint64, which lireLigne reads back as no date;
    // both flags share one byte, bit 1 for deleted and bit 2 for future.
    AFlux << qint64(ALigne.date.isValid() ? ALigne.date.toJulianDay() : std::numeric_limits<qint64>::min())
          << ALigne.amount << quint8((ALigne.deleted ? 1 : 0) | (ALigne.future ? 2 : 0));
}

TransactionBridge lireLigne(QDataStream &AFlux, QByteArray &ATampon)
{
    TransactionBridge ligne;
    for (const auto champ : kTextes)
        ligne.*champ = lireTexte(AFlux, ATampon);
    qint64 jour = 0;
    quint8 drapeaux = 0;
    AFlux >> jour >> ligne.amount >> drapeaux;
    if (jour != std::numeric_limits<qint64>::min())
        ligne.date = QDate::fromJulianDay(jour);
    ligne.deleted = (drapeaux & 1) != 0;
    ligne.future = (drapeaux & 2) != 0;
    return ligne;
}

[[noreturn]] void echec(const QString &ATexte)
{
    throw std::runtime_error(ATexte.toStdString());
}

} // namespace

ReserveTransactions::ReserveTransactions(const QString &ADossier) : m_dossier(ADossier)
{ }

ReserveTransactions::~ReserveTransactions() = default;

void ReserveTransactions::ouvrir()
{
    auto fichier
        = std::make_unique<QTemporaryFile>(QDir(m_dossier).filePath(QStringLiteral("synchro-XXXXXX.tmp")));
    if (!fichier->open())
        echec(QStringLiteral("Fichier temporaire de synchronisation impossible a creer dans ") + m_dossier
              + QStringLiteral(" : ") + fichier->errorString());
    // Unnamed from now on: the open handle keeps the data, a kill leaves no file.
    QFile::remove(fichier->fileName());
    // The name is already gone, so there is nothing left to remove on destruction; the data
    // disappears when the handle closes.
    fichier->setAutoRemove(false);
    m_fichier = std::move(fichier);
}

void ReserveTransactions::Deposer(TableTransactions &ALignes)
{
    if (!m_fichier)
        ouvrir();
    Lot lot;
    // A new batch always goes at the file's end; lot() may have moved the position, hence the seek
    // below.
    lot.debut = m_fichier->size();
    lot.lignes = ALignes.size();
    lot.periodes = PeriodeCompte::DesLignes(ALignes);
    m_fichier->seek(lot.debut);
    {
        QDataStream flux(m_fichier.get());
        for (const TransactionBridge &ligne : ALignes) {
            ecrireLigne(flux, ligne);
            ++lot.parCompte[ligne.account_id];
        }
        // The flush must succeed before the size is measured, otherwise octets would miss
        // unwritten bytes.
        if (flux.status() != QDataStream::Ok || !m_fichier->flush())
            echec(QStringLiteral("Ecriture impossible du fichier temporaire de synchronisation : ")
                  + m_fichier->errorString());
    }
    lot.octets = m_fichier->size() - lot.debut;
    m_lots.push_back(std::move(lot));
    // Emptying and releasing the caller's table is what keeps only one batch of rows in memory.
    ALignes.clear();
    ALignes.shrink_to_fit();
}

const TableTransactions &ReserveTransactions::lot(std::size_t AIndex)
{
    const Lot &lot = m_lots.at(AIndex);
    // The previous batch is released first, so the returned reference is valid only until the next
    // call.
    m_courant.clear();
    m_courant.shrink_to_fit();
    m_fichier->seek(lot.debut);
    QDataStream flux(m_fichier.get());
    QByteArray tampon;
    for (std::size_t i = 0; i < lot.lignes; ++i) {
        TransactionBridge ligne = lireLigne(flux, tampon);
        // Excluded ids are dropped while reading; the file itself is never rewritten.
        if (!m_exclus.contains(ligne.account_id))
            m_courant.push_back(std::move(ligne));
    }
    if (flux.status() != QDataStream::Ok)
        echec(QStringLiteral("Lecture impossible du fichier temporaire de synchronisation : ")
              + m_fichier->errorString());
    return m_courant;
}

std::size_t ReserveTransactions::total() const
{
    std::size_t n = 0;
    for (const Lot &lot : m_lots)
        n += lot.lignes;
    // Each excluded id's rows are counted once, so for batches holding 3 and 2 rows of account A,
    // excluding A lowers the total by 5.
    return n - m_exclues;
}

std::vector<PeriodeCompte> ReserveTransactions::periodes()
{
    std::vector<PeriodeCompte> toutes;
    for (const Lot &lot : m_lots) {
        for (const PeriodeCompte &p : lot.periodes) {
            if (!m_exclus.contains(p.accountId))
                toutes.push_back(p);
        }
    }
    return toutes;
}

std::size_t ReserveTransactions::exclureComptes(const QSet<QString> &AAccountIds)
{
    std::size_t retirees = 0;
    for (const QString &id : AAccountIds) {
        // An id excluded before is skipped, so its rows are not subtracted twice.
        if (m_exclus.contains(id))
            continue;
        m_exclus.insert(id);
        for (const Lot &lot : m_lots)
            retirees += lot.parCompte.value(id);
    }
    m_exclues += retirees;
    return retirees;
}
