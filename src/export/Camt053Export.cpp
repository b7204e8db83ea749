/*
 * Builds a camt.053 XML statement from a ReleveCompte with QXmlStreamWriter. It writes a group
 * header, then one Stmt with its period and account, opening and closing balances, and one Ntry
 * per movement. Amounts are turned by DeviseReleve into integer minor units and written unsigned
 * by Montant, with the sign carried by a separate CdtDbtInd of DBIT or CRDT. Labels and references
 * go through texteXml, and labels are split by Morceaux into Ustrd pieces.
 */
#include "export/Camt053Export.h"

#include "export/DeviseReleve.h"
#include "export/LibelleReleve.h"

#include <QXmlStreamWriter>

#include <cstdlib>

namespace Camt053Export {

namespace {

const QString kNamespace = QStringLiteral("urn:iso:std:iso:20022:tech:xsd:camt.053.001.02");
constexpr qsizetype kUstrdMax = 140; // Max140Text
constexpr qsizetype kRefMax = 35; // Max35Text

QString sens(qint64 AUnites)
{
    // A zero amount is written as a credit.
    return AUnites < 0 ? QStringLiteral("DBIT") : QStringLiteral("CRDT");
}

// XML 1.0 refuses control characters, lone surrogates, U+FFFE and U+FFFF; a label from
// the bank may carry some. Pairs of surrogates (emoji, ...) stay.
QString texteXml(const QString &ATexte)
{
    QString out = LibelleReleve::SansControles(ATexte);
    // Walks UTF-16 code units. A valid high-low pair is stepped over as one character, and any
    // other surrogate or either noncharacter becomes a space, so the length never changes.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            out[i] = QChar(u' ');
    }
    return out;
}

void date(QXmlStreamWriter &AXml, const QString &ABalise, const QDate &ADate)
{
    AXml.writeStartElement(ABalise);
    AXml.writeTextElement(QStringLiteral("Dt"), ADate.toString(Qt::ISODate));
    AXml.writeEndElement();
}

void montant(QXmlStreamWriter &AXml, qint64 AUnites, const DeviseReleve &ADevise)
{
    AXml.writeStartElement(QStringLiteral("Amt"));
    AXml.writeAttribute(QStringLiteral("Ccy"), ADevise.code());
    AXml.writeCharacters(Camt053Export::Montant(AUnites, ADevise.decimales()));
    AXml.writeEndElement();
}

void solde(QXmlStreamWriter &AXml, const QString &ACode, qint64 AUnites, const DeviseReleve &ADevise,
           const QDate &ADate)
{
    AXml.writeStartElement(QStringLiteral("Bal"));
    AXml.writeStartElement(QStringLiteral("Tp"));
    AXml.writeStartElement(QStringLiteral("CdOrPrtry"));
    AXml.writeTextElement(QStringLiteral("Cd"), ACode);
    AXml.writeEndElement();
    AXml.writeEndElement();
    montant(AXml, AUnites, ADevise);
    AXml.writeTextElement(QStringLiteral("CdtDbtInd"), sens(AUnites));
    date(AXml, QStringLiteral("Dt"), ADate);
    AXml.writeEndElement();
}

void texteSimple(QXmlStreamWriter &AXml, const QString &ABalise, const QString &ATexte)
{
    // An empty text writes no element, so an optional element is left out rather than written
    // empty.
    if (!ATexte.isEmpty())
        AXml.writeTextElement(ABalise, ATexte);
}

void entree(QXmlStreamWriter &AXml, const MouvementReleve &AMouvement, const DeviseReleve &ADevise)
{
    // The sign is taken after conversion to units, so it always matches the amount written.
    const qint64 unites = ADevise.enUnites(AMouvement.montant);
    AXml.writeStartElement(QStringLiteral("Ntry"));
    montant(AXml, unites, ADevise);
    AXml.writeTextElement(QStringLiteral("CdtDbtInd"), sens(unites));
    AXml.writeTextElement(QStringLiteral("Sts"), QStringLiteral("BOOK"));
    date(AXml, QStringLiteral("BookgDt"), AMouvement.dateComptable);
    date(AXml, QStringLiteral("ValDt"), AMouvement.dateValeur);
    // The reference is cleaned, trimmed, then cut to the 35 characters of Max35Text.
    const QString reference = texteXml(AMouvement.idBridge).trimmed().left(kRefMax);
    texteSimple(AXml, QStringLiteral("AcctSvcrRef"), reference);
    AXml.writeStartElement(QStringLiteral("BkTxCd"));
    AXml.writeStartElement(QStringLiteral("Prtry"));
    AXml.writeTextElement(QStringLiteral("Cd"), QStringLiteral("NOTPROVIDED"));
    AXml.writeEndElement();
    AXml.writeEndElement();
    // Importers read the reference either on the entry or in the transaction's details,
    // and the label from the transaction's details.
    QString libelle = texteXml(AMouvement.libelle).trimmed();
    // A label that is empty after cleaning falls back to LibelleReleve::Choisir, given only the
    // operation type.
    if (libelle.isEmpty())
        libelle = LibelleReleve::Choisir({}, {}, AMouvement.operationType);
    AXml.writeStartElement(QStringLiteral("NtryDtls"));
    AXml.writeStartElement(QStringLiteral("TxDtls"));
    if (!reference.isEmpty()) {
        AXml.writeStartElement(QStringLiteral("Refs"));
        AXml.writeTextElement(QStringLiteral("AcctSvcrRef"), reference);
        AXml.writeEndElement();
    }
    AXml.writeStartElement(QStringLiteral("RmtInf"));
    for (const QString &morceau : Camt053Export::Morceaux(libelle))
        AXml.writeTextElement(QStringLiteral("Ustrd"), morceau);
    AXml.writeEndElement();
    AXml.writeEndElement();
    AXml.writeEndElement();
    AXml.writeEndElement();
}

} // namespace

