#pragma once

#include "export/ExportLine.h"

#include <functional>
#include <vector>

// Lines handed to a writer a batch at a time, in the working table's order: a batch
// holds whole IBANs (the lines without IBAN come first), so a writer keeps only the
// statement it is building. The working table is one batch; the command line reads the
// database one IBAN at a time instead of holding every selected line.
using LotLignes = std::function<void(const std::vector<ExportLine> &)>;
using SourceLignes = std::function<void(const LotLignes &)>;

// A source giving the lines of a table in one batch.
inline SourceLignes SourceTable(const std::vector<ExportLine> &ALignes)
{
    return [&ALignes](const LotLignes &ALot) {
        if (!ALignes.empty())
            ALot(ALignes);
    };
}
