// The stand-in tool as the session fuzzer runs it. Fuzzed instruction lines
// could ask the stand-in to sleep for a minute, write hundreds of
// megabytes, remove the work folder or copy files anywhere, and so could
// fuzzed CIF comment lines, which the stand-in reads as orders too. Before
// the stand-in reads its files, every line meant for the stand-in is dropped
// from them unless it asks for one of the harmless modes, with small numbers.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// The stand-in's own entry point, renamed when it is built into this program.
int StandInMain(int argc, char** argv);

namespace {

constexpr long kLargestNumber = 1000;
constexpr std::size_t kMostNumbers = 50;

// A line as the stand-in sees it: without its line feed and any carriage
// returns before it.
std::string AsTheStandInSeesIt(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool SmallNumber(const std::string& word) {
    long number = std::strtol(word.c_str(), nullptr, 10);
    return number >= 0 && number <= kLargestNumber;
}

bool Harmless(const std::string& line) {
    if (Upper(line).rfind("STANDIN", 0) != 0) return true;
    if (Upper(line).rfind("STANDIN FAULT ", 0) != 0) return false;
    std::istringstream in(line.substr(14));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return true;
    const std::string& mode = words[0];
    for (const char* plain : {"no-output", "crash", "empty", "no-final-newline", "crlf", "echo"}) {
        if (mode == plain) return true;
    }
    if (mode == "exit") return true;
    if (mode == "lines" || mode == "line-length") {
        if (words.size() > kMostNumbers + 1) return false;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!SmallNumber(words[i])) return false;
        }
        return true;
    }
    return false;
}

// A CIF line as an order: the text after a leading '#' and blanks.
std::string AsOrder(std::string line, bool cif) {
    if (!cif) return line;
    if (line.empty() || line[0] != '#') return std::string();
    line.erase(0, 1);
    line.erase(0, line.find_first_not_of(" \t"));
    return line;
}

// Drops the harmful lines of the file at `path`; returns the molecule file
// an instruction file names.
std::string DropHarmfulLines(const std::string& path, bool cif) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string kept;
    std::string molecule;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::string line = bytes.substr(start, end - start);
        const std::string seen = AsTheStandInSeesIt(line);
        if (Upper(seen).rfind("MOGUL MOLECULE FILE ", 0) == 0) molecule = seen.substr(20);
        if (Harmless(AsOrder(seen, cif))) kept += line;
        start = end;
    }
    std::ofstream out(path, std::ios::binary);
    out << kept;
    return molecule;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "-ins") == 0) {
        const std::string molecule = DropHarmfulLines(argv[2], false);
        if (!molecule.empty()) DropHarmfulLines(molecule, true);
    }
    return StandInMain(argc, argv);
}
