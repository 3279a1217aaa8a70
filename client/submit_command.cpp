/*
 * Runs quarnelle-submit. RunSubmit sends the summarize form to RunSummarize and parses the rest,
 * passing QUARNELLE_SERVER when it is set. It then hands a batch to SubmitBatch, a version query
 * to RunVersion and a single job to RunSingle. For a single job, RunSingle loads the inputs,
 * refuses outputs that clash with them, and chains result sinks: each arriving piece goes to the
 * file or to standard output and, when a check is wanted, through a ResultReader first. On a
 * terminal, the waiting line and the progress callback share standard error, and progress wipes
 * the waiting line before drawing.
 */
#include "client/submit_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "client/atom_labels.h"
#include "client/batch_command.h"
#include "client/check_outputs.h"
#include "client/command_line.h"
#include "client/input_lines.h"
#include "client/interruption.h"
#include "client/job_client.h"
#include "client/output_paths.h"
#include "client/result_file.h"
#include "client/result_reader.h"
#include "client/status_line.h"
#include "client/summarize_command.h"
#include "client/terminal_text.h"
#include "platform/system.h"

namespace quarnelle::client {

namespace {

// Where the command writes: the result (when no file is named) and messages.
struct Streams {
    std::FILE* out;
    std::FILE* err;
};

// Every refusal is shown through Printable and returns the usage exit status.
int Refuse(const Streams& streams, const std::string& message) {
    std::fprintf(streams.err, "quarnelle-submit: %s\n", Printable(message).c_str());
    return kExitUsage;
}

// On a terminal only: a person is waiting.
void ShowProgress(const char* phase, std::size_t done, std::size_t total) {
    // Every frame would flood a slow terminal; a line now and then is enough.
    if (done % 50 != 0 && done != total) return;
    // A known total means sending, shown as a count out of that total; a total of zero means
    // receiving, where only the frames so far are known. The trailing spaces cover the end of a
    // longer earlier line.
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
    explicit WaitingLine(const ServerAddress& server)
        : server_(Printable(ServerName(server.host, server.port))) {}

    // Rounds up to whole seconds, so 1 ms left shows "1 s" and 1001 ms shows "2 s".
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
    std::fprintf(streams.err, "quarnelle-submit: %s\n",
                 Printable("cannot write " + path + ": " + why).c_str());
    return kExitCannotWrite;
}

int RunVersion(const SubmitArguments& parsed, const Streams& streams, WaitingLine& waitingLine) {
    const ServerAddress& server = parsed.servers.front();
    // Only the first server named is asked.
    JobResult reply = AskVersion(server.host, server.port, parsed.options);
    // The waiting line is wiped before anything is printed, so the reply never lands on top of it.
    waitingLine.Wipe();
    if (reply.status != JobStatus::kSuccess) {
        std::fprintf(streams.err, "quarnelle-submit: %s\n", Printable(reply.detail).c_str());
        return ExitStatusOf(reply.status);
    }
    std::fprintf(streams.out, "%s\n", reply.serverVersion.c_str());
    return kExitSuccess;
}

int RunSingle(SubmitArguments& parsed, const Streams& streams, bool terminal,
              WaitingLine& waitingLine) {
    std::vector<std::string> instructionLines;
    std::vector<std::string> cifLines;
    // The CIF is loaded only when the instructions loaded, so only the first refusal is reported.
    std::string refused = LoadInstructions(parsed.instructions, instructionLines);
    if (refused.empty()) refused = LoadLines(parsed.cifs.front(), cifLines);
    if (!refused.empty()) return Refuse(streams, refused);

    // From here on, an empty output means writing to streams.out.
    if (parsed.output == kStandardOutput) parsed.output.clear();
    // Inputs and outputs are compared before anything is removed or created, so an output named
    // like an input can never destroy it.
    const std::string clash = WhyOutputsClash(
        {{"the CIF", parsed.cifs.front()}, {"the instruction file", parsed.instructions}},
        {{"-o", parsed.output}, {"--report", parsed.check.report}, {"--json", parsed.check.json}});
    if (!clash.empty()) return Refuse(streams, clash);
    // A report of an earlier run must not stand beside this run's result
    // when this one fails before writing its own.
    for (const std::string& earlier : {parsed.check.report, parsed.check.json}) {
        if (!RemoveEarlierOutput(earlier)) {
            return CannotWrite(streams, earlier, "cannot remove what an earlier run wrote there");
        }
    }
    // Made before the job runs: a RESULT that cannot be written is known
    // before the tool has been kept busy for nothing.
    ResultFile file(parsed.output);
    if (!parsed.output.empty()) {
        if (!file.Create()) return CannotWrite(streams, parsed.output, file.why());
        // The sink holds file by reference; it is called only inside RunJob below, while file
        // still exists.
        parsed.options.resultSink = [&file](const std::string& piece) { return file.Write(piece); };
    } else {
        // Only the process's own stdout is switched; any other stream is written as it was given.
        if (streams.out == stdout) platform::UseBinaryStandardOutput();
        parsed.options.resultSink = [out = streams.out](const std::string& piece) {
            return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        };
    }

    // The result is read as it passes, so that a large one is never held whole.
    ResultReader reader;
    if (parsed.check.Wanted()) {
        // The new sink captures the previous one by value: each piece reaches the reader first,
        // and the write's success still decides the return value.
        parsed.options.resultSink = [&reader,
                                     sink = parsed.options.resultSink](const std::string& piece) {
            reader.Feed(piece);
            return sink(piece);
        };
    }

    if (terminal) {
        // Each progress report first wipes the waiting line, which may be longer than the progress
        // text, and then records that progress was shown.
        parsed.options.progress = [&waitingLine](const char* phase, std::size_t done,
                                                 std::size_t total) {
            waitingLine.Wipe();
            ShowProgress(phase, done, total);
            TellProgressShown(true);
        };
    }
    const ServerAddress& server = parsed.servers.front();
    JobResult job = RunJob(server.host, server.port, instructionLines, cifLines, parsed.options);
    // Ends the progress line so that later messages start on a fresh line.
    if (terminal) std::fputs("\r\n", streams.err);
    // Even after a failure: what did arrive should reach the reader.
    bool flushed = !parsed.output.empty() || std::fflush(streams.out) == 0;

    // kResultNotWritten passes here, because the job itself ran; it is reported below as a write
    // failure with its own exit status.
    if (job.status != JobStatus::kSuccess && job.status != JobStatus::kResultNotWritten) {
        std::fprintf(streams.err, "quarnelle-submit: %s\n", Printable(job.detail).c_str());
        return ExitStatusOf(job.status);
    }
    if (parsed.output.empty()) {
        // !flushed catches a write error that only fflush reveals, even when every fwrite returned
        // the full size.
        if (job.status == JobStatus::kResultNotWritten || !flushed) {
            std::fputs("quarnelle-submit: cannot write the result to standard output\n",
                       streams.err);
            return kExitCannotWrite;
        }
    } else if (job.status == JobStatus::kResultNotWritten || !file.Commit()) {
        return CannotWrite(streams, parsed.output, file.why());
    }
    if (!parsed.check.Wanted()) return kExitSuccess;
    const std::string& cif = parsed.cifs.front();
    const std::string name = cif == kStandardInput ? "standard input" : cif;
    // The reader has seen every piece, so Finish gives the whole table; the CIF lines loaded above
    // supply the atom labels.
    return FinishSingleCheck(
        parsed.check,
        CheckStructure(name, reader.Finish(), ReadAtomLabels(cifLines), parsed.check.limits),
        streams.err);
}

}  // namespace

int RunSubmit(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    // summarize is recognised before parsing, so its options never reach the submit parser.
    if (!arguments.empty() && arguments.front() == "summarize") {
        return RunSummarize(std::vector<std::string>(arguments.begin() + 1, arguments.end()), out,
                            err);
    }
    Streams streams{out, err};
    SubmitArguments parsed;
    std::string variable;
    const bool variableSet = platform::GetEnvironment("QUARNELLE_SERVER", variable);
    // nullptr tells the parser the variable is unset, as opposed to set but empty.
    int status =
        ParseSubmitArguments(arguments, variableSet ? variable.c_str() : nullptr, out, err, parsed);
    // A status of zero or more means the parser has already finished, for help or a refusal; a
    // negative status means go on.
    if (status >= 0) return status;

    WatchInterruptions();
    // The waiting and progress lines write to stderr directly, so they appear only when err is
    // stderr and stderr is a terminal.
    bool terminal = err == stderr && platform::StandardErrorIsTerminal();
    if (parsed.form == SubmitArguments::Form::kBatch) return SubmitBatch(parsed, err, terminal);

    // Created here so that the waiting callback, RunVersion and RunSingle share one line; it
    // outlives every callback that refers to it.
    WaitingLine waitingLine(parsed.servers.front());
    if (terminal) {
        parsed.options.waiting = [&waitingLine](int left) { waitingLine.Show(left); };
    }
    if (parsed.form == SubmitArguments::Form::kServerVersion) {
        return RunVersion(parsed, streams, waitingLine);
    }
    return RunSingle(parsed, streams, terminal, waitingLine);
}

}  // namespace quarnelle::client
