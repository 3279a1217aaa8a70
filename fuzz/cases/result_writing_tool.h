#pragma once

#include <string>

namespace quarnelle::fuzzing {

// What the next run of the tool writes as its result file.
void SetNextResult(const std::string& bytes);

}  // namespace quarnelle::fuzzing
