// quarnelle-server: the Quarnelle server for machines without a desktop. It
// starts up as the Windows program does, serves in the foreground and is
// controlled by signals; "config" changes its settings.
#include <cstdio>
#include <string>

#include "config/version_info.h"
#include "headless/command_line.h"
#include "headless/config_command.h"
#include "headless/console_output.h"
#include "headless/console_server.h"
#include "headless/control_signals.h"
#include "headless/exit_status.h"
#include "platform/system.h"

namespace {

using namespace quarnelle::headless;

int Serve() {
    // Before StartServer starts any thread, so that every thread has the handlers.
    if (!CatchControlSignals()) {
        LogLine("cannot set up the signal handling");
        return kExitCannotStart;
    }
    quarnelle::platform::KeepFreedMemoryForReuse();
    ConsoleServer server;
    if (!server.Start()) return kExitCannotStart;
    for (;;) {
        int number = 0;
        ControlSignal signal = WaitForControlSignal(number);
        if (signal == ControlSignal::kReload) {
            LogLine(std::string(SignalName(number)) + ": reading the settings again");
            server.Reload();
            continue;
        }
        LogLine(std::string(SignalName(number)) + ": stopping");
        server.Stop();
        return kExitNormal;
    }
}

int PrintVersion() {
    std::string dottedVersion;
    std::string copyright;
    quarnelle::GetVersionInfo(dottedVersion, &copyright, nullptr);
    std::printf("quarnelle-server %s\n%s\n", dottedVersion.c_str(), copyright.c_str());
    return kExitNormal;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    switch (line.command) {
        case Command::kServe:
            return Serve();
        case Command::kConfig:
            return RunConfigCommand(line.config);
        case Command::kHelp:
            std::fputs(kUsage, stdout);
            return kExitNormal;
        case Command::kVersion:
            return PrintVersion();
        case Command::kRefused:
            break;
    }
    LogLine(line.error);
    return kExitUsage;
}
