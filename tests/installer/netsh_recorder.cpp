// Stands in for netsh.exe in the test prefix: Wine's own netsh keeps no
// firewall rules, so the installer's rules would leave nothing to check.
//
// QUARNELLE_NETSH_RECORDER names a folder. Every run appends its arguments,
// one run per line, to calls.txt there, and "advfirewall firewall add rule"
// and "delete rule" change rules.txt, one line per rule, as the firewall
// would: an add with a name already taken is a second rule (the firewall
// allows that), and a delete removes every rule that matches all its
// conditions. Values are kept as the firewall holds them, not as they were
// spelled: keywords in lower case, the profiles as a set in a fixed order.
// Exit codes follow netsh: 0 done, 1 refused or nothing to delete.
//
// With QUARNELLE_NETSH_REFUSE set, every firewall change is refused, as when
// the firewall service does not run.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The fields of a rule in the order of a line of rules.txt, tab-separated.
const char* const kFields[] = {"name", "program", "profile", "protocol", "dir", "action", "enable"};
using Rule = std::map<std::string, std::string>;

std::string Narrow(const wchar_t* text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    return result;
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? value : L"";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(::tolower(c)); });
    return text;
}

// The firewall holds the profiles as a set: "any" is all three.
std::string Profiles(const std::string& spelled) {
    std::string given = "," + Lower(spelled) + ",";
    if (given == ",any,") return "domain,private,public";
    std::string result;
    for (const char* profile : {"domain", "private", "public"}) {
        if (given.find("," + std::string(profile) + ",") == std::string::npos) continue;
        result += (result.empty() ? "" : ",") + std::string(profile);
    }
    return result;
}

std::string Canonical(const std::string& field, const std::string& value) {
    if (field == "profile") return Profiles(value);
    if (field == "name" || field == "program") return value;
    return Lower(value);
}

bool ReadFile(const std::wstring& path, std::string& contents) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return false;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
        contents.append(buffer, got);
    fclose(file);
    return true;
}

bool WriteFile(const std::wstring& path, const std::string& contents, const wchar_t* mode) {
    FILE* file = _wfopen(path.c_str(), mode);
    if (file == nullptr) return false;
    bool written = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    return fclose(file) == 0 && written;
}

std::vector<Rule> ReadRules(const std::wstring& path) {
    std::string contents;
    ReadFile(path, contents);
    std::vector<Rule> rules;
    size_t start = 0;
    for (size_t end; (end = contents.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = contents.substr(start, end - start);
        Rule rule;
        size_t from = 0;
        for (const char* field : kFields) {
            size_t tab = line.find('\t', from);
            rule[field] =
                line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            from = tab == std::string::npos ? line.size() : tab + 1;
        }
        rules.push_back(rule);
    }
    return rules;
}

bool WriteRules(const std::wstring& path, const std::vector<Rule>& rules) {
    std::string contents;
    for (const Rule& rule : rules) {
        for (size_t i = 0; i < std::size(kFields); ++i) {
            contents += (i == 0 ? "" : "\t") + rule.at(kFields[i]);
        }
        contents += "\n";
    }
    return WriteFile(path, contents, L"wb");
}

int Refuse(const char* message) {
    std::printf("%s\n", message);
    return 1;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(Narrow(wide[i]));

    std::wstring folder = Environment(L"QUARNELLE_NETSH_RECORDER");
    if (folder.empty()) return Refuse("QUARNELLE_NETSH_RECORDER is not set");
    // Arguments with spaces quoted again, so that the line shows how they
    // arrived: a path that was not quoted shows as two arguments.
    std::string line;
    for (const std::string& arg : args) {
        bool quote = arg.find(' ') != std::string::npos;
        line += (line.empty() ? "" : " ") + (quote ? "\"" + arg + "\"" : arg);
    }
    if (!WriteFile(folder + L"\\calls.txt", line + "\n", L"ab")) return Refuse("cannot record");

    std::vector<std::string> verb;
    Rule given;
    for (const std::string& arg : args) {
        size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            verb.push_back(Lower(arg));
        } else {
            std::string field = Lower(arg.substr(0, equals));
            given[field] = Canonical(field, arg.substr(equals + 1));
        }
    }
    bool add = verb == std::vector<std::string>{"advfirewall", "firewall", "add", "rule"};
    bool remove = verb == std::vector<std::string>{"advfirewall", "firewall", "delete", "rule"};
    // An add or delete with a stray word, such as the rest of a path that was
    // not quoted, is no command netsh knows.
    bool change = verb.size() > 2 && verb[0] == "advfirewall" && verb[1] == "firewall" &&
                  (verb[2] == "add" || verb[2] == "delete");
    if (change && !add && !remove) return Refuse("The following command was not found.");
    if (!add && !remove) return 0;
    if (!Environment(L"QUARNELLE_NETSH_REFUSE").empty()) {
        return Refuse("The Windows Defender Firewall service is not running.");
    }
    if (given.count("name") == 0) return Refuse("A name is required.");

    std::wstring rulesFile = folder + L"\\rules.txt";
    std::vector<Rule> rules = ReadRules(rulesFile);
    if (add) {
        if (given.count("dir") == 0 || given.count("action") == 0) {
            return Refuse("dir and action are required.");
        }
        Rule rule{
            {"program", ""}, {"profile", Profiles("any")}, {"protocol", "any"}, {"enable", "yes"}};
        for (const auto& [field, value] : given) rule[field] = value;
        rules.push_back(rule);
    } else {
        auto matches = [&given](const Rule& rule) {
            return std::all_of(given.begin(), given.end(), [&rule](const auto& condition) {
                auto found = rule.find(condition.first);
                return found != rule.end() && found->second == condition.second;
            });
        };
        auto kept = std::remove_if(rules.begin(), rules.end(), matches);
        if (kept == rules.end()) return Refuse("No rules match the specified criteria.");
        rules.erase(kept, rules.end());
    }
    if (!WriteRules(rulesFile, rules)) return Refuse("cannot keep the rules");
    std::printf("Ok.\n");
    return 0;
}
