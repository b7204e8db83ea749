// JsonDocument, the reader of every Bridge answer: any bytes are read or refused without
// a fault, and a document read back from its own compact text is the same document.
#include "FuzzHome.h"
#include "bridge/JsonDocument.h"
#include "bridge/TextesPartages.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// Whatever load accepts must round-trip and stay queryable and editable. Whatever it refuses must
// carry a reason.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    JsonDocument doc;
    // A refused text must set lastError. What emitCompact still gives must then be at most 4
    // bytes, so no part of the refused input survives as a document.
    if (!doc.load(text)) {
        fuzzVerifier(!doc.lastError().isEmpty(), "fuzz_json", QStringLiteral("refused without a reason"));
        fuzzVerifier(doc.emitCompact().size() <= 4, "fuzz_json",
                     QStringLiteral("refused text left a document"));
        return 0;
    }
    // A second load of the compact text must give the same bytes. This makes compact output a
    // fixed point after one pass.
    const QByteArray compact = doc.emitCompact();
    JsonDocument relu;
    fuzzVerifier(relu.load(compact), "fuzz_json",
                 QStringLiteral("own compact text refused: ") + relu.lastError());
    fuzzVerifier(relu.emitCompact() == compact, "fuzz_json",
                 QStringLiteral("compact text changed on reading back"));

    // The reads every reader makes.
    static const QStringList chemins = { QStringLiteral("access_token"),
                                         QStringLiteral("expires_at"),
                                         QStringLiteral("pagination.next_uri"),
                                         QStringLiteral("resources"),
                                         QStringLiteral("resources[0].id"),
                                         QStringLiteral("resources[i].amount"),
                                         QStringLiteral("code"),
                                         QStringLiteral("message") };
    // One TextesPartages object serves every path read, and each path is read with and without it.
    // Results are discarded, so these reads only need to finish without a fault.
    TextesPartages textes;
    for (const QString &chemin : chemins) {
        (void)doc.stringOf(chemin);
        (void)doc.stringOf(chemin, textes);
        (void)doc.boolOf(chemin);
        (void)doc.isNumber(chemin);
        (void)doc.sizeOfArray(chemin);
    }
    const int n = doc.sizeOfArray(QStringLiteral("resources"));
    // The 64-element cap bounds the time spent on one input when "resources" is a very large
    // array.
    for (int i = 0; i < n && i < 64; ++i) {
        // The check below expects putI(i) to make "[i]" in a path select element i. The element
        // read and the path read must then return the same text for every member.
        doc.putI(i);
        const JsonDocument::Element element = doc.element(QStringLiteral("resources"), i);
        for (const char *membre : { "id", "amount", "date", "deleted", "future", "name" }) {
            fuzzVerifier(element.stringOf(membre)
                             == doc.stringOf(QStringLiteral("resources[i].") + QLatin1String(membre)),
                         "fuzz_json", QStringLiteral("element and path read differ"));
            (void)element.stringOf(membre, textes);
            (void)element.boolOf(membre);
            (void)element.isNumber(membre);
        }
    }
    // Indented output asked for with a bound of 300 must not exceed 300 characters. The unbounded
    // call after it is only exercised.
    const QString indente = doc.emitIndented(300);
    fuzzVerifier(indente.size() <= 300, "fuzz_json", QStringLiteral("indented text beyond its bound"));
    (void)doc.emitIndented();
    // Request bodies are built this way; whatever the document, it stays writable.
    doc.updateString(QStringLiteral("pagination.next_uri"), QStringLiteral("/v3/x?after=1"));
    // After updateString the document must still emit compact text that load accepts.
    JsonDocument change;
    fuzzVerifier(change.load(doc.emitCompact()), "fuzz_json", QStringLiteral("changed document not JSON"));
    return 0;
}
