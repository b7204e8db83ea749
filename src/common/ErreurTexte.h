#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// Base of the program's own exceptions (database errors, refused exports): they carry
// their French text whole, where what() only has its UTF-8 bytes.
class ErreurAvecTexte : public std::runtime_error
{
public:
    explicit ErreurAvecTexte(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    { }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The French text of an error caught where an action began.
QString ErreurTexte(const std::exception &e);
