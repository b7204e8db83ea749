#pragma once

class DataModule;

// What a killed export left (temporary files, files recorded but not yet named) is
// finished or removed at each start, when no other process holds the installation's
// lock; an export in progress elsewhere is left alone and its own end, or the next
// export, does it.
namespace RepriseExports {

void auDemarrage(DataModule &dm);

} // namespace RepriseExports
