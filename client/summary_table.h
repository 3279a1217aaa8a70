#pragma once

#include <string>

#include "client/geometry_check.h"

namespace quarnelle::client {

// The table --summary prints after a single job: a heading that counts the
// flagged fragments, then the unusual ones (largest |z| first), those with
// too few hits, the tool's errors and the rows that could not be read, each
// fragment with its atoms, kind, value, mean, sd, z and hits. Text from the
// CIF and the result reaches the terminal with control characters escaped.
std::string SummaryText(const StructureCheck& check, const CheckLimits& limits);

}  // namespace quarnelle::client
