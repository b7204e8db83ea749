#pragma once

#include <QByteArray>
#include <QString>

// The body of an error answer, made readable for a message or a report: the service
// documents its errors as {code, property, message}. Log lines keep the whole body.
class ErreurBridge final
{
public:
    ErreurBridge() = delete;

    // "message (code ..., champ ...)" from a body of the documented shape (the parts it
    // carries); any other body as it came, cut to what the log keeps; "(reponse vide)"
    // for an empty one.
    static QString texte(const QByteArray &ABody);
};
