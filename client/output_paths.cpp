#include "client/output_paths.h"

#include <cctype>
#include <map>

#include "client/input_lines.h"
#include "platform/files.h"

namespace quarnelle::client {

namespace {

// What identifies the file a path leads to: the file itself when it is
// there, else its folder and its name (as the file system compares names:
// without regard to case on Windows).
bool KeyOf(const std::string& path, std::string& key) {
    if (path.empty() || path == kStandardInput || platform::IsSpecialFile(path)) return false;
    platform::FileIdentity identity;
    if (platform::IdentifyFile(path, identity)) {
        key = "file " + std::to_string(identity.volume) + ":" + std::to_string(identity.index);
        return true;
    }
    const bool windows = platform::kPathSeparator == '\\';
    const std::size_t nameStart = path.find_last_of(windows ? "\\/:" : "/");
    const std::string folder = nameStart == std::string::npos ? "." : path.substr(0, nameStart + 1);
    std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    if (!platform::IdentifyFile(folder, identity)) {
        // A folder still to be made: only the same spelling is known to clash.
        key = "path " + path;
        return true;
    }
    if (windows) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    key = "name " + std::to_string(identity.volume) + ":" + std::to_string(identity.index) + "/" +
          name;
    return true;
}

}  // namespace

std::string WhyOutputsClash(const std::vector<NamedPath>& inputs,
                            const std::vector<NamedPath>& outputs) {
    std::map<std::string, const NamedPath*> inputKeys;
    for (const NamedPath& input : inputs) {
        std::string key;
        if (KeyOf(input.path, key)) inputKeys.emplace(key, &input);
    }
    std::map<std::string, const NamedPath*> outputKeys;
    for (const NamedPath& output : outputs) {
        std::string key;
        if (!KeyOf(output.path, key)) continue;
        auto input = inputKeys.find(key);
        if (input != inputKeys.end()) {
            return output.role + " " + output.path + " would replace " + input->second->role + " " +
                   input->second->path + ": choose another name";
        }
        auto taken = outputKeys.emplace(key, &output);
        if (!taken.second) {
            return taken.first->second->role + " " + taken.first->second->path + " and " +
                   output.role + " " + output.path +
                   " name the same file, so one would replace the other: choose another name";
        }
    }
    return std::string();
}

}  // namespace quarnelle::client
