#include "client/submit_command.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/batch_command.h"
#include "client/input_lines.h"
#include "client/job_client.h"
#include "client/result_file.h"
#include "client/status_line.h"
#include "platform/system.h"

namespace quarnelle::client {

namespace {

constexpr char kUsage[] =
    "usage: quarnelle-submit [options] INSTRUCTIONS CIF [-o RESULT]\n"
    "       quarnelle-submit [options] INSTRUCTIONS CIF... --out-dir DIR [-j N]\n"
    "       quarnelle-submit --server-version [--host HOST] [--port N]\n"
    "\n"
    "Runs one job on a Quarnelle server and writes the tool's result file to\n"
    "standard output, or to RESULT, piece by piece as it arrives. A job that fails\n"
    "may leave part of the result on standard output. With -o, the pieces go into\n"
    "a temporary file beside RESULT (.RESULT.part-XXXXXX), and RESULT appears, or\n"
    "is replaced, only when the whole job succeeded; on failure the temporary file\n"
    "is removed and an existing RESULT stays as it was.\n"
    "\n"
    "With --out-dir, runs one job per CIF with the same instruction file, up to N\n"
    "at once, and writes each result, the same way as -o, to DIR/NAME.csv when the\n"
    "instruction file has the line CONFIG OUTPUT FORMAT CSV, DIR/NAME.txt\n"
    "otherwise, NAME being the CIF's file name without its extension. Every file is\n"
    "read and checked, and DIR made when missing, before any job runs. A failed job\n"
    "does not stop the others; at the end, one line per failed job tells the CIF\n"
    "and why. On a terminal, a line shows how many jobs are done, failed and\n"
    "running.\n"
    "\n"
    "With --wait, a server that refuses the connection, or closes it before it\n"
    "has answered, as one does while it is busy or not yet up, is tried again\n"
    "after pauses growing from 0.1 to 5 seconds until S seconds are up. Nothing\n"
    "is sent again once the server has answered: a job is never run twice.\n"
    "\n"
    "options:\n"
    "  --host HOST              server to use (default localhost)\n"
    "  --port N                 its port (default 58466)\n"
    "  --connect-timeout S      seconds to wait for the connection (default 10)\n"
    "  --reply-timeout S        seconds to wait for each reply (default 30)\n"
    "  --execute-timeout S      seconds to wait for the tool to finish (default 3600)\n"
    "  --wait S                 retry for up to S seconds while the server is busy\n"
    "  -o RESULT                write the result to this file, once the job succeeded\n"
    "  --out-dir DIR            write one result per CIF into this folder\n"
    "  -j, --jobs N             with --out-dir: run up to N jobs at once, 1 to 64\n"
    "                           (default 1)\n"
    "\n"
    "exit status: 0 success, 2 usage or input refused, 3 no connection (with\n"
    "--wait: none in S seconds), 4 connection broken, 5 time-out, 6 tool not\n"
    "started, 7 no result from the tool, 8 unexpected reply, 9 result not written.\n"
    "With --out-dir: 0 when every job succeeded, else the status of the first\n"
    "failed job in the order of the CIFs.\n";

struct Arguments {
    std::string host = "localhost";
    int port = 58466;
    bool versionOnly = false;
    std::string instructions;
    std::vector<std::string> cifs;
    std::string output;
    std::string outputFolder;  // set: the batch form
    int parallelJobs = 0;      // 0: not given
    JobOptions options;
};

// Where the command writes: the result (when no file is named) and messages.
struct Streams {
    std::FILE* out;
    std::FILE* err;
};

int Refuse(const Streams& streams, const std::string& message) {
    std::fprintf(streams.err, "quarnelle-submit: %s\n", message.c_str());
    return kExitUsage;
}

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Which form the arguments make, and whether they make one at all; takes the
// file names into `arguments`. Returns as Parse does.
int CheckForm(const std::vector<std::string>& files, const Streams& streams, Arguments& arguments) {
    if (arguments.versionOnly) {
        if (!arguments.outputFolder.empty() || arguments.parallelJobs > 0) {
            return Refuse(streams, "--server-version runs no job: no --out-dir, no -j");
        }
        return files.empty() ? -1 : Refuse(streams, "--server-version takes no files");
    }
    bool batch = !arguments.outputFolder.empty() || files.size() > 2;
    if (!batch) {
        if (arguments.parallelJobs > 0)
            return Refuse(streams, "-j goes with --out-dir (see --help)");
        if (files.size() != 2)
            return Refuse(streams, "give an instruction file and a CIF (see --help)");
    } else if (arguments.outputFolder.empty()) {
        return Refuse(streams, "several CIFs need --out-dir DIR for their results (see --help)");
    } else if (!arguments.output.empty()) {
        return Refuse(streams, "-o names one result: with --out-dir, each CIF has its own");
    } else if (files.size() < 2) {
        return Refuse(streams, "give an instruction file and at least one CIF (see --help)");
    }
    arguments.instructions = files[0];
    arguments.cifs.assign(files.begin() + 1, files.end());
    return -1;
}

// Fills `arguments`; a non-negative result is the exit status to end with.
int Parse(const std::vector<std::string>& argv, const Streams& streams, Arguments& arguments) {
    std::vector<std::string> files;
    std::size_t argc = argv.size();
    for (std::size_t i = 0; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i].c_str() : nullptr; };
        long number = 0;
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, streams.out);
            return kExitSuccess;
        } else if (option == "--server-version") {
            arguments.versionOnly = true;
        } else if (option == "--host") {
            const char* host = value();
            if (host == nullptr) return Refuse(streams, "--host needs a host name");
            arguments.host = host;
        } else if (option == "--port") {
            const char* port = value();
            if (port == nullptr || !ParseNumber(port, 1, 65535, number)) {
                return Refuse(streams, "--port needs a number from 1 to 65535");
            }
            arguments.port = static_cast<int>(number);
        } else if (option == "--connect-timeout" || option == "--reply-timeout" ||
                   option == "--execute-timeout" || option == "--wait") {
            const char* seconds = value();
            if (seconds == nullptr || !ParseNumber(seconds, 1, 24L * 3600, number)) {
                return Refuse(streams, option + " needs a number of seconds from 1 to 86400");
            }
            int milliseconds = static_cast<int>(number * 1000);
            if (option == "--connect-timeout")
                arguments.options.connectTimeoutMilliseconds = milliseconds;
            if (option == "--reply-timeout")
                arguments.options.replyTimeoutMilliseconds = milliseconds;
            if (option == "--execute-timeout")
                arguments.options.executeTimeoutMilliseconds = milliseconds;
            if (option == "--wait") arguments.options.waitMilliseconds = milliseconds;
        } else if (option == "-o") {
            const char* output = value();
            if (output == nullptr) return Refuse(streams, "-o needs a file name");
            arguments.output = output;
        } else if (option == "--out-dir") {
            const char* folder = value();
            if (folder == nullptr || *folder == '\0') {
                return Refuse(streams, "--out-dir needs a folder name");
            }
            arguments.outputFolder = folder;
        } else if (option == "-j" || option == "--jobs") {
            const char* jobs = value();
            if (jobs == nullptr || !ParseNumber(jobs, 1, 64, number)) {
                return Refuse(streams, option + " needs a number from 1 to 64");
            }
            arguments.parallelJobs = static_cast<int>(number);
        } else if (!option.empty() && option[0] == '-') {
            return Refuse(streams, "unknown option " + option + " (see --help)");
        } else {
            files.push_back(option);
        }
    }
    return CheckForm(files, streams, arguments);
}

