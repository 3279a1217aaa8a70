#include "headless/console_server.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config/message_display.h"
#include "config/settings_folder.h"
#include "config/stored_settings.h"
#include "headless/console_output.h"
#include "headless/console_settings.h"
#include "headless/session_line.h"
#include "headless/tool_check.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/service_socket.h"
#include "server/listener.h"
#include "server/session_slots.h"

namespace quarnelle::headless {

namespace {

// The lowest port an account without privileges may listen on.
constexpr int kFirstUnprivilegedPort = 1024;

std::string AddressAndPort(const std::string& address, int port) {
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

bool IsZero(const platform::IpAddress& address) {
    for (int i = 0; i < address.BitCount() / 8; ++i) {
        if (address.bytes[i] != 0) return false;
    }
    return true;
}

// Whether a socket on `held` keeps one on `asked`, on the same port, from
// binding: the same address, or one that covers the other (0.0.0.0 all of
// IPv4; ::, which serves IPv4 too, everything).
bool Covers(const platform::IpAddress& held, const platform::IpAddress& asked) {
    if ((held.isIpv6 && IsZero(held)) || (asked.isIpv6 && IsZero(asked))) return true;
    if (held.isIpv6 != asked.isIpv6) return false;
    if (IsZero(held) || IsZero(asked)) return true;
    return platform::FormatIpAddress(held) == platform::FormatIpAddress(asked);
}

// The addresses asked for, as "127.0.0.1:58466 and [::1]:58466".
std::string DescribeAsked(const ServerParam& param) {
    std::vector<platform::IpAddress> asked;
    if (!AddressesToListenOn(param, asked)) return AddressAndPort(param.listenAddress, param.port);
    std::string text;
    for (const platform::IpAddress& address : asked) {
        text += (text.empty() ? "" : " and ") +
                AddressAndPort(platform::FormatIpAddress(address), param.port);
    }
    return text;
}

// Whether the current run's own sockets keep the asked ones from binding:
// only then is this server named as the one that holds the port.
bool HeldByThisServer(const ServerParam& param) {
    std::vector<platform::IpAddress> addresses;
    if (BoundPort(param) != (param.port & 0xFFFF) || !AddressesToListenOn(param, addresses)) {
        return false;
    }
    for (const platform::IpAddress& held : BoundAddresses(param)) {
        for (const platform::IpAddress& asked : addresses) {
            if (Covers(held, asked)) return true;
        }
    }
    return false;
}

// The numbered message says that the server could not start; an
// administrator also needs the system's reason, which only the log can hold,
// and for the usual reasons what to do about it.
void PrintStartCause(const StartupOutcome& outcome, const ServerParam& param) {
    if (outcome.startCause.empty()) return;
    const std::string bind = "bind: ";
    if (outcome.startCause.compare(0, bind.size(), bind) != 0) {
        LogError("cannot serve: " + outcome.startCause);
        return;
    }
    const std::string reason = outcome.startCause.substr(bind.size());
    std::string hint;
    if (reason == std::strerror(EADDRINUSE) && HeldByThisServer(param)) {
        // Letting the port go first would give another program the gap to take it in.
        hint = " (this server listens on that port on " + BoundAddress(param) +
               " until the new socket does, and the two overlap: to move there on the same "
               "port, restart the server)";
    } else if (reason == std::strerror(EADDRINUSE)) {
        hint =
            " (not by this server: see what listens there with ss -ltnp, or choose another "
            "port with config --port)";
    } else if (reason == std::strerror(EACCES) && param.port < kFirstUnprivilegedPort) {
        hint = " (ports below " + std::to_string(kFirstUnprivilegedPort) +
               " are privileged: choose one from " + std::to_string(kFirstUnprivilegedPort) +
               " up with config --port)";
    } else if (reason == std::strerror(EADDRNOTAVAIL)) {
        hint = " (not an address of this machine: choose one with config --listen)";
    }
    LogError("cannot listen on " + DescribeAsked(param) + ": " + reason + hint);
}

bool ListensBeyondLoopback(const ServerParam& param) {
    for (const platform::IpAddress& address : BoundAddresses(param)) {
        if (!platform::IsLoopback(address)) return true;
    }
    return false;
}

// The first slot's folder is checked with the settings. The others are
// checked here, so that one another user has made in their place stops the
// start with its reason, as the first one does, instead of failing every
// job of its slot later.
bool PrepareSlotFolders(const std::string& workFolder, int sessions) {
    // Without the first folder nothing starts, and its problem has been said.
    if (workFolder.empty()) return true;
    for (int slot = 2; slot <= sessions; ++slot) {
        platform::PrivateFolder folder;
        std::string problem;
        if (!folder.Open(SlotWorkFolder(workFolder, slot), &problem)) {
            LogError(problem);
            return false;
        }
    }
    return true;
}

}  // namespace

ConsoleServer::ConsoleServer() {
    server_.param().observer = [this](const std::string& peer, const SessionReport& report) {
        if (report.outcome != SessionOutcome::kRefused) {
            LogRequestLine(SessionLine(peer, report), IsFailure(report.outcome));
            return;
        }
        for (const std::string& line : refusals_.Refused(peer, RefusalReport::Clock::now())) {
            LogRequestLine(line, false);
        }
    };
}

void ConsoleServer::ReportRefusals() {
    for (const std::string& line : refusals_.PeriodsOver(RefusalReport::Clock::now())) {
        LogRequestLine(line, false);
    }
}

bool ConsoleServer::Start() {
    if (!TakeServiceManagerSocket()) return false;
    firstStart_ = true;
    StartupOutcome outcome = server_.Start();
    firstStart_ = false;
    // Nothing could restart a server that does not start now: the caller ends.
    if (outcome.startResult != kServerStarted) {
        PrintStartCause(outcome, server_.param());
        return false;
    }
    PrintListening();
    WarnIfOpenToEveryone();
    return true;
}

void ConsoleServer::WarnIfOpenToEveryone() {
    const ServerParam& param = server_.param();
    if (!ListensBeyondLoopback(param) || !param.allowed.AllowsEveryone()) return;
    LogWarning("warning: listening on " + BoundAddress(param) +
               " with every client allowed to run the tool: limit them with config --allow "
               "LIST, or listen on this machine only with config --listen loopback");
}

bool ConsoleServer::TakeServiceManagerSocket() {
    std::vector<platform::SocketHandle> sockets;
    std::string problem;
    switch (platform::TakePassedSockets(sockets, problem)) {
        case platform::PassedSocket::kNone:
            // Sockets passed for another process, closed.
            if (!problem.empty()) LogWarning(problem);
            return true;
        case platform::PassedSocket::kUnusable:
            LogError(problem);
            return false;
        case platform::PassedSocket::kTaken:
            break;
    }
    ListenOnPassedSockets(server_.param(), sockets);
    LogLine(std::string(sockets.size() == 1 ? "serving on the socket" : "serving on the sockets") +
            " the service manager passed; listen.txt and port.txt do not apply");
    return true;
}

void ConsoleServer::Reload() {
    const std::vector<platform::IpAddress> before = BoundAddresses(server_.param());
    const int portBefore = BoundPort(server_.param());
    StartupOutcome outcome = server_.Reload();
    if (outcome.startResult == kServerStarted) {
        PrintListening();
        PrintNoLongerServed(before, portBefore);
        WarnIfOpenToEveryone();
        return;
    }
    PrintStartCause(outcome, server_.param());
    const ServerParam& param = server_.param();
    if (BoundPort(param) == 0) {
        LogError("not serving; send SIGHUP to try again");
        return;
    }
    // The port stays this server's: a client never meets another program on it.
    LogWarning("still serving on " + BoundAddress(param) + " port " +
               std::to_string(BoundPort(param)) +
               " as before the reload; mend the settings and send SIGHUP to try again");
}

// A run that moved elsewhere has closed its old sockets, so that clients
// there now find nothing, or whatever else comes to listen there.
void ConsoleServer::PrintNoLongerServed(const std::vector<platform::IpAddress>& before,
                                        int portBefore) {
    const ServerParam& param = server_.param();
    const std::vector<platform::IpAddress> now = BoundAddresses(param);
    for (const platform::IpAddress& address : before) {
        const std::string text = platform::FormatIpAddress(address);
        bool kept = BoundPort(param) == portBefore;
        if (kept) {
            kept = false;
            for (const platform::IpAddress& still : now) {
                kept = kept || platform::FormatIpAddress(still) == text;
            }
        }
        if (!kept) LogLine(text + " port " + std::to_string(portBefore) + " is no longer served");
    }
}

void ConsoleServer::Stop() { server_.Stop(); }

int ConsoleServer::SessionsInProgress() const {
    return quarnelle::SessionsInProgress(server_.param());
}

void ConsoleServer::WorkFolderPrepared(const StartupOutcome& soFar) {
    if (!soFar.workFolderReady && !soFar.workFolderProblem.empty()) {
        LogError(soFar.workFolderProblem);
    }
}

void ConsoleServer::SettingsTaken(const StartupOutcome& soFar) {
    const std::string folder = SettingsFolder();
    std::string portLine;
    const std::string portFile = platform::JoinPath(folder, kPortFileName);
    if (StoredPortIsIgnored(portFile, portLine)) LogWarning(PortWarning(portFile, portLine));

    // The store takes any path that exists and names the tool; the console
    // server runs only what the config command would have stored.
    toolRefused_ = false;
    if (soFar.tool == ToolState::kUnknown) return;
    std::string stored;
    if (!ReadWholeToolPath(folder, stored)) {
        if (soFar.tool == ToolState::kNotConfigured) PrintToolHint();
        return;
    }
    std::string problem;
    if (CheckToolPath(stored, problem)) return;
    if (soFar.tool == ToolState::kSet) {
        ShowText(IDS_NO_TOOL, server_.settings().LanguageOffset);
        toolRefused_ = true;
    }
    LogError(stored.empty() ? problem : "tool " + stored + ": " + problem);
    PrintToolHint();
}

bool ConsoleServer::PrepareRecord(ServerParam& param) {
    // As when the store refuses the tool: the first start fails, a reload
    // serves on and fails each job until the tool is mended.
    if (toolRefused_ && firstStart_) return false;
    ConsoleSettings own;
    std::string error;
    if (!LoadConsoleSettings(SettingsFolder(), own, error)) {
        LogError(error);
        return false;
    }
    param.listenOnLoopback = own.listenAddress == kLoopbackListenAddress;
    param.listenAddress = param.listenOnLoopback ? std::string() : own.listenAddress;
    // Clients that come at once wait for their turn instead of being turned away.
    param.backlog = platform::LargestBacklog();
    param.allowed = own.allowed;
    param.sessionLimit = own.sessions;
    param.perAddressLimit = own.perAddressLimit;
    if (!PrepareSlotFolders(*param.workFolder, own.sessions)) return false;
    stopTimeoutSeconds_ = own.stopTimeoutSeconds;
    auto lock = param.LockFields();
    param.uploadTimeoutSeconds = own.uploadTimeoutSeconds;
    param.largestJobMegabytes = own.largestJobMegabytes;
    param.resultTimeoutSeconds = own.resultTimeoutSeconds;
    // Sessions copy the tool path under this lock, so they see one or the other.
    param.toolPath = toolRefused_ ? &noTool_ : &server_.settings().ToolPath;
    param.idleTimeoutMilliseconds = own.idleTimeoutSeconds * 1000;
    param.toolTimeoutSeconds = own.job.toolTimeoutSeconds;
    param.guardInstructions = own.job.guardInstructions;
    return true;
}

void ConsoleServer::PrintListening() {
    ServerParam& param = server_.param();
    const std::string& toolPath = *param.toolPath;
    std::string tool = toolPath.empty() ? "not set" : toolPath;
    std::string allowed =
        param.allowed.AllowsEveryone() ? std::string() : "; allowed: " + param.allowed.Describe();
    std::string sessions = param.sessionLimit == 1
                               ? std::string()
                               : "; sessions: " + std::to_string(param.sessionLimit);
    LogLine("listening on " + BoundAddress(param) + " port " + std::to_string(BoundPort(param)) +
            " (tool: " + tool + allowed + sessions + ")");
}

}  // namespace quarnelle::headless
