#pragma once

#include "common/ErreurTexte.h"

// Failure of an export that is not a database error: a refused re-export, a file
// that cannot be written. Like DbError it carries its French text (ErreurTexte), and the
// place where the user's action began can catch both as std::exception.
class ExportError final : public ErreurAvecTexte
{
public:
    using ErreurAvecTexte::ErreurAvecTexte;
};