// On a terminal only: a person is waiting.
void ShowProgress(const char* phase, std::size_t done, std::size_t total) {
    // Every frame would flood a slow terminal; a line now and then is enough.
    if (done % 50 != 0 && done != total) return;
    if (total > 0) {
        std::fprintf(stderr, "\rsending %s: %zu/%zu frames   ", phase, done, total);
    } else {
        std::fprintf(stderr, "\rreceiving %s: %zu frames   ", phase, done);
    }
}

// "Waiting for the server", on a terminal only, rewritten in place before
// each pause. The first progress line wipes it, as it may be the shorter one.
class WaitingLine {
  public:
    WaitingLine(const std::string& host, int port) : server_(host + ":" + std::to_string(port)) {}

    void Show(int millisecondsLeft) {
        line_.Show("waiting for the server at " + server_ + ", " +
                   std::to_string((millisecondsLeft + 999) / 1000) + " s left");
    }

    void Wipe() { line_.Wipe(); }

  private:
    std::string server_;
    StatusLine line_{stderr};
};

int CannotWrite(const Streams& streams, const std::string& path, const std::string& why) {
    std::fprintf(streams.err, "quarnelle-submit: cannot write %s: %s\n", path.c_str(), why.c_str());
    return kExitCannotWrite;
}

int RunVersion(const Arguments& parsed, const Streams& streams, WaitingLine& waitingLine) {
    JobResult reply = AskVersion(parsed.host, parsed.port, parsed.options);
    waitingLine.Wipe();
    if (reply.status != JobStatus::kSuccess) {
        std::fprintf(streams.err, "quarnelle-submit: %s\n", reply.detail.c_str());
        return ExitStatusOf(reply.status);
    }
    std::fprintf(streams.out, "%s\n", reply.serverVersion.c_str());
    return kExitSuccess;
}

