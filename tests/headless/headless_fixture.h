#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/job_client.h"
#include "config/texts.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "resources/resource.h"
#include "tests/headless/child_process.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {

// What a finished run of quarnelle-server left behind.
struct Finished {
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// quarnelle-server started as a separate process, with private settings and
// temporary folders (their names hold spaces) and an English locale.
// Public, so that tables of cases can arrange what they need.
class HeadlessTest : public ::testing::Test {
  public:
    HeadlessTest() {
        platform::CreateFolders(allUsers_);
        platform::CreateFolders(temp_);
    }
    void SetUp() override { platform::NetworkStartup(); }
    void TearDown() override {
        squatter_.Release();
        platform::NetworkCleanup();
    }

    std::vector<std::string> Environment() const {
        std::vector<std::string> environment{"ALLUSERSPROFILE=" + allUsers_, "TMPDIR=" + temp_,
                                             "LANG=C"};
        if (const char* path = std::getenv("PATH"))
            environment.push_back(std::string("PATH=") + path);
        return environment;
    }

    // With `passedSocket`, as the service manager starts the server with
    // that socket (and `secondPassedSocket` after it) and `listenFds` as
    // LISTEN_FDS; with `listenPid`, as it started another process that
    // started the server.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments = {},
                                        int passedSocket = -1, const std::string& listenFds = "1",
                                        int secondPassedSocket = -1,
                                        const std::string& listenPid = "") {
        std::vector<std::string> environment = Environment();
        if (passedSocket >= 0) environment.push_back("LISTEN_FDS=" + listenFds);
        if (!listenPid.empty()) environment.push_back("LISTEN_PID=" + listenPid);
        auto process =
            std::make_unique<ChildProcess>(QUARNELLE_SERVER_PATH, arguments, environment,
                                           root_.path(), passedSocket, secondPassedSocket);
        EXPECT_TRUE(process->Started());
        return process;
    }

    // Starts the server with the settings stored, and waits until it says
    // it listens on `port` as the listening line with `address` and
    // `allowed` describes it. A port from FreePort() may be taken by another
    // process before the server binds it (ctest runs tests side by side, a
    // load test among them), so a server that ends unable to listen is
    // started again on another port, stored in place of the first.
    std::unique_ptr<ChildProcess> StartServing(int& port,
                                               const std::string& address = DefaultAddresses(),
                                               const std::string& allowed = "", int sessions = 1) {
        for (int attempt = 1;; ++attempt) {
            std::unique_ptr<ChildProcess> server = Start();
            if (server->WaitForError(
                    ListeningLine(port, StandInToolPath(), address, allowed, sessions)) ||
                attempt == 5 || !CouldNotListen(*server)) {
                return server;
            }
            port = FreePort();
            WriteBytes(SettingsFile("port.txt"), std::to_string(port));
        }
    }

    static bool CouldNotListen(ChildProcess& server) {
        if (server.Running() || server.WaitForExit() != 1) return false;
        const std::string said = server.StandardError();
        return said == TextLine(IDS_SERVER_NOT_LISTENING, kLanguageEnglish) ||
               said == TextLine(IDS_SERVER_NOT_LISTENING, kLanguageJapanese);
    }

    Finished Run(const std::vector<std::string>& arguments) {
        std::unique_ptr<ChildProcess> process = Start(arguments);
        Finished finished;
        finished.status = process->WaitForExit();
        finished.standardOutput = process->StandardOutput();
        finished.standardError = process->StandardError();
        return finished;
    }

    std::string SettingsFolder() const {
        return platform::JoinPath(platform::JoinPath(allUsers_, "Veldan"), "Quarnelle");
    }
    std::string SettingsFile(const std::string& name) const {
        return platform::JoinPath(SettingsFolder(), name);
    }
    std::string WorkFile(const std::string& name) const {
        return platform::JoinPath(temp_ + "VELDAN_MOGUL_TEMP", name);
    }

    void StoreSettings(const std::string& tool, int languageOffset, int port) {
        platform::CreateFolders(SettingsFolder());
        WriteBytes(SettingsFile("Mogul.txt"), tool);
        WriteBytes(SettingsFile("language.txt"), std::to_string(languageOffset));
        WriteBytes(SettingsFile("port.txt"), std::to_string(port));
    }

    // Listens on `port` itself, so that the server cannot.
    void Squat(int port) { ASSERT_TRUE(squatter_.Take(port)); }
    void EndSquat() { squatter_.Release(); }

