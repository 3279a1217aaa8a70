/*
 * Gives the tests their scratch folders, file and folder I/O, port probes and process checks on
 * both platforms. ScratchFolder makes a private folder with a unique name and removes it with all
 * its contents when it goes away. FreePort, PortSquatter and PortThief work on ports from outside
 * the server: FreePort finds an unused one, PortSquatter holds one, and PortThief keeps trying to
 * bind one on another thread until Finish. ProcessHasEnded and KillProcess act on a process id
 * through the Windows API or through /proc and signals.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/socket.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#endif

namespace quarnelle::testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& hint) {
    // A steady-clock stamp with a process-wide counter gives each folder its own name, even for
    // two folders made in the same tick.
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = platform::TempFolder() + "quarnelle test " + hint + " " + std::to_string(stamp) + "-" +
            std::to_string(counter++);
    platform::CreateFolders(path_);
    // Private, as the server wants its work folder; a job refuses one that
    // other users could enter.
    std::error_code ignored;
    // A failure here is ignored, which leaves the folder with the permissions it was created with.
    fs::permissions(fs::u8path(path_), fs::perms::owner_all, fs::perm_options::replace, ignored);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Removes the folder and everything in it; errors are ignored, so a folder that is already
    // gone is no problem.
    fs::remove_all(fs::u8path(path_), ignored);
}

std::string ScratchFolder::File(const std::string& name) const {
    return platform::JoinPath(path_, name);
}

std::string ReadBytes(const std::string& path) {
    // Binary mode keeps CR LF as stored; a missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Binary mode, replacing any earlier contents of the file.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder yields no entries instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(fs::u8path(path), error)) {
        names.push_back(entry.path().filename().u8string());
    }
    // Sorted so that tests can compare listings regardless of the order the system lists them.
    std::sort(names.begin(), names.end());
    return names;
}

int FreePort() {
    platform::SocketHandle probe = platform::CreateStreamSocket();
    // Port 0 lets the system choose, and LocalPort reads back the port it chose.
    platform::BindAnyAddress(probe, 0);
    int port = platform::LocalPort(probe);
    platform::CloseSocket(probe);
    return port;
}

bool PortSquatter::Take(int port) {
    const platform::IpAddress everyIpv4Address;
    return socket_.Open(everyIpv4Address).ok() && socket_.Bind(everyIpv4Address, port).ok() &&
           socket_.Listen(1).ok();
}

PortThief::PortThief(int port) : thread_([this, port] { Run(port); }) {}

int PortThief::Finish() {
    // Setting done_ ends Run's loop after its current pass; the join makes taken_ final before it
    // is read.
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return taken_;
}

void PortThief::Run(int port) {
    platform::IpAddress loopback;
    platform::ParseIpAddress("127.0.0.1", loopback);
    const platform::IpAddress addresses[] = {platform::IpAddress(), loopback};
    // Each pass tries the any-address and loopback, each first plain and then with
    // PrepareForListening called; taken_ counts the binds that reached listening.
    while (!done_) {
        for (const platform::IpAddress& address : addresses) {
            for (bool reuse : {false, true}) {
                platform::Socket socket;
                if (!socket.Open(address).ok()) continue;
                if (reuse) socket.PrepareForListening();
                if (socket.Bind(address, port).ok() && socket.Listen(1).ok()) ++taken_;
                ++attempts_;
            }
        }
    }
}

bool Listening(int port) {
    // A connection that is accepted means something listens on the port; it is closed right away.
    platform::SocketHandle client = platform::ConnectTcp("127.0.0.1", port);
    if (client == platform::kInvalidSocket) return false;
    platform::CloseSocket(client);
    return true;
}

// The path is fixed at build time through a compile definition.
std::string StandInToolPath() { return QUARNELLE_STANDIN_PATH; }

std::string FixturePath(const std::string& name) {
    return platform::JoinPath(QUARNELLE_FIXTURES_DIR, name);
}

bool ProcessHasEnded(long processId) {
#ifdef _WIN32
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    // A process that cannot be opened is treated as ended.
    if (process == nullptr) return true;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
#else
    // The third field of /proc/<id>/stat is the state; Z and X are the dead.
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name field is in parentheses and may itself hold ')' or spaces, so the last ')' marks
    // its end and the state is two characters after it.
    const std::size_t afterName = text.rfind(')');
    // An unreadable or cut-short stat file counts as an ended process.
    if (afterName == std::string::npos || afterName + 2 >= text.size()) return true;
    const char state = text[afterName + 2];
    return state == 'Z' || state == 'X';
#endif
}

void KillProcess(long processId) {
#ifdef _WIN32
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId));
    // Returns quietly when the process cannot be opened. Neither branch waits for the process to
    // die, so callers poll ProcessHasEnded.
    if (process == nullptr) return;
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
#else
    ::kill(static_cast<pid_t>(processId), SIGKILL);
#endif
}

std::string AsWrittenInTextMode(const std::string& bytes) {
#ifdef _WIN32
    std::string converted;
    // Turns each LF into CR LF, as a Windows text-mode stream writes it: "a\nb" becomes "a\r\nb".
    for (char c : bytes) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
#else
    return bytes;
#endif
}

}  // namespace quarnelle::testing
