// A stand-in for the external geometry-check tool, for tests only.
//
// Called as `mogul -ins <instruction file>`, it reads the two header lines
// that name the molecule and the result file, reads the CIF and writes a
// result in the tool's CSV form. Instruction lines the real tool would never
// accept choose what it does instead:
//
//   STANDIN FAULT no-output          write no result file
//   STANDIN FAULT exit <n>           normal result, exit status n
//   STANDIN FAULT crash              write half a result, then die: abort on POSIX, an
//                                    access violation on Windows
//   STANDIN FAULT hang               never end (gives up after 600 s)
//   STANDIN FAULT hang-child <file>  start a second process that never ends, write its
//                                    process id to the file, then never end either
//   STANDIN FAULT empty              empty result file
//   STANDIN FAULT sleep <seconds>    wait first (at most 60 s)
//   STANDIN FAULT busy <ms>          spend that much CPU time first (at most 10,000 ms),
//                                    then write the normal result
//   STANDIN FAULT line-length <n>..  one line of exactly n characters per number
//   STANDIN FAULT lines <n>          the header and n bond rows of the normal kind
//   STANDIN FAULT no-final-newline   last line without line feed
//   STANDIN FAULT crlf               CR LF line ends, whatever the instruction lines had
//   STANDIN FAULT echo               the instruction file and the CIF, byte for byte,
//                                    between marker lines
//   STANDIN FAULT huge <megabytes>   a result of that size (at most 200): the header,
//                                    then the first bond row over and over
//   STANDIN FAULT remove-folder      delete the work folder's files and the folder itself
//   STANDIN RECORD <folder>          also copy both input files and the result there
//                                    and write argv.txt (one argument a line), cwd.txt and
//                                    inherited.txt: on POSIX what each descriptor above 2
//                                    it was started with names, on Windows the file each
//                                    file handle it holds at its start names (one a line,
//                                    its own among them); on POSIX also access.txt (the
//                                    permission bits of the work folder and both input files)
//   STANDIN LEAVE <how> <file>       before HOLD and any fault mode, start a helper that
//                                    never ends (gives up after 600 s) and outlives the
//                                    stand-in unless something ends it; the stand-in goes
//                                    on once the helper has written its process id to the
//                                    file. <how> is `child` (a plain child, in the stand-in's
//                                    process group), `grandchild` (in the group, its parent
//                                    ended at once), `setsid` (a child in a session of its
//                                    own) or `double-fork` (a new session, then a grandchild
//                                    whose parent has ended at once); on Windows each is a
//                                    plain child. Several LEAVE lines leave several helpers.
//   STANDIN RUNS <file>              append "start <work folder>" before any fault mode
//                                    acts, and "end <work folder>" once the result is
//                                    written (not after a crash); <work folder> is the
//                                    folder of the result file. Each line is appended in
//                                    one write, so stand-ins running at once can share
//                                    the file, and it shows which runs overlapped.
//   STANDIN HOLD <file>              after the "start" line, wait until the file exists
//                                    (at most 60 s), then go on as usual: the test, not
//                                    the clock, decides when the run may end
//
// The result is in the tool's CSV form (standin_result.h): a header of the
// tool's own titles, Fragment Type, Atom Indices, Query Value, Hits, Mean,
// Median, Standard Deviation, |z-score|, d(min), as CONFIG OUTPUT ITEMS
// chooses and orders them (atom_labels adds Atom Labels, the CIF's labels
// in one field), then Distribution Minimum, Distribution Maximum, Bin Width
// and Number of Bins with the counts after them, untitled, unless MOGUL
// OUTPUT DISTRIBUTION ALL OFF. Its lines end in CR LF when the client's
// instruction lines did.
//
// The normal result has one BOND row per atom (three when the CIF has none).
// The lines ANGLE ALL, TORSION ALL and RING ALL, as real instruction files
// have them, add rows of those kinds after the bonds, with distributions
// that follow their mean and sd (torsions folded into 0 to 180 degrees, in
// 10-degree bins) and a |z| that follows from the value, mean and sd as
// printed; no |z| is printed as exactly 2.000. d(min) is written for
// torsions only. Deliberately unusual ones: every ninth angle (from the
// fifth) and seventh torsion (from the sixth) lies far from its mean; the
// kth bond (from 0) lies (k mod 30) / 10 sd from its mean, alternately above
// and below it. Few hits: every eleventh angle (from the
// eighth) has 3 hits; every thirteenth bond (from the thirteenth) and
// thirteenth torsion (from the tenth) has one hit, so no sd and no |z|;
// every seventeenth bond (from the seventeenth) and the second ring have
// none, so every figure of theirs is blank.
//
// A CIF comment line `# STANDIN ...` gives any of these orders exactly as the
// instruction line does, and wins over it. Servers that guard their
// instructions refuse the instruction lines, so tests that keep the guard on
// give their orders this way; it also lets one CIF of many sharing an
// instruction file fail on its own.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin_result.h"
#include "standin_text.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define getcwd _getcwd
#define rmdir _rmdir
#else
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using standin::SplitLines;
using standin::Upper;
using standin::Words;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The order a CIF comment line "# STANDIN ..." gives, as its instruction
// line would read; empty for other lines.
std::string CifOrder(const std::string& line) {
    if (line.empty() || line[0] != '#') return std::string();
    std::string comment = line.substr(1);
    comment.erase(0, comment.find_first_not_of(" \t"));
    return Upper(comment).rfind("STANDIN ", 0) == 0 ? comment : std::string();
}

