#include "client/submit_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "client/job_client.h"
#include "platform/files.h"
#include "platform/system.h"

namespace quarnelle::client {

namespace {

constexpr char kUsage[] =
    "usage: quarnelle-submit [options] INSTRUCTIONS CIF [-o RESULT]\n"
    "       quarnelle-submit --server-version [--host HOST] [--port N]\n"
    "\n"
    "Runs one job on a Quarnelle server and writes the tool's result file to\n"
    "standard output, or to RESULT, piece by piece as it arrives. A job that fails\n"
    "may leave part of the result on standard output. With -o, the pieces go into\n"
    "a temporary file beside RESULT (.RESULT.part-XXXXXX), and RESULT appears, or\n"
    "is replaced, only when the whole job succeeded; on failure the temporary file\n"
    "is removed and an existing RESULT stays as it was.\n"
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
    "\n"
    "exit status: 0 success, 2 usage or input refused, 3 no connection (with\n"
    "--wait: none in S seconds), 4 connection broken, 5 time-out, 6 tool not\n"
    "started, 7 no result from the tool, 8 unexpected reply, 9 result not written\n";

struct Arguments {
    std::string host = "localhost";
    int port = 58466;
    bool versionOnly = false;
    std::string instructions;
    std::string cif;
    std::string output;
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
        } else if (!option.empty() && option[0] == '-') {
            return Refuse(streams, "unknown option " + option + " (see --help)");
        } else {
            files.push_back(option);
        }
    }
    if (arguments.versionOnly) {
        return files.empty() ? -1 : Refuse(streams, "--server-version takes no files");
    }
    if (files.size() != 2)
        return Refuse(streams, "give an instruction file and a CIF (see --help)");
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
int LoadLines(const std::string& path, const Streams& streams, std::vector<std::string>& lines) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return Refuse(streams, "cannot read " + path);
    lines = SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string why = WhyLineCannotTravel(lines[i]);
        if (!why.empty()) {
            return Refuse(streams,
                          path + ", line " + std::to_string(i + 1) + ": cannot be sent, " + why);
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
        case JobStatus::kResultNotWritten:
            return kExitCannotWrite;
    }
    return kExitBroken;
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
    WaitingLine(const std::string& host, int port)
        : server_(host + ":" + std::to_string(port)) {}

    void Show(int millisecondsLeft) {
        std::string line = "waiting for the server at " + server_ + ", " +
                           std::to_string((millisecondsLeft + 999) / 1000) + " s left";
        // Padded to the widest so far, so that no digit of an earlier one stays.
        width_ = std::max(width_, line.size());
        std::fprintf(stderr, "\r%-*s", static_cast<int>(width_), line.c_str());
    }

    void Wipe() {
        if (width_ == 0) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        width_ = 0;
    }

  private:
    std::string server_;
    std::size_t width_ = 0;
};

// RESULT as the job writes it: a temporary file beside it, created before
// the job starts and given RESULT's name only once the whole result is in, so
// a failed job neither leaves a truncated RESULT nor spoils an earlier one.
// The temporary file goes with the object unless Commit succeeded.
class ResultFile {
  public:
    explicit ResultFile(std::string path) : path_(std::move(path)) {}
    ~ResultFile() {
        if (file_ != nullptr) std::fclose(file_);
        if (!partPath_.empty()) platform::DeleteFileAt(partPath_);
    }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool Create() {
        std::size_t nameStart = path_.find_last_of(platform::kPathSeparator == '\\' ? "\\/:" : "/");
        std::string folder = nameStart == std::string::npos ? "" : path_.substr(0, nameStart + 1);
        std::string name = path_.substr(folder.size());
        if (name.empty() || platform::IsFolder(path_)) return Fail("it names a folder");
        if (!platform::IsFolder(folder.empty() ? "." : folder)) {
            return Fail("there is no folder " + folder);
        }
        // Another run may be writing the same RESULT: the name is made unique.
        file_ = platform::CreateUniqueFile(folder + "." + name + ".part-", partPath_);
        if (file_ == nullptr) {
            return Fail("cannot create a file in " + (folder.empty() ? std::string(".") : folder));
        }
        return true;
    }

    bool Write(const std::string& piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), file_) == piece.size()) return true;
        return Fail("writing " + partPath_ + " failed");
    }

    bool Commit() {
        bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) return Fail("writing " + partPath_ + " failed");
        if (!platform::MoveFileOver(partPath_, path_)) return Fail("cannot replace it");
        partPath_.clear();
        return true;
    }

    // Why the last step failed.
    const std::string& why() const { return why_; }

  private:
    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }

    std::string path_;
    std::string partPath_;
    std::FILE* file_ = nullptr;
    std::string why_;
};

int CannotWrite(const Streams& streams, const std::string& path, const std::string& why) {
    std::fprintf(streams.err, "quarnelle-submit: cannot write %s: %s\n", path.c_str(), why.c_str());
    return kExitCannotWrite;
}

}  // namespace

int RunSubmit(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    Streams streams{out, err};
    Arguments parsed;
    int status = Parse(arguments, streams, parsed);
    if (status >= 0) return status;

    bool terminal = err == stderr && platform::StandardErrorIsTerminal();
    WaitingLine waitingLine(parsed.host, parsed.port);
    if (terminal) {
        parsed.options.waiting = [&waitingLine](int left) { waitingLine.Show(left); };
    }

    if (parsed.versionOnly) {
        JobResult reply = AskVersion(parsed.host, parsed.port, parsed.options);
        waitingLine.Wipe();
        if (reply.status != JobStatus::kSuccess) {
            std::fprintf(err, "quarnelle-submit: %s\n", reply.detail.c_str());
            return ExitStatusOf(reply.status);
        }
        std::fprintf(out, "%s\n", reply.serverVersion.c_str());
        return kExitSuccess;
    }

    std::vector<std::string> instructionLines;
    std::vector<std::string> cifLines;
    int refused = LoadLines(parsed.instructions, streams, instructionLines);
    if (refused < 0) refused = LoadLines(parsed.cif, streams, cifLines);
    if (refused >= 0) return refused;

    // Made before the job runs: a RESULT that cannot be written is known
    // before the tool has been kept busy for nothing.
    ResultFile file(parsed.output);
    if (!parsed.output.empty()) {
        if (!file.Create()) return CannotWrite(streams, parsed.output, file.why());
        parsed.options.resultSink = [&file](const std::string& piece) { return file.Write(piece); };
    } else {
        if (out == stdout) platform::UseBinaryStandardOutput();
        parsed.options.resultSink = [out](const std::string& piece) {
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
    if (terminal) std::fputs("\r\n", err);
    // Even after a failure: what did arrive should reach the reader.
    bool flushed = !parsed.output.empty() || std::fflush(out) == 0;

    if (job.status != JobStatus::kSuccess && job.status != JobStatus::kResultNotWritten) {
        std::fprintf(err, "quarnelle-submit: %s\n", job.detail.c_str());
        return ExitStatusOf(job.status);
    }
    if (parsed.output.empty()) {
        if (job.status == JobStatus::kResultNotWritten || !flushed) {
            std::fputs("quarnelle-submit: cannot write the result to standard output\n", err);
            return kExitCannotWrite;
        }
    } else if (job.status == JobStatus::kResultNotWritten || !file.Commit()) {
        return CannotWrite(streams, parsed.output, file.why());
    }
    return kExitSuccess;
}

}  // namespace quarnelle::client
