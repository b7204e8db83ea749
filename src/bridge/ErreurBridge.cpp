/*
 * Turns an error answer's body into one readable French line, built from the documented fields
 * when the body parses as JSON and falling back to the raw body, cut by texteBody, in every other
 * case.
 */
#include "bridge/ErreurBridge.h"

#include "bridge/BridgeTransport.h"
#include "bridge/JsonDocument.h"

#include <QStringList>

QString ErreurBridge::texte(const QByteArray &ABody)
{
    // A body of whitespace only counts as empty.
    if (ABody.trimmed().isEmpty())
        return QStringLiteral("(reponse vide)");
    JsonDocument document;
    if (document.load(ABody)) {
        const QString code = document.stringOf(QStringLiteral("code")).trimmed();
        const QString propriete = document.stringOf(QStringLiteral("property")).trimmed();
        const QString message = document.stringOf(QStringLiteral("message")).trimmed();
        // A property alone is not enough: without a code or a message the body is shown as it
        // came.
        if (!code.isEmpty() || !message.isEmpty()) {
            QStringList details;
            if (!code.isEmpty())
                details << QStringLiteral("code ") + code;
            if (!propriete.isEmpty())
                details << QStringLiteral("champ ") + propriete;
            const QString detail = details.join(QStringLiteral(", "));
            if (message.isEmpty())
                return detail;
            // Example: code c, property p and message m give "m (code c, champ p)"; a code alone
            // gives "code c".
            return detail.isEmpty() ? message : message + QStringLiteral(" (") + detail + QLatin1Char(')');
        }
    }
    return BridgeTransport::texteBody(ABody);
}