// One line in one write, so that lines of stand-ins running at once never mix.
void AppendLine(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    const std::string bytes = line + "\n";
#ifdef _WIN32
    // An "ab" stream seeks to the end and then writes, so two stand-ins
    // ending at once can land on the same offset and one line is lost.
    // Opening the file for this process alone makes the other wait its turn.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) break;
        ::Sleep(5);
    }
    if (file == INVALID_HANDLE_VALUE) return;
    ::SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
#else
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
    (void)written;  // a short record shows in the test that reads it
    ::close(file);
#endif
}

// Keeps a CPU busy; the process's CPU clock, so that a machine shared with
// other work stretches the run but never shortens what it spends.
void SpendProcessorTime(long milliseconds) {
    const std::clock_t start = std::clock();
    const double limit = static_cast<double>(milliseconds) * CLOCKS_PER_SEC / 1000.0;
    volatile unsigned long sink = 0;
    while (static_cast<double>(std::clock() - start) < limit) {
        for (int i = 0; i < 10000; ++i) sink = sink + static_cast<unsigned long>(i);
    }
}

bool FileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

void WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileExists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Atom labels of the CIF's _atom_site_ loop, in file order.
std::vector<std::string> AtomLabels(const std::vector<std::string>& cif) {
    std::vector<std::string> labels;
    bool inAtomLoop = false;
    bool readingTags = false;
    int labelColumn = -1;
    int columns = 0;
    for (const std::string& line : cif) {
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (words[0] == "loop_") {
            inAtomLoop = false;
            readingTags = true;
            columns = 0;
            labelColumn = -1;
            continue;
        }
        if (readingTags && words[0][0] == '_') {
            if (words[0].rfind("_atom_site_", 0) == 0) inAtomLoop = true;
            if (words[0] == "_atom_site_label") labelColumn = columns;
            ++columns;
            continue;
        }
        readingTags = false;
        if (!inAtomLoop || labelColumn < 0) continue;
        if (words[0][0] == '_' || words[0].rfind("data_", 0) == 0) {
            inAtomLoop = false;
            continue;
        }
        if (static_cast<int>(words.size()) > labelColumn) labels.push_back(words[labelColumn]);
    }
    return labels;
}

// The longest a hanging stand-in waits, so that one a test failed to stop
// does not stay for ever.
constexpr auto kLongestHang = std::chrono::seconds(600);

[[noreturn]] void Hang() {
    std::this_thread::sleep_for(kLongestHang);
    std::exit(0);
}

// A real fault, not a simulated exit status: the system reports how the
// program died.
[[noreturn]] void Crash() {
#ifdef _WIN32
    *static_cast<volatile int*>(nullptr) = 1;
#endif
    std::abort();
}

