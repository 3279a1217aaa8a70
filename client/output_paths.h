#pragma once

#include <string>
#include <vector>

namespace quarnelle::client {

// A file a run reads or writes, with how the command line names it ("-o",
// "--report", "the CIF"), for the message.
struct NamedPath {
    std::string role;
    std::string path;
};

// Why one of `outputs` would replace one of `inputs` or another output, or
// empty when each output is a file of its own. Paths are compared as the
// files they lead to (device and inode, however spelled or linked); one not
// there yet by its folder's identity and its name. Standard input and
// output ("-") and devices such as /dev/null are never compared.
std::string WhyOutputsClash(const std::vector<NamedPath>& inputs,
                            const std::vector<NamedPath>& outputs);

}  // namespace quarnelle::client