int RunSingle(Arguments& parsed, const Streams& streams, bool terminal, WaitingLine& waitingLine) {
    std::vector<std::string> instructionLines;
    std::vector<std::string> cifLines;
    std::string refused = LoadLines(parsed.instructions, instructionLines);
    if (refused.empty()) refused = LoadLines(parsed.cifs.front(), cifLines);
    if (!refused.empty()) return Refuse(streams, refused);

    // Made before the job runs: a RESULT that cannot be written is known
    // before the tool has been kept busy for nothing.
    ResultFile file(parsed.output);
    if (!parsed.output.empty()) {
        if (!file.Create()) return CannotWrite(streams, parsed.output, file.why());
        parsed.options.resultSink = [&file](const std::string& piece) { return file.Write(piece); };
    } else {
        if (streams.out == stdout) platform::UseBinaryStandardOutput();
        parsed.options.resultSink = [out = streams.out](const std::string& piece) {
            return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        };
    }

    if (terminal) {
        parsed.options.progress = [&waitingLine](const char* phase, std::size_t done,
                                                 std::size_t total) {
            waitingLine.Wipe();
            ShowProgress(phase, done, total);
        };
    }
    JobResult job = RunJob(parsed.host, parsed.port, instructionLines, cifLines, parsed.options);
    if (terminal) std::fputs("\r\n", streams.err);
    // Even after a failure: what did arrive should reach the reader.
    bool flushed = !parsed.output.empty() || std::fflush(streams.out) == 0;

    if (job.status != JobStatus::kSuccess && job.status != JobStatus::kResultNotWritten) {
        std::fprintf(streams.err, "quarnelle-submit: %s\n", job.detail.c_str());
        return ExitStatusOf(job.status);
    }
    if (parsed.output.empty()) {
        if (job.status == JobStatus::kResultNotWritten || !flushed) {
            std::fputs("quarnelle-submit: cannot write the result to standard output\n",
                       streams.err);
            return kExitCannotWrite;
        }
    } else if (job.status == JobStatus::kResultNotWritten || !file.Commit()) {
        return CannotWrite(streams, parsed.output, file.why());
    }
    return kExitSuccess;
}

int RunBatchForm(const Arguments& parsed, const Streams& streams, bool terminal) {
    BatchCommand command;
    command.host = parsed.host;
    command.port = parsed.port;
    command.options = parsed.options;
    command.instructions = parsed.instructions;
    command.cifs = parsed.cifs;
    command.outputFolder = parsed.outputFolder;
    command.parallelJobs = parsed.parallelJobs > 0 ? parsed.parallelJobs : 1;
    return SubmitBatch(command, streams.err, terminal);
}

}  // namespace

int RunSubmit(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    Streams streams{out, err};
    Arguments parsed;
    int status = Parse(arguments, streams, parsed);
    if (status >= 0) return status;

    bool terminal = err == stderr && platform::StandardErrorIsTerminal();
    if (!parsed.outputFolder.empty()) return RunBatchForm(parsed, streams, terminal);

    WaitingLine waitingLine(parsed.host, parsed.port);
    if (terminal) {
        parsed.options.waiting = [&waitingLine](int left) { waitingLine.Show(left); };
    }
    if (parsed.versionOnly) return RunVersion(parsed, streams, waitingLine);
    return RunSingle(parsed, streams, terminal, waitingLine);
}

}  // namespace quarnelle::client
