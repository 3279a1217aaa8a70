/*
 * Derives result-file names for a batch: the extension from the instruction lines, the stem of
 * each CIF path, the output path in a folder, and a check that no two inputs map to the same
 * result. Keywords and stems are compared through Upper, so their case does not matter.
 */
#include "client/result_names.h"

#include <cctype>
#include <map>
#include <sstream>

#include "platform/files.h"

namespace quarnelle::client {

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> UpperWords(const std::string& line) {
    std::istringstream in(Upper(line));
    std::vector<std::string> words;
    // Extraction by >> skips any run of whitespace, so "config  output format csv" gives four
    // words.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::string ResultExtension(const std::vector<std::string>& instructionLines) {
    std::string extension = "txt";
    for (const std::string& line : instructionLines) {
        std::vector<std::string> words = UpperWords(line);
        // Only a line of exactly four words counts, and each later match overrides an earlier one.
        if (words.size() == 4 && words[0] == "CONFIG" && words[1] == "OUTPUT" &&
            words[2] == "FORMAT") {
            extension = words[3] == "CSV" ? "csv" : "txt";
        }
    }
    return extension;
}

std::string StemOf(const std::string& path) {
    std::size_t nameStart = path.find_last_of(platform::kPathSeparator == '\\' ? "\\/:" : "/");
    std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ResultPath(const std::string& folder, const std::string& cifPath,
                       const std::string& extension) {
    const std::string name = StemOf(cifPath) + "." + extension;
    bool separated =
        !folder.empty() && (folder.back() == '/' || folder.back() == platform::kPathSeparator);
    return separated ? folder + name : platform::JoinPath(folder, name);
}

std::string WhyStemsClash(const std::vector<std::string>& cifPaths) {
    std::map<std::string, const std::string*> seen;
    for (const std::string& path : cifPaths) {
        // The map keeps pointers into cifPaths, which outlives the loop. "a/X.cif" and then
        // "b/x.CIF" both key as "X", and the message names the first path before the second.
        auto inserted = seen.emplace(Upper(StemOf(path)), &path);
        if (!inserted.second) {
            return *inserted.first->second + " and " + path +
                   " would write the same result file: rename one";
        }
    }
    return std::string();
}

}  // namespace quarnelle::client
