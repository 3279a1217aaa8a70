#pragma once

#include <string>
#include <vector>

namespace quarnelle::client {

// "csv" when the instruction lines ask the tool for CSV output (a line
// CONFIG OUTPUT FORMAT CSV; the tool reads keywords without regard to case
// and to runs of blanks, and the last such line counts), "txt" otherwise.
std::string ResultExtension(const std::vector<std::string>& instructionLines);

// The file name of `path` without its folder and without its last extension:
// "runs/a.b.cif" gives "a.b". A leading dot starts no extension (".cif" stays).
std::string StemOf(const std::string& path);

// Where a batch writes the result for `cifPath`: in `folder`, the CIF's
// stem with `extension`.
std::string ResultPath(const std::string& folder, const std::string& cifPath,
                       const std::string& extension);

// Why results named by the stems of `cifPaths` would overwrite one another,
// naming both files, or empty when every stem is its own. Stems that differ
// only in case count as the same, as they are on the file systems of Windows.
std::string WhyStemsClash(const std::vector<std::string>& cifPaths);

}  // namespace quarnelle::client
