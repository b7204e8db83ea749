#include "export/Camt053Export.h"

#include <QXmlStreamWriter>

#include <cmath>
#include <cstdlib>

namespace Camt053Export {

namespace {

const QString kNamespace = QStringLiteral("urn:iso:std:iso:20022:tech:xsd:camt.053.001.02");
constexpr int kUstrdMax = 140;

QString montant(qint64 centimes)
{
    const qint64 valeur = std::llabs(centimes);
    return QString::number(valeur / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(valeur % 100, 2, 10, QLatin1Char('0'));
}

QString sens(qint64 centimes)
{
    return centimes < 0 ? QStringLiteral("DBIT") : QStringLiteral("CRDT");
}

// XML 1.0 refuses most control characters: a label from the bank may carry some.
QString texteXml(const QString &ATexte)
{
    QString out;
    out.reserve(ATexte.size());
    for (const QChar c : ATexte)
        out += (c.unicode() < 0x20 || c.isNonCharacter() || c.isSurrogate()) ? QChar(u' ') : c;
    return out;
}

void date(QXmlStreamWriter &AXml, const QString &ABalise, const QDate &ADate)
{
    AXml.writeStartElement(ABalise);
    AXml.writeTextElement(QStringLiteral("Dt"), ADate.toString(Qt::ISODate));
    AXml.writeEndElement();
}

void solde(QXmlStreamWriter &AXml, const QString &ACode, qint64 ACentimes, const QString &ADevise,
           const QDate &ADate)
{
    AXml.writeStartElement(QStringLiteral("Bal"));
    AXml.writeStartElement(QStringLiteral("Tp"));
    AXml.writeStartElement(QStringLiteral("CdOrPrtry"));
    AXml.writeTextElement(QStringLiteral("Cd"), ACode);
    AXml.writeEndElement();
    AXml.writeEndElement();
    AXml.writeStartElement(QStringLiteral("Amt"));
    AXml.writeAttribute(QStringLiteral("Ccy"), ADevise);
    AXml.writeCharacters(montant(ACentimes));
    AXml.writeEndElement();
    AXml.writeTextElement(QStringLiteral("CdtDbtInd"), sens(ACentimes));
    date(AXml, QStringLiteral("Dt"), ADate);
    AXml.writeEndElement();
}

void entree(QXmlStreamWriter &AXml, const MouvementReleve &AMouvement, const QString &ADevise)
{
    AXml.writeStartElement(QStringLiteral("Ntry"));
    AXml.writeStartElement(QStringLiteral("Amt"));
    AXml.writeAttribute(QStringLiteral("Ccy"), ADevise);
    AXml.writeCharacters(montant(AMouvement.centimes));
    AXml.writeEndElement();
    AXml.writeTextElement(QStringLiteral("CdtDbtInd"), sens(AMouvement.centimes));
    AXml.writeTextElement(QStringLiteral("Sts"), QStringLiteral("BOOK"));
    date(AXml, QStringLiteral("BookgDt"), AMouvement.dateComptable);
    date(AXml, QStringLiteral("ValDt"), AMouvement.dateValeur);
    const QString reference = texteXml(AMouvement.idBridge).left(35);
    if (!reference.isEmpty())
        AXml.writeTextElement(QStringLiteral("AcctSvcrRef"), reference);
    AXml.writeStartElement(QStringLiteral("BkTxCd"));
    AXml.writeStartElement(QStringLiteral("Prtry"));
    AXml.writeTextElement(QStringLiteral("Cd"), QStringLiteral("NOTPROVIDED"));
    AXml.writeEndElement();
    AXml.writeEndElement();
    const QString libelle = texteXml(AMouvement.libelle);
    if (!libelle.isEmpty()) {
        AXml.writeStartElement(QStringLiteral("NtryDtls"));
        AXml.writeStartElement(QStringLiteral("TxDtls"));
        AXml.writeStartElement(QStringLiteral("RmtInf"));
        for (qsizetype debut = 0; debut < libelle.size(); debut += kUstrdMax)
            AXml.writeTextElement(QStringLiteral("Ustrd"), libelle.mid(debut, kUstrdMax));
        AXml.writeEndElement();
        AXml.writeEndElement();
        AXml.writeEndElement();
    }
    AXml.writeEndElement();
}

} // namespace

QByteArray Document(const ReleveCompte &AReleve)
{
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
    xml.writeTextElement(QStringLiteral("MsgId"),
                         QStringLiteral("TRESOLINE-")
                             + AReleve.creation.toString(QStringLiteral("yyyyMMddHHmmsszzz")));
    xml.writeTextElement(QStringLiteral("CreDtTm"), cree);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Stmt"));
    xml.writeTextElement(QStringLiteral("Id"),
                         QStringLiteral("RLV-") + AReleve.debut.toString(QStringLiteral("yyyyMMdd"))
                             + QLatin1Char('-') + AReleve.fin.toString(QStringLiteral("yyyyMMdd"))
                             + QLatin1Char('-') + AReleve.creation.toString(QStringLiteral("HHmmss")));
    xml.writeTextElement(QStringLiteral("CreDtTm"), cree);
    xml.writeStartElement(QStringLiteral("FrToDt"));
    xml.writeTextElement(QStringLiteral("FrDtTm"),
                         AReleve.debut.toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
    xml.writeTextElement(QStringLiteral("ToDtTm"),
                         AReleve.fin.toString(Qt::ISODate) + QStringLiteral("T23:59:59"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Acct"));
    xml.writeStartElement(QStringLiteral("Id"));
    xml.writeTextElement(QStringLiteral("IBAN"), AReleve.iban);
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("Ccy"), AReleve.devise);
    xml.writeEndElement();
    const qint64 ouverture = std::llround(AReleve.soldes.ouverture * 100.0);
    const qint64 cloture = std::llround(AReleve.soldes.cloture * 100.0);
    solde(xml, QStringLiteral("OPBD"), ouverture, AReleve.devise, AReleve.debut.addDays(-1));
    solde(xml, QStringLiteral("CLBD"), cloture, AReleve.devise, AReleve.fin);
    for (const MouvementReleve &m : AReleve.mouvements)
        entree(xml, m, AReleve.devise);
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
