// quarnelle-submit: sends one job to a Quarnelle server and writes the result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/job_client.h"
#include "platform/system.h"

namespace {

using quarnelle::client::JobOptions;
using quarnelle::client::JobResult;
using quarnelle::client::JobStatus;

// Exit statuses; a script can tell every failure apart.
enum ExitStatus {
    kExitSuccess = 0,
    kExitUsage = 2,  // bad arguments, unreadable file, a line that cannot travel
    kExitConnectFailed = 3,
    kExitBroken = 4,
    kExitTimedOut = 5,
    kExitLaunchFailed = 6,
    kExitOutputFailed = 7,
    kExitUnexpectedReply = 8,
    kExitCannotWrite = 9,
};

constexpr char kUsage[] =
    "usage: quarnelle-submit [options] INSTRUCTIONS CIF [-o RESULT]\n"
    "       quarnelle-submit --server-version [--host HOST] [--port N]\n"
    "\n"
    "Runs one job on a Quarnelle server and writes the tool's result file to\n"
    "standard output, or to RESULT.\n"
    "\n"
    "options:\n"
    "  --host HOST              server to use (default localhost)\n"
    "  --port N                 its port (default 58466)\n"
    "  --connect-timeout S      seconds to wait for the connection (default 10)\n"
    "  --reply-timeout S        seconds to wait for each reply (default 30)\n"
    "  --execute-timeout S      seconds to wait for the tool to finish (default 3600)\n"
    "  -o RESULT                write the result to this file\n"
    "\n"
    "exit status: 0 success, 2 usage or input refused, 3 no connection,\n"
    "4 connection broken, 5 time-out, 6 tool not started, 7 no result from the tool,\n"
    "8 unexpected reply, 9 result not written\n";

struct Arguments {
    std::string host = "localhost";
    int port = 58466;
    bool versionOnly = false;
    std::string instructions;
    std::string cif;
    std::string output;
    JobOptions options;
};

int Refuse(const std::string& message) {
    std::fprintf(stderr, "quarnelle-submit: %s\n", message.c_str());
    return kExitUsage;
}

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Fills `arguments`; a non-negative result is the exit status to end with.
int Parse(int argc, char** argv, Arguments& arguments) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long number = 0;
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        } else if (option == "--server-version") {
            arguments.versionOnly = true;
        } else if (option == "--host") {
            const char* host = value();
            if (host == nullptr) return Refuse("--host needs a host name");
            arguments.host = host;
        } else if (option == "--port") {
            const char* port = value();
            if (port == nullptr || !ParseNumber(port, 1, 65535, number)) {
                return Refuse("--port needs a number from 1 to 65535");
            }
            arguments.port = static_cast<int>(number);
        } else if (option == "--connect-timeout" || option == "--reply-timeout" ||
                   option == "--execute-timeout") {
            const char* seconds = value();
            if (seconds == nullptr || !ParseNumber(seconds, 1, 24L * 3600, number)) {
                return Refuse(option + " needs a number of seconds from 1 to 86400");
            }
            int milliseconds = static_cast<int>(number * 1000);
            if (option == "--connect-timeout")
                arguments.options.connectTimeoutMilliseconds = milliseconds;
            if (option == "--reply-timeout")
                arguments.options.replyTimeoutMilliseconds = milliseconds;
            if (option == "--execute-timeout")
                arguments.options.executeTimeoutMilliseconds = milliseconds;
        } else if (option == "-o") {
            const char* output = value();
            if (output == nullptr) return Refuse("-o needs a file name");
            arguments.output = output;
        } else if (!option.empty() && option[0] == '-') {
            return Refuse("unknown option " + option + " (see --help)");
        } else {
            files.push_back(option);
        }
    }
    if (arguments.versionOnly) {
        return files.empty() ? -1 : Refuse("--server-version takes no files");
    }
    if (files.size() != 2) return Refuse("give an instruction file and a CIF (see --help)");
    arguments.instructions = files[0];
    arguments.cif = files[1];
    return -1;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Reads a file and checks that every line can travel; the exit status on failure.
int LoadLines(const std::string& path, std::vector<std::string>& lines) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return Refuse("cannot read " + path);
    lines = quarnelle::client::SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string why = quarnelle::client::WhyLineCannotTravel(lines[i]);
        if (!why.empty()) {
            return Refuse(path + ", line " + std::to_string(i + 1) + ": cannot be sent, " + why);
        }
    }
    return -1;
}

int ExitStatusOf(JobStatus status) {
    switch (status) {
        case JobStatus::kSuccess:
            return kExitSuccess;
        case JobStatus::kLaunchFailed:
            return kExitLaunchFailed;
        case JobStatus::kOutputFailed:
            return kExitOutputFailed;
        case JobStatus::kConnectFailed:
            return kExitConnectFailed;
        case JobStatus::kBroken:
            return kExitBroken;
        case JobStatus::kTimedOut:
            return kExitTimedOut;
        case JobStatus::kUnexpectedReply:
            return kExitUnexpectedReply;
    }
    return kExitBroken;
}

void ShowProgress(const char* phase, std::size_t done, std::size_t total) {
    // Every frame would flood a slow terminal; a line now and then is enough.
    if (done % 50 != 0 && done != total) return;
    if (total > 0) {
        std::fprintf(stderr, "\rsending %s: %zu/%zu frames   ", phase, done, total);
    } else {
        std::fprintf(stderr, "\rreceiving %s: %zu frames   ", phase, done);
    }
}

int WriteResult(const Arguments& arguments, const std::string& result) {
    if (arguments.output.empty()) {
        quarnelle::platform::UseBinaryStandardOutput();
        std::fwrite(result.data(), 1, result.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitCannotWrite;
    }
    std::ofstream out(arguments.output, std::ios::binary);
    out.write(result.data(), static_cast<std::streamsize>(result.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "quarnelle-submit: cannot write %s\n", arguments.output.c_str());
        return kExitCannotWrite;
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    int parsed = Parse(argc, argv, arguments);
    if (parsed >= 0) return parsed;

    if (arguments.versionOnly) {
        JobResult reply =
            quarnelle::client::AskVersion(arguments.host, arguments.port, arguments.options);
        if (reply.status != JobStatus::kSuccess) {
            std::fprintf(stderr, "quarnelle-submit: %s\n", reply.detail.c_str());
            return ExitStatusOf(reply.status);
        }
        std::printf("%s\n", reply.serverVersion.c_str());
        return kExitSuccess;
    }

    std::vector<std::string> instructionLines;
    std::vector<std::string> cifLines;
    int refused = LoadLines(arguments.instructions, instructionLines);
    if (refused < 0) refused = LoadLines(arguments.cif, cifLines);
    if (refused >= 0) return refused;

    bool terminal = quarnelle::platform::StandardErrorIsTerminal();
    if (terminal) arguments.options.progress = ShowProgress;
    JobResult job = quarnelle::client::RunJob(arguments.host, arguments.port, instructionLines,
                                              cifLines, arguments.options);
    if (terminal) std::fputs("\r\n", stderr);
    if (job.status != JobStatus::kSuccess) {
        std::fprintf(stderr, "quarnelle-submit: %s\n", job.detail.c_str());
        return ExitStatusOf(job.status);
    }
    return WriteResult(arguments, job.result);
}