    // Some containers have no IPv6 loopback; tests that need it skip there.
    static bool HasIpv6Loopback() {
        platform::IpAddress loopback;
        platform::ParseIpAddress("::1", loopback);
        return platform::CanBind(loopback);
    }

    // Where the server listens with nothing stored, as its lines name it.
    static std::string DefaultAddresses() {
        return HasIpv6Loopback() ? "127.0.0.1 and ::1" : "127.0.0.1";
    }

    // Whether a new server could listen on `port`: the connections the old
    // one closed may still hold it in TIME_WAIT, which a server may take over.
    static bool FreeForAServer(int port) {
        platform::SocketHandle listener = platform::CreateStreamSocket();
        platform::PrepareForListening(listener);
        bool listening = platform::BindAnyAddress(listener, port) && platform::Listen(listener, 1);
        platform::CloseSocket(listener);
        return listening;
    }

    // The stand-in's orders among `instructions` travel as CIF comment
    // lines, since the server guards its instructions as shipped.
    static client::JobResult RunJob(int port,
                                    std::vector<std::string> instructions = {"BOND ALL\n"}) {
        std::vector<std::string> commands;
        std::vector<std::string> cif = {"data_x\n"};
        for (const std::string& line : instructions) {
            if (line.rfind("STANDIN ", 0) == 0) {
                cif.push_back("# " + line);
            } else {
                commands.push_back(line);
            }
        }
        if (commands.empty()) commands.push_back("BOND ALL\n");
        return client::RunJob("127.0.0.1", port, commands, cif, client::JobOptions());
    }

    // Waits until a job's tool runs: its instruction file exists from just
    // before the tool starts until it has ended.
    bool WaitForTool() const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!platform::PathExists(WorkFile("mogul.ins"))) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // One line of the server's standard error.
    static std::string Line(const std::string& text) { return "quarnelle-server: " + text + "\n"; }
    static std::string TextLine(int number, int languageOffset, const std::string& suffix = "") {
        return Line(LoadText(number, languageOffset) + suffix);
    }
    // `allowed` as the server describes a list; empty for everyone.
    static std::string ListeningLine(int port, const std::string& tool,
                                     const std::string& address = DefaultAddresses(),
                                     const std::string& allowed = "", int sessions = 1) {
        return Line("listening on " + address + " port " + std::to_string(port) +
                    " (tool: " + tool + (allowed.empty() ? "" : "; allowed: " + allowed) +
                    (sessions == 1 ? "" : "; sessions: " + std::to_string(sessions)) + ")");
    }
    // After a reload that failed, of the run before it.
    static std::string StillServingLine(int port, const std::string& address = DefaultAddresses()) {
        return Line("still serving on " + address + " port " + std::to_string(port) +
                    " as before the reload; mend the settings and send SIGHUP to try again");
    }
    // Said at a start or a reload that listens beyond this machine for everyone.
    static std::string WideOpenWarning(const std::string& address) {
        return Line("warning: listening on " + address +
                    " with every client allowed to run the tool: limit them with config --allow "
                    "LIST, or listen on this machine only with config --listen loopback");
    }
    // After a reload that moved the server away from `address` and `port`.
    static std::string NoLongerServedLine(const std::string& address, int port) {
        return Line(address + " port " + std::to_string(port) + " is no longer served");
    }
    // What a failed bind of the default addresses says the port was.
    static std::string DefaultAsked(int port) {
        const std::string p = std::to_string(port);
        return HasIpv6Loopback() ? "127.0.0.1:" + p + " and [::1]:" + p : "127.0.0.1:" + p;
    }
    // Said once at start, after the lines above, by a server run as root.
    static std::string RootWarningText() {
        return "warning: running as root, so every client runs the tool as root: run the server "
               "under an account of its own, as the quarnelle-server service does "
               "(User=quarnelle)";
    }
    static std::string RootWarning() {
        return ::geteuid() == 0 ? Line(RootWarningText()) : std::string();
    }
    static std::string RefusedLine(const std::string& peer) {
        return Line(peer + ": refused, address not allowed");
    }
    static std::string ToolHint() {
        return Line("set the tool with: quarnelle-server config --tool /path/to/mogul");
    }

    ScratchFolder root_{"headless"};
    std::string allUsers_ = root_.File("all users");
    std::string temp_ = root_.File("temp dir") + "/";
    PortSquatter squatter_;
};

}  // namespace quarnelle::testing
