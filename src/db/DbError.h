#pragma once

#include "common/ErreurTexte.h"

// The one exception type of the database layer. Thrown by SqlQuery on any error,
// caught where the user's action (or the command) began.
class DbError final : public ErreurAvecTexte
{
public:
    using ErreurAvecTexte::ErreurAvecTexte;
};
