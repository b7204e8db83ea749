/*
 * Fills one reusable UTF-8 buffer with the texts of a history row and binds them to single or bulk
 * inserts. remplir clears the buffer and appends each field in enum order, recording its start,
 * length and null flag; texte() returns a view into the buffer. Binding hands those views over
 * without copying, so remplir must not run again until the statements bound from the previous row
 * have stepped.
 */
#include "sync/EcritureUtf8.h"

#include "db/InsertionEnMasse.h"
#include "db/Instruction.h"
#include "sync/EcritureHistorique.h"

#include <QByteArray>

// Scans for the first UTF-16 unit at or above 0x80. When there is none, each unit is one ASCII
// byte and is stored directly, so "FR76" becomes 4 bytes.
void EcritureUtf8::ajouterUtf8(std::string &AOut, const QString &AText)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    if (i == n) {
        // Bank texts are nearly always plain ASCII: copy without a conversion.
        const std::size_t debut = AOut.size();
        AOut.resize(debut + static_cast<std::size_t>(n));
        for (qsizetype k = 0; k < n; ++k)
            AOut[debut + static_cast<std::size_t>(k)] = static_cast<char>(p[k]);
        return;
    }
    // A single non-ASCII unit sends the whole text through toUtf8, including the ASCII prefix
    // already scanned.
    const QByteArray utf8 = AText.toUtf8();
    AOut.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The start is recorded before appending, so a null or empty field gets length 0 at the current
// end. Offsets are kept instead of pointers because appends may move the buffer.
void EcritureUtf8::ajouter(Champ AChamp, const QString &AText, bool ANul)
{
    m_debuts[AChamp] = m_buffer.size();
    m_nuls[AChamp] = ANul;
    if (!ANul)
        ajouterUtf8(m_buffer, AText);
    m_longueurs[AChamp] = m_buffer.size() - m_debuts[AChamp];
}

void EcritureUtf8::remplir(const EcritureHistorique &AHistorique)
{
    const TransactionBridge &r = *AHistorique;
    m_buffer.clear();
    ajouter(Id, r.id);
    ajouter(AccountId, r.account_id);
    ajouter(ItemId, r.item_id);
    ajouter(Iban, r.iban);
    ajouter(BankName, r.bank_name);
    ajouter(AccountName, r.account_name);
    ajouter(AccountType, r.account_type);

    // Written by hand as yyyy-MM-dd. A missing date or a year outside 0 to 9999, which could not
    // fit four digits, leaves the field null with length 0; year 987 is written as 0987.
    m_debuts[DateEcriture] = m_buffer.size();
    m_nuls[DateEcriture] = true;
    int y = 0;
    int m = 0;
    int d = 0;
    if (r.date.isValid()) {
        r.date.getDate(&y, &m, &d);
        if (y >= 0 && y <= 9999) {
            const char texte[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                                    char('0' + y % 10),   '-',
                                    char('0' + m / 10),   char('0' + m % 10),
                                    '-',                  char('0' + d / 10),
                                    char('0' + d % 10)};
            m_buffer.append(texte, sizeof texte);
            m_nuls[DateEcriture] = false;
        }
    }
    m_longueurs[DateEcriture] = m_buffer.size() - m_debuts[DateEcriture];

    // Only DateIso turns a null QString into NULL; the other fields bind an empty text even when
    // their QString is null.
    ajouter(DateIso, r.date_iso, r.date_iso.isNull());
    ajouter(Description, r.description);
    ajouter(ProviderDescription, r.provider_description);
    ajouter(AmountTxt, r.amount_txt);
    ajouter(CurrencyCode, r.currency_code);
    ajouter(OperationType, r.operation_type);
    ajouter(BookingDate, r.booking_date);
    ajouter(TransactionDate, r.transaction_date);
    ajouter(ValueDate, r.value_date);
    ajouter(UpdatedAt, r.updated_at);
}

// Binds NULL or the field's view of the buffer, whose bytes are read only when the statement
// steps.
void EcritureUtf8::lier(Instruction &AQuery, int AIndex, Champ AChamp) const
{
    if (estNul(AChamp))
        AQuery.bindNull(AIndex);
    else
        AQuery.bindUtf8Static(AIndex, texte(AChamp));
}

void EcritureUtf8::lier(InsertionEnMasse &AInsertion, int AIndex, Champ AChamp) const
{
    if (estNul(AChamp))
        AInsertion.bindNull(AIndex);
    else
        AInsertion.bindUtf8Static(AIndex, texte(AChamp));
}
