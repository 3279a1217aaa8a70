#pragma once

#include <string>
#include <vector>

#include "client/geometry_check.h"

namespace quarnelle::client {

// One self-contained HTML page for a job (`batch` false, one check) or a
// batch: no script, style, font or image from anywhere else, so that it
// reads the same when mailed or printed. A batch's page opens with an
// overview of its structures. Each structure shows its flagged fragments
// first, each with a histogram of its distribution (histogram_svg.h), then
// a table of all its fragments that sorts by any column and filters by kind.
std::string HtmlReport(const std::vector<StructureCheck>& checks, const CheckLimits& limits,
                       bool batch);

// `text` with &, <, >, " and ' written as entities.
std::string EscapeHtml(const std::string& text);

}  // namespace quarnelle::client
