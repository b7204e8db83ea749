/*
 * Stores the displayed lines of the export selection compactly. Each line is a fixed record
 * holding ids, amount, dates as Julian days, flags, and indexes into shared tables of accounts,
 * value-date texts and modifications. Its five texts are packed with length prefixes into large
 * blocks, addressed by a 64-bit block/offset position. The reader registers each account with
 * compte and adds lines with ajouter; ordonnerCompte then sorts the account's range into the
 * grids' order and adds it to the counters. reprendre copies a range from another store,
 * re-indexing its shared tables, and the accessors decode records back into dates, texts and
 * ExportDisplayLine.
 */
#include "export/LignesAffichees.h"

#include "common/FrenchFormat.h"

#include <algorithm>
#include <cstring>

namespace {

// Texts of a million lines fill a few hundred blocks; a block is given back to the
// system as soon as it is freed.
constexpr std::size_t kTailleBloc = 1 << 20;

// Writes the length as a base-128 varint, low bits first: seven bits per byte, high bit set on
// every byte but the last. Example: 300 gives 0xAC, then 0x02.
void ecrireLongueur(char *&APosition, std::size_t ALongueur)
{
    while (ALongueur >= 0x80) {
        *APosition++ = static_cast<char>((ALongueur & 0x7F) | 0x80);
        ALongueur >>= 7;
    }
    *APosition++ = static_cast<char>(ALongueur);
}

// Reverses ecrireLongueur and leaves APosition just past the prefix: 0xAC 0x02 reads 0x2C | (2 <<
// 7) = 44 + 256 = 300.
std::size_t lireLongueur(const char *&APosition)
{
    std::size_t longueur = 0;
    int decalage = 0;
    while (true) {
        const auto octet = static_cast<unsigned char>(*APosition++);
        longueur |= static_cast<std::size_t>(octet & 0x7F) << decalage;
        if ((octet & 0x80) == 0)
            return longueur;
        decalage += 7;
    }
}

// Number of bytes ecrireLongueur writes for ALongueur: 1 below 128, 2 up to 16383, and so on.
// ajouter uses it to reserve exactly the room the texts need.
std::size_t tailleLongueur(std::size_t ALongueur)
{
    std::size_t n = 1;
    while (ALongueur >= 0x80) {
        ALongueur >>= 7;
        ++n;
    }
    return n;
}

QString depuisUtf8(std::string_view AOctets)
{
    return QString::fromUtf8(AOctets.data(), static_cast<qsizetype>(AOctets.size()));
}

// QString::compare of the two texts, without converting them when both are ASCII.
int comparerTextes(std::string_view a, std::string_view b)
{
    // For ASCII texts, byte order equals QString::compare's order, so no conversion is needed; the
    // result is reduced to -1, 0 or 1, and avant only uses its sign.
    if (LignesAffichees::ascii(a) && LignesAffichees::ascii(b)) {
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return depuisUtf8(a).compare(depuisUtf8(b));
}

// Shared empty modification returned by modifiee for lines without one, so that the accessor can
// always return a reference.
const OperationModifiee &sansModification()
{
    static const OperationModifiee aucune;
    return aucune;
}

} // namespace

LignesAffichees::LignesAffichees() = default;
LignesAffichees::~LignesAffichees() = default;

bool LignesAffichees::ascii(std::string_view ATexte)
{
    for (const char c : ATexte) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void LignesAffichees::vider()
{
    // Swapped with empty ones so that the memory goes back at once.
    std::vector<Ligne>().swap(m_lignes);
    std::vector<Compte>().swap(m_comptes);
    std::vector<QString>().swap(m_textesValeur);
    std::vector<OperationModifiee>().swap(m_modifiees);
    std::vector<std::unique_ptr<char[]>>().swap(m_blocs);
    // Zero free room makes the next reserver open a fresh block.
    m_libreDansBloc = 0;
    m_positionDansBloc = 0;
    m_comptees = 0;
    m_retirees = 0;
    m_aExporter = 0;
    m_nombreModifiees = 0;
}

// Searches back from the newest account and stops after the nine most recent. A match older than
// that is not found, and the account is appended again under a new index.
std::uint32_t LignesAffichees::compte(const Compte &ACompte)
{
    // An account's lines come together: the last account is nearly always the one.
    for (std::size_t i = m_comptes.size(); i-- > 0;) {
        const Compte &c = m_comptes[i];
        if (c.ibanNul == ACompte.ibanNul && c.iban == ACompte.iban && c.type_compte == ACompte.type_compte
            && c.account_id == ACompte.account_id)
            return static_cast<std::uint32_t>(i);
        if (m_comptes.size() - i > 8)
            break;
    }
    m_comptes.push_back(ACompte);
    return static_cast<std::uint32_t>(m_comptes.size() - 1);
}

// Bump allocation. A request larger than what is left opens a new block of kTailleBloc bytes, or
// of the request's own size when larger, and the rest of the old block stays unused. The position
// packs the block index into the high 32 bits and the offset into the low 32: block 2, offset 100
// gives (2 << 32) | 100.
char *LignesAffichees::reserver(std::size_t ATaille, std::uint64_t &APosition)
{
    if (ATaille > m_libreDansBloc) {
        const std::size_t taille = std::max(kTailleBloc, ATaille);
        m_blocs.push_back(std::make_unique<char[]>(taille));
        m_libreDansBloc = taille;
        m_positionDansBloc = 0;
    }
    APosition = (static_cast<std::uint64_t>(m_blocs.size() - 1) << 32) | m_positionDansBloc;
    char *debut = m_blocs.back().get() + m_positionDansBloc;
    m_positionDansBloc += ATaille;
    m_libreDansBloc -= ATaille;
    return debut;
}

void LignesAffichees::ajouter(const Saisie &ASaisie, std::uint32_t ACompte)
{
    Ligne l;
    l.ecriture_id = ASaisie.ecriture_id;
    l.compte_id = ASaisie.compte_id;
    l.montant = ASaisie.montant;
    l.compte = ACompte;
    if (ASaisie.dateEcriture.isValid())
        l.dateEcriture = static_cast<std::int32_t>(ASaisie.dateEcriture.toJulianDay());
    // Only years 1000 to 9999 are stored as a Julian day. Any other value date keeps its text in
    // m_textesValeur under a negative index (-1 for the first entry), and consecutive equal texts
    // share one entry.
    const int annee = ASaisie.dateValeur.isValid() ? ASaisie.dateValeur.year() : 0;
    if (annee >= 1000 && annee <= 9999) {
        l.dateValeur = static_cast<std::int32_t>(ASaisie.dateValeur.toJulianDay());
    } else if (!ASaisie.dateValeurTexte.isEmpty()) {
        if (m_textesValeur.empty() || m_textesValeur.back() != ASaisie.dateValeurTexte)
            m_textesValeur.push_back(ASaisie.dateValeurTexte);
        l.dateValeur = -static_cast<std::int32_t>(m_textesValeur.size());
    }
    l.drapeaux
        = static_cast<std::uint8_t>((ASaisie.dejaExportee ? kDejaExportee : 0)
                                    | (ASaisie.future ? kFuture : 0) | (ASaisie.retiree ? kRetiree : 0));
    // A modification is kept only when it is real and the line is not removed, which matches
    // compter counting modified lines only among lines not removed.
    if (ASaisie.modifiee && ASaisie.modifiee->estModifiee() && !ASaisie.retiree) {
        m_modifiees.push_back(*ASaisie.modifiee);
        l.modifiee = static_cast<std::uint32_t>(m_modifiees.size() - 1);
    }

    // This order fixes the ranks texteA reads: 0 description, 1 original label, 2 reference, 3
    // updatedAt, 4 deletedDate. utf8 uses Texte's values as these ranks, and avant reads rank 2.
    const std::string_view textes[] = { ASaisie.description, ASaisie.libelleOrigine, ASaisie.reference,
                                        ASaisie.updatedAt, ASaisie.deletedDate };
    std::size_t taille = 0;
    for (const std::string_view t : textes)
        taille += tailleLongueur(t.size()) + t.size();
    // The texts lie back to back in one reservation, so reprendre can copy them as one piece.
    // Texts of 5, 0, 12, 19 and 0 bytes take 6 + 1 + 13 + 20 + 1 = 41 bytes.
    char *p = reserver(taille, l.textes);
    for (const std::string_view t : textes) {
        ecrireLongueur(p, t.size());
        // memcpy is skipped for an empty view, whose data pointer may be null.
        if (!t.empty())
            std::memcpy(p, t.data(), t.size());
        p += t.size();
    }

    m_lignes.push_back(l);
}

// Walks the length prefixes from the line's start, skipping the earlier texts; ARang must be below
// 5 or the walk runs past the line.
std::string_view LignesAffichees::texteA(std::uint64_t APosition, int ARang) const
{
    const char *p = m_blocs[static_cast<std::size_t>(APosition >> 32)].get() + (APosition & 0xFFFFFFFFu);
    for (int i = 0;; ++i) {
        const std::size_t longueur = lireLongueur(p);
        if (i == ARang)
            return { p, longueur };
        p += longueur;
    }
}

std::string_view LignesAffichees::utf8(std::size_t i, Texte ATexte) const
{
    return texteA(m_lignes[i].textes, static_cast<int>(ATexte));
}

QString LignesAffichees::texte(std::size_t i, Texte ATexte) const
{
    return depuisUtf8(utf8(i, ATexte));
}

QDate LignesAffichees::dateEcriture(std::size_t i) const
{
    const std::int32_t jour = m_lignes[i].dateEcriture;
    return jour == kSansDate ? QDate() : QDate::fromJulianDay(jour);
}

QDate LignesAffichees::dateValeurDate(std::size_t i) const
{
    const std::int32_t v = m_lignes[i].dateValeur;
    // Negative values are value dates kept only as text, which have no QDate.
    return v == kSansDate || v < 0 ? QDate() : QDate::fromJulianDay(v);
}

QString LignesAffichees::dateValeur(std::size_t i) const
{
    const std::int32_t v = m_lignes[i].dateValeur;
    if (v == kSansDate)
        return QString();
    if (v < 0)
        return m_textesValeur[static_cast<std::size_t>(-v - 1)];
    return FrenchFormat::displayDate(QDate::fromJulianDay(v));
}

// A zero amount is neither a debit nor a credit.
std::optional<double> LignesAffichees::debit(std::size_t i) const
{
    const double m = m_lignes[i].montant;
    return m < 0 ? std::optional<double>(-m) : std::nullopt;
}

std::optional<double> LignesAffichees::credit(std::size_t i) const
{
    const double m = m_lignes[i].montant;
    return m > 0 ? std::optional<double>(m) : std::nullopt;
}

const OperationModifiee &LignesAffichees::modifiee(std::size_t i) const
{
    const std::uint32_t m = m_lignes[i].modifiee;
    return m == kAucune ? sansModification() : m_modifiees[m];
}

// Grid order: later entry date first, then reference descending, lines not removed before removed
// ones, accounts with a null IBAN first, and finally ascending compte_id and ecriture_id so that
// no two distinct lines tie.
bool LignesAffichees::avant(const LignesAffichees &AStore, const Ligne &a, const Ligne &b)
{
    if (a.dateEcriture != b.dateEcriture)
        return a.dateEcriture > b.dateEcriture;
    if (const int c = comparerTextes(AStore.texteA(a.textes, 2), AStore.texteA(b.textes, 2)); c != 0)
        return c > 0;
    const bool retireeA = (a.drapeaux & kRetiree) != 0;
    const bool retireeB = (b.drapeaux & kRetiree) != 0;
    if (retireeA != retireeB)
        return retireeB;
    const bool nulA = AStore.m_comptes[a.compte].ibanNul;
    const bool nulB = AStore.m_comptes[b.compte].ibanNul;
    if (nulA != nulB)
        return nulA;
    if (a.compte_id != b.compte_id)
        return a.compte_id < b.compte_id;
    return a.ecriture_id < b.ecriture_id;
}

void LignesAffichees::ordonnerCompte(std::size_t ADebut)
{
    // Sorts only the current account's lines, from ADebut to the end. stable_sort keeps the read
    // order for lines that compare equal.
    std::stable_sort(m_lignes.begin() + static_cast<std::ptrdiff_t>(ADebut), m_lignes.end(),
                     [this](const Ligne &a, const Ligne &b) { return avant(*this, a, b); });
    compter(ADebut);
}

// Adds only lines from ADebut onward, so each range is counted once. A removed line counts only as
// removed; any other line counts as to export when not yet exported, and as modified when it
// carries a modification.
void LignesAffichees::compter(std::size_t ADebut)
{
    for (std::size_t i = ADebut; i < m_lignes.size(); ++i) {
        const Ligne &l = m_lignes[i];
        if ((l.drapeaux & kRetiree) != 0) {
            ++m_retirees;
            continue;
        }
        if ((l.drapeaux & kDejaExportee) == 0)
            ++m_aExporter;
        if (l.modifiee != kAucune)
            ++m_nombreModifiees;
    }
    m_comptees = m_lignes.size();
}

// Appends lines ADebut to AFin of ASource. Account indexes are translated through compte, once per
// run of lines from the same account. Value-date texts and modifications are copied into this
// store's tables, and the packed texts into new reservations.
void LignesAffichees::reprendre(const LignesAffichees &ASource, std::size_t ADebut, std::size_t AFin)
{
    const std::size_t debut = m_lignes.size();
    std::uint32_t compteSource = kAucune;
    std::uint32_t compteIci = 0;
    for (std::size_t i = ADebut; i < AFin; ++i) {
        Ligne l = ASource.m_lignes[i];
        if (l.compte != compteSource) {
            compteSource = l.compte;
            compteIci = compte(ASource.m_comptes[compteSource]);
        }
        l.compte = compteIci;
        if (l.dateValeur != kSansDate && l.dateValeur < 0) {
            const QString &texte = ASource.m_textesValeur[static_cast<std::size_t>(-l.dateValeur - 1)];
            if (m_textesValeur.empty() || m_textesValeur.back() != texte)
                m_textesValeur.push_back(texte);
            l.dateValeur = -static_cast<std::int32_t>(m_textesValeur.size());
        }
        if (l.modifiee != kAucune) {
            m_modifiees.push_back(ASource.m_modifiees[l.modifiee]);
            l.modifiee = static_cast<std::uint32_t>(m_modifiees.size() - 1);
        }
        // The line's texts lie one after the other: copied as one piece.
        const char *source
            = ASource.m_blocs[static_cast<std::size_t>(l.textes >> 32)].get() + (l.textes & 0xFFFFFFFFu);
        const char *fin = source;
        // Skips the five length-prefixed texts to find where the line's piece ends.
        for (int t = 0; t < 5; ++t) {
            const std::size_t longueur = lireLongueur(fin);
            fin += longueur;
        }
        const auto taille = static_cast<std::size_t>(fin - source);
        std::memcpy(reserver(taille, l.textes), source, taille);
        m_lignes.push_back(l);
    }
    compter(debut);
}

// Only shortens the line records: the counters, blocks and shared tables keep what they held.
void LignesAffichees::retirerApres(std::size_t ATaille)
{
    if (ATaille < m_lignes.size())
        m_lignes.resize(ATaille);
}

int LignesAffichees::comparerUtf8(std::string_view a, std::string_view b)
{
    return comparerTextes(a, b);
}

// Builds one line in full, converting each text from UTF-8 and the value date back to its display
// text.
ExportDisplayLine LignesAffichees::ligne(std::size_t i) const
{
    ExportDisplayLine l;
    const Compte &c = compteDe(i);
    l.ecriture_id = ecritureId(i);
    l.Date_ecriture = dateEcriture(i);
    l.date_valeur = dateValeur(i);
    l.description = texte(i, Texte::Description);
    l.libelle_origine = texte(i, Texte::LibelleOrigine);
    l.deja_exportee = dejaExportee(i) ? 1 : 0;
    l.debit = debit(i);
    l.credit = credit(i);
    l.reference = texte(i, Texte::Reference);
    l.account_id = c.account_id;
    l.iban = c.iban;
    l.type_compte = c.type_compte;
    l.updated_at = texte(i, Texte::UpdatedAt);
    l.future = future(i);
    l.retiree = retiree(i);
    l.deleted_date = texte(i, Texte::DeletedDate);
    l.modifiee = modifiee(i);
    return l;
}
