#pragma once

#include "common/ErreurTexte.h"

// An export stopped by its user before its files were recorded: it ends as a failed one
// does (no file delivered, no line stamped, its temporary files removed), but it is no
// error to report.
class ExportAnnule final : public ErreurAvecTexte
{
public:
    using ErreurAvecTexte::ErreurAvecTexte;
};