QString Montant(qint64 AUnites, int ADecimales)
{
    // The digits of the absolute value are padded to at least ADecimales + 1, so a digit always
    // stands before the point. For example, 5 units with 2 decimals give "005", then "0.05"; 1250
    // gives "1250", then "12.50".
    const QString chiffres
        = QString::number(std::llabs(AUnites)).rightJustified(ADecimales + 1, QLatin1Char('0'));
    // With zero decimals the padded digits are returned with no point: 15000 stays "15000".
    if (ADecimales <= 0)
        return chiffres;
    return chiffres.left(chiffres.size() - ADecimales) + QLatin1Char('.') + chiffres.right(ADecimales);
}

QStringList Morceaux(const QString &ATexte)
{
    QStringList morceaux;
    QString reste = ATexte;
    while (reste.size() > kUstrdMax) {
        // The last space that leaves a piece of at most kUstrdMax characters; a word longer
        // than a piece is cut.
        const qsizetype espace = reste.lastIndexOf(QLatin1Char(' '), kUstrdMax);
        // A space at index 0 would give an empty piece, so it is treated like no space and the
        // text is cut hard at 140.
        if (espace > 0) {
            morceaux << reste.left(espace);
            reste = reste.mid(espace + 1);
        } else {
            morceaux << reste.left(kUstrdMax);
            reste = reste.mid(kUstrdMax);
        }
    }
    // The remainder is added when it is non-empty or when no piece was made, so an empty label
    // still yields one empty Ustrd.
    if (!reste.isEmpty() || morceaux.isEmpty())
        morceaux << reste;
    return morceaux;
}

QByteArray Document(const ReleveCompte &AReleve)
{
    const DeviseReleve devise(AReleve.devise);
    QByteArray texte;
    QXmlStreamWriter xml(&texte);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    const QString cree = AReleve.creation.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    xml.writeStartDocument();
    xml.writeDefaultNamespace(kNamespace);
    xml.writeStartElement(kNamespace, QStringLiteral("Document"));
    xml.writeStartElement(QStringLiteral("BkToCstmrStmt"));
    xml.writeStartElement(QStringLiteral("GrpHdr"));
    // MsgId carries the creation time down to milliseconds, so two exports made in the same second
    // differ.
    xml.writeTextElement(QStringLiteral("MsgId"),
                         QStringLiteral("TRESOLINE-")
                             + AReleve.creation.toString(QStringLiteral("yyyyMMddHHmmsszzz")));
    xml.writeTextElement(QStringLiteral("CreDtTm"), cree);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Stmt"));
    // The statement Id is "RLV-", then the start and end dates as yyyyMMdd, then the creation time
    // as HHmmss, joined by hyphens.
    xml.writeTextElement(QStringLiteral("Id"),
                         QStringLiteral("RLV-") + AReleve.debut.toString(QStringLiteral("yyyyMMdd"))
                             + QLatin1Char('-') + AReleve.fin.toString(QStringLiteral("yyyyMMdd"))
                             + QLatin1Char('-') + AReleve.creation.toString(QStringLiteral("HHmmss")));
    xml.writeTextElement(QStringLiteral("CreDtTm"), cree);
    xml.writeStartElement(QStringLiteral("FrToDt"));
    // The period runs from midnight of the first day to the last second of the last day.
    xml.writeTextElement(QStringLiteral("FrDtTm"),
                         AReleve.debut.toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
    xml.writeTextElement(QStringLiteral("ToDtTm"),
                         AReleve.fin.toString(Qt::ISODate) + QStringLiteral("T23:59:59"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Acct"));
    xml.writeStartElement(QStringLiteral("Id"));
    xml.writeTextElement(QStringLiteral("IBAN"), AReleve.iban);
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("Ccy"), devise.code());
    xml.writeEndElement();
    // The opening is the closing less the entries, in the currency's units, so that
    // OPBD + the entries = CLBD whatever the rounding of the balances.
    const qint64 cloture = devise.enUnites(AReleve.soldes.cloture);
    qint64 ouverture = cloture;
    for (const MouvementReleve &m : AReleve.mouvements)
        ouverture -= devise.enUnites(m.montant);
    // The opening balance is dated the day before the period starts, and the closing balance the
    // period's last day.
    solde(xml, QStringLiteral("OPBD"), ouverture, devise, AReleve.debut.addDays(-1));
    solde(xml, QStringLiteral("CLBD"), cloture, devise, AReleve.fin);
    for (const MouvementReleve &m : AReleve.mouvements)
        entree(xml, m, devise);
    xml.writeEndElement(); // Stmt
    xml.writeEndElement(); // BkToCstmrStmt
    xml.writeEndElement(); // Document
    xml.writeEndDocument();
    return texte;
}

ExportUtils::FormatReleve Format()
{
    return { QStringLiteral("CAMT"), QStringLiteral("_camt053.xml"), {}, &Document };
}

} // namespace Camt053Export
