#pragma once

#include <string>

#include "client/geometry_check.h"

namespace quarnelle::client {

// A structure's check as JSON Lines, for scripts: first one object for the
// structure, then one per row of its result, each on a line of its own.
//
// {"record":"structure","structure":CIF,"data_block":..,"state":S,"why":..,
//  "rows":N,"fragments":N,"unusual":N,"few_hits":N,"errors":N,"unreadable":N,
//  "unreadable_rows":[{"line":N,"why":..}],"notes":[..]}
// where S is "read whole", "partly read", "nothing checked" or "no result".
//
// {"record":"fragment","structure":CIF,"data_block":..,"line":N,"kind":K,
//  "atoms":[N..],"labels":[..]|null,"value":X,"hits":X,"mean":X,"median":X,
//  "sd":X,"z":X,"z_computed":B,"dmin":X,"distribution":{"minimum":X,
//  "maximum":X,"width":X,"counts":[..]}|null,"error":..|null,"flag":F,
//  "reason":..|null}
// where a figure the result lacks is null, K is null for an ERROR row of its
// own, and F is "unusual", "few hits", "error" or "none".
//
// Text is valid UTF-8: a byte that is not becomes U+FFFD.
std::string StructureJsonLines(const StructureCheck& check, const CheckLimits& limits);

}  // namespace quarnelle::client