// Starts this program again as `<self> --hang`; its process id, or 0.
long StartHangingChild(const char* self) {
#ifdef _WIN32
    (void)self;
    char path[MAX_PATH];
    if (::GetModuleFileNameA(nullptr, path, MAX_PATH) == 0) return 0;
    std::string commandLine = std::string("\"") + path + "\" --hang";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return 0;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(process.dwProcessId);
#else
    std::string program = self;
    std::string option = "--hang";
    char* argv[] = {&program[0], &option[0], nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
    return static_cast<long>(child);
#endif
}

// Named only once whole, so that a test that sees the file can read the id.
void WriteProcessId(const std::string& file, long id) {
    WriteAll(file + ".part", std::to_string(id));
    std::rename((file + ".part").c_str(), file.c_str());
}

// Leaves a helper behind as `how` says; see LEAVE above.
void LeaveHelper(const char* self, const std::string& how, const std::string& file) {
#ifdef _WIN32
    (void)how;
    WriteProcessId(file, StartHangingChild(self));
#else
    (void)self;
    const pid_t first = ::fork();
    if (first == 0) {
        // A helper that outlives a failing test must not hold its output open.
        const int nothing = ::open("/dev/null", O_RDWR);
        for (int stream = 0; stream <= 2; ++stream) ::dup2(nothing, stream);
        if (how == "setsid" || how == "double-fork") ::setsid();
        if ((how == "grandchild" || how == "double-fork") && ::fork() != 0) ::_exit(0);
        WriteProcessId(file, static_cast<long>(::getpid()));
        std::this_thread::sleep_for(kLongestHang);
        ::_exit(0);
    }
    if (first > 0 && (how == "grandchild" || how == "double-fork")) ::waitpid(first, nullptr, 0);
#endif
    WaitForFile(file);
}

#ifndef _WIN32
std::string PermissionBits(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

// Read before the stand-in opens anything itself.
std::string InheritedDescriptors() {
    std::string names;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return names;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const int number = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || number <= 2 || number == own) continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
        names += std::string(entry->d_name) + " " + target + "\n";
    }
    ::closedir(folder);
    return names;
}
#else
// Windows lists no process's handles to the process itself; handle values
// are small multiples of four, so each is tried in turn. Only files on disk
// are named, as other kinds can hold up the call that names them.
std::string InheritedDescriptors() {
    std::string names;
    for (std::uintptr_t value = 4; value < 0x4000; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!::GetHandleInformation(handle, &flags) || ::GetFileType(handle) != FILE_TYPE_DISK) {
            continue;
        }
        char path[2 * MAX_PATH] = {};
        const DWORD length = ::GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
        if (length == 0 || length >= sizeof path) continue;
        names += std::to_string(value) + " " + path + "\n";
    }
    return names;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--hang") == 0) Hang();
    if (argc < 3 || std::strcmp(argv[1], "-ins") != 0) {
        std::fprintf(stderr, "usage: mogul -ins <instruction file>\n");
        return 64;
    }
    std::string insBytes = ReadAll(argv[2]);
    std::vector<std::string> insLines = SplitLines(insBytes);
    std::string moleculeFile;
    std::string outputFile;
    for (const std::string& line : insLines) {
        if (Upper(line).rfind("MOGUL MOLECULE FILE ", 0) == 0)
            moleculeFile = line.substr(20);
        else if (Upper(line).rfind("MOGUL OUTPUT FILE ", 0) == 0)
            outputFile = line.substr(18);
    }
    std::string cifBytes = ReadAll(moleculeFile);
    // The CIF's orders come after the instruction file's, so that they win.
    std::vector<std::string> orders = insLines;
    for (const std::string& line : SplitLines(cifBytes)) {
        const std::string order = CifOrder(line);
        if (!order.empty()) orders.push_back(order);
    }
    std::string faultText;
    std::string recordFolder;
    std::string runsFile;
    std::string holdFile;
    std::vector<std::string> leave;
    for (const std::string& line : orders) {
        if (Upper(line).rfind("STANDIN FAULT ", 0) == 0)
            faultText = line.substr(14);
        else if (Upper(line).rfind("STANDIN RECORD ", 0) == 0)
            recordFolder = line.substr(15);
        else if (Upper(line).rfind("STANDIN RUNS ", 0) == 0)
            runsFile = line.substr(13);
        else if (Upper(line).rfind("STANDIN HOLD ", 0) == 0)
            holdFile = line.substr(13);
        else if (Upper(line).rfind("STANDIN LEAVE ", 0) == 0)
            leave.push_back(line.substr(14));
    }
#ifdef _WIN32
    const char* const separators = "\\/";
#else
    const char* const separators = "/";
