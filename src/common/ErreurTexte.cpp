/*
 * Prefers the stored QString of the program's own exceptions; for any other exception it decodes
 * what() as UTF-8.
 */
#include "common/ErreurTexte.h"

QString ErreurTexte(const std::exception &e)
{
    if (const auto *propre = dynamic_cast<const ErreurAvecTexte *>(&e))
        return propre->message();
    return QString::fromUtf8(e.what());
}
