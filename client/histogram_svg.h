#pragma once

#include <string>

#include "client/result_reader.h"

namespace quarnelle::client {

// A small inline SVG of the fragment's distribution: one bar per bin, the
// mean ± sd shaded behind the bars and the structure's value marked by a
// line, the axis widened when the value lies outside the bins. A fragment
// without a distribution gets a box that says so, so that every flagged
// fragment has its picture.
std::string HistogramSvg(const Fragment& fragment);

}  // namespace quarnelle::client