#endif
    // Before the stand-in holds a file open itself.
    const std::string inherited = recordFolder.empty() ? std::string() : InheritedDescriptors();
    const std::string workFolder = outputFile.substr(0, outputFile.find_last_of(separators));
    AppendLine(runsFile, "start " + workFolder);
    // Every way out but the crash, which is no normal end.
    auto finish = [&](int status) {
        AppendLine(runsFile, "end " + workFolder);
        return status;
    };
    const std::vector<std::string> fault = Words(faultText);

    if (!recordFolder.empty()) {
        std::string separator = recordFolder.find('\\') != std::string::npos ? "\\" : "/";
        WriteAll(recordFolder + separator + "mogul.ins", insBytes);
        WriteAll(recordFolder + separator + "mogul.cif", cifBytes);
        std::string arguments;
        for (int i = 0; i < argc; ++i) arguments += std::string(argv[i]) + "\n";
        WriteAll(recordFolder + separator + "argv.txt", arguments);
        char cwd[4096] = {};
        if (getcwd(cwd, sizeof cwd) != nullptr) WriteAll(recordFolder + separator + "cwd.txt", cwd);
#ifndef _WIN32
        WriteAll(recordFolder + "/access.txt",
                 "folder " + PermissionBits(workFolder) + "\nmogul.ins " + PermissionBits(argv[2]) +
                     "\nmogul.cif " + PermissionBits(moleculeFile) + "\n");
#endif
        WriteAll(recordFolder + separator + "inherited.txt", inherited);
    }

    // The file is the rest of the line, which may hold blanks.
    for (const std::string& helper : leave) {
        const std::size_t blank = helper.find(' ');
        if (blank != std::string::npos) {
            LeaveHelper(argv[0], helper.substr(0, blank), helper.substr(blank + 1));
        }
    }

    if (!holdFile.empty()) WaitForFile(holdFile);

    std::string mode = fault.empty() ? "none" : fault[0];
    auto number = [&](std::size_t i, long fallback) {
        return fault.size() > i ? std::strtol(fault[i].c_str(), nullptr, 10) : fallback;
    };
    const std::vector<std::string> labels = AtomLabels(SplitLines(cifBytes));
    standin::ResultShape shape = standin::ShapeAskedFor(insBytes);
    if (mode == "crlf") shape.lineEnd = "\r\n";
    std::string result = standin::NormalResult(shape, labels);
    int exitStatus = 0;

    if (mode == "no-output") return finish(0);
    if (mode == "exit") exitStatus = static_cast<int>(number(1, 1));
    if (mode == "sleep") {
        long seconds = number(1, 1);
        std::this_thread::sleep_for(std::chrono::seconds(seconds > 60 ? 60 : seconds));
    }
    if (mode == "busy") {
        long milliseconds = number(1, 100);
        SpendProcessorTime(milliseconds > 10000 ? 10000 : milliseconds);
    }
    if (mode == "crash") {
        WriteAll(outputFile, result.substr(0, result.size() / 2));
        Crash();
    }
    if (mode == "hang") Hang();
    if (mode == "hang-child") {
        // Half a result first: a stopped tool's output must not pass for one.
        WriteAll(outputFile, result.substr(0, result.size() / 2));
        const long child = StartHangingChild(argv[0]);
        // The rest of the line, which may hold blanks.
        const std::string pidFile =
            faultText.substr(std::min(faultText.size(), sizeof "hang-child"));
        WriteProcessId(pidFile, child);
        Hang();
    }
    if (mode == "empty") result.clear();
    if (mode == "line-length") {
        result.clear();
        for (std::size_t i = 1; i < fault.size(); ++i) {
            long length = std::strtol(fault[i].c_str(), nullptr, 10);
            std::string line;
            for (long c = 0; c < length; ++c) line += static_cast<char>('A' + (c + i) % 26);
            result += line + "\n";
        }
    }
    if (mode == "lines") {
        result = standin::BondResult(shape, labels, static_cast<int>(number(1, 10)));
    }
    if (mode == "no-final-newline") {
        result.pop_back();
        if (!result.empty() && result.back() == '\r') result.pop_back();
    }
    if (mode == "echo") {
        result =
            "=== instructions ===\n" + insBytes + "=== molecule ===\n" + cifBytes + "=== end ===\n";
    }
    if (mode == "huge") {
        long megabytes = number(1, 1);
        if (megabytes > 200) megabytes = 200;
        const std::string row = standin::BondRow(shape, labels, 0);
        std::ofstream out(outputFile, std::ios::binary);
        out << standin::Header(shape);
        for (long written = 0; written < megabytes * 1024 * 1024; written += row.size()) out << row;
        out.close();
        return finish(exitStatus);
    }
    if (mode == "remove-folder") {
        std::remove(moleculeFile.c_str());
        std::remove(argv[2]);
        std::remove((workFolder + (workFolder.find('\\') != std::string::npos ? "\\" : "/") +
                     "TarnisLog.txt")
                        .c_str());
        rmdir(workFolder.c_str());
        return finish(0);
    }

    WriteAll(outputFile, result);
    if (!recordFolder.empty()) {
        std::string separator = recordFolder.find('\\') != std::string::npos ? "\\" : "/";
        WriteAll(recordFolder + separator + "result.txt", result);
    }
    return finish(exitStatus);
}
