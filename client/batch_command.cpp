/*
 * Carries out a batch submission. SubmitBatch checks the CIF names, loads every input and derives
 * each result path. It refuses any output that would overwrite an input or another output. It then
 * prepares the output folder, removes earlier summary, report and JSON files and runs the batch.
 * It reports each failed structure, optionally checks every result through BatchCheck one file at
 * a time, and on a terminal prints counts of done, failed and skipped structures; the exit status
 * is the first failure's, else the checks'.
 */
#include "client/batch_command.h"

#include <cctype>
#include <chrono>

#include "client/atom_labels.h"
#include "client/batch_jobs.h"
#include "client/check_outputs.h"
#include "client/exit_status.h"
#include "client/input_lines.h"
#include "client/output_paths.h"
#include "client/result_names.h"
#include "client/status_line.h"
#include "client/terminal_text.h"
#include "platform/files.h"

namespace quarnelle::client {

namespace {

int Refuse(std::FILE* err, int status, const std::string& message) {
    // Printable is applied to every message before it is printed, since messages carry paths and
    // server text.
    std::fprintf(err, "quarnelle-submit: %s\n", Printable(message).c_str());
    return status;
}

// Fills the request's lines; the message is empty when every file is fine.
std::string LoadAll(const SubmitArguments& arguments, BatchRequest& request) {
    std::string why = LoadInstructions(arguments.instructions, request.instructionLines);
    // Stops at the first file that cannot be loaded; cifLines must already have one slot per CIF.
    for (std::size_t i = 0; why.empty() && i < arguments.cifs.size(); ++i) {
        why = LoadLines(arguments.cifs[i], request.cifLines[i]);
    }
    return why;
}

// Why one of the results would replace an input file, or empty.
std::string WhyResultIsInput(const SubmitArguments& arguments, const BatchRequest& request) {
    std::vector<std::string> inputs = arguments.cifs;
    inputs.push_back(arguments.instructions);
    std::vector<platform::FileIdentity> identities(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Identities are compared, not path strings, so a result reached through another spelling
        // of an input's path is still caught.
        platform::IdentifyFile(inputs[i], identities[i]);
    }
    for (const std::string& result : request.resultPaths) {
        platform::FileIdentity identity;
        // A result that does not exist yet cannot be an input, so it is passed over.
        if (!platform::IdentifyFile(result, identity)) continue;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (identity == identities[i]) {
                return "the result " + result + " would replace the input file " + inputs[i] +
                       ": choose another --out-dir";
            }
        }
    }
    return std::string();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Why the files --summary and --report write would replace a result or an
// input, or empty.
std::string WhyChecksClash(const SubmitArguments& arguments, const BatchRequest& request) {
    const std::string summary = platform::JoinPath(arguments.outputFolder, kSummaryFileName);
    for (std::size_t i = 0; arguments.check.summary && i < request.resultPaths.size(); ++i) {
        // Lower makes the stem match case-insensitive, and only CSV results count as clashing with
        // the summary file.
        if (Lower(StemOf(request.resultPaths[i])) == "summary" &&
            ResultExtension(request.instructionLines) == "csv") {
            return "the result of " + arguments.cifs[i] + " would be " + summary +
                   ", which --summary writes: rename the CIF or leave out --summary";
        }
    }
    const std::string& report = arguments.check.report;
    if (report.empty()) return std::string();
    std::vector<std::string> taken = request.resultPaths;
    taken.insert(taken.end(), arguments.cifs.begin(), arguments.cifs.end());
    taken.push_back(arguments.instructions);
    if (arguments.check.summary) taken.push_back(summary);
    platform::FileIdentity reportIdentity;
    const bool reportExists = platform::IdentifyFile(report, reportIdentity);
    for (const std::string& path : taken) {
        platform::FileIdentity identity;
        // Equal strings always clash; different spellings clash only when the report already
        // exists and both identify as the same file.
        if (path == report || (reportExists && platform::IdentifyFile(path, identity) &&
                               identity == reportIdentity)) {
            return "--report " + report + " would replace " + path + ": choose another name";
        }
    }
    return std::string();
}

// The same, for every output against every input and the other outputs,
// however their paths are spelled.
std::string WhyAnyOutputClashes(const SubmitArguments& arguments, const BatchRequest& request) {
    std::vector<NamedPath> inputs{{"the instruction file", arguments.instructions}};
    for (const std::string& cif : arguments.cifs) inputs.push_back({"the CIF", cif});
    std::vector<NamedPath> outputs;
    if (arguments.check.summary) {
        outputs.push_back(
            {"--summary", platform::JoinPath(arguments.outputFolder, kSummaryFileName)});
    }
    outputs.push_back({"--report", arguments.check.report});
    outputs.push_back({"--json", arguments.check.json});
    for (const std::string& result : request.resultPaths) outputs.push_back({"the result", result});
    return WhyOutputsClash(inputs, outputs);
}

// Every structure's result as the batch left it, a skipped one too, read
// and handed on one at a time, so that no more than one is held.
int CheckAll(const SubmitArguments& arguments, const BatchRequest& request,
             const std::vector<BatchOutcome>& outcomes, const std::string& folder, std::FILE* err) {
    BatchCheck batch(arguments.check, folder, err);
    // If BatchCheck cannot begin its output, no structure is checked and the status is
    // kExitCannotWrite.
    if (!batch.Begin()) return kExitCannotWrite;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::string& cif = arguments.cifs[i];
        // A failed or unrun structure still gets a row carrying its reason, so the check covers
        // every CIF in order.
        if (outcomes[i].exitStatus != kExitSuccess) {
            batch.Add(FailedStructure(cif, outcomes[i].reason));
            continue;
        }
        ResultTable table;
        std::string why;
        // Only one ResultTable lives at a time, and it is moved into CheckStructure.
        if (!ReadResultFile(request.resultPaths[i], table, why)) {
            batch.Add(FailedStructure(cif, why));
            continue;
        }
        batch.Add(CheckStructure(cif, std::move(table), ReadAtomLabels(request.cifLines[i]),
                                 arguments.check.limits));
    }
    return batch.Finish();
}

std::string Tenths(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

int SubmitBatch(const SubmitArguments& arguments, std::FILE* err, bool terminal) {
    const auto started = std::chrono::steady_clock::now();
    // The checks run before any file is written or removed, so a refused batch leaves the output
    // folder untouched.
    std::string clash = WhyStemsClash(arguments.cifs);
    if (!clash.empty()) return Refuse(err, kExitUsage, clash);

    BatchRequest request;
    request.cifLines.resize(arguments.cifs.size());
    std::string refused = LoadAll(arguments, request);
    if (!refused.empty()) return Refuse(err, kExitUsage, refused);

    const std::string& folder = arguments.outputFolder;
    const std::string extension = ResultExtension(request.instructionLines);
    for (const std::string& cif : arguments.cifs) {
        request.resultPaths.push_back(ResultPath(folder, cif, extension));
    }
    // Each clash check runs only when the previous one found nothing, so the first message found
    // is the one reported.
    refused = WhyResultIsInput(arguments, request);
    if (refused.empty()) refused = WhyChecksClash(arguments, request);
    if (refused.empty()) refused = WhyAnyOutputClashes(arguments, request);
    if (!refused.empty()) return Refuse(err, kExitUsage, refused);

    // A path that exists but is not a folder is refused with its own message before any attempt to
    // create it.
    if (platform::PathExists(folder) && !platform::IsFolder(folder)) {
        return Refuse(err, kExitCannotWrite, "cannot write " + folder + ": it is not a folder");
    }
    if (!platform::CreateFolders(folder)) {
        return Refuse(err, kExitCannotWrite, "cannot create the folder " + folder);
    }
    // An earlier run's summary or report must not pass for this run's: it
    // goes now, whether or not this run writes one.
    const std::string summary = platform::JoinPath(folder, kSummaryFileName);
    // Whether a summary existed is noted before removal, so that the user can be told it went when
    // this run writes none.
    const bool earlierSummary = platform::PathExists(summary);
    if (!RemoveEarlierOutput(summary)) {
        return Refuse(err, kExitCannotWrite,
                      "cannot remove " + summary + ", left by an earlier run: remove it first");
    }
    if (earlierSummary && !arguments.check.summary) {
        std::fprintf(err, "%s\n",
                     Printable("removed " + summary +
                               " of an earlier run: this run writes none (see --summary)")
                         .c_str());
    }
    for (const std::string& earlier : {arguments.check.report, arguments.check.json}) {
        if (!RemoveEarlierOutput(earlier)) {
            return Refuse(err, kExitCannotWrite,
                          "cannot remove " + earlier + ", left by an earlier run");
        }
    }

    request.servers = arguments.servers;
    request.options = arguments.options;
    request.cifPaths = arguments.cifs;
    for (const std::string& result : request.resultPaths) {
        // A structure is marked skipped only with skipExisting and a result already present; it is
        // still counted below from its outcome.
        request.skipped.push_back(arguments.skipExisting && platform::PathExists(result));
    }

    StatusLine progress(err);
    // The status line is handed over only when err is a terminal.
    std::vector<BatchOutcome> outcomes = RunBatch(request, err, terminal ? &progress : nullptr);
    const bool severalServers = request.servers.size() > 1;
    int status = kExitSuccess;
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const BatchOutcome& outcome = outcomes[i];
        // A skipped structure counts as skipped, not done; e.g. 3 successes of which 1 was skipped
        // give 2 done and 1 skipped.
        if (outcome.skipped) ++skipped;
        if (outcome.exitStatus == kExitSuccess) {
            if (!outcome.skipped) ++done;
            continue;
        }
        ++failed;
        std::string line = arguments.cifs[i] + ": ";
        // The server is named only when there were several.
        if (severalServers && !outcome.server.empty()) line += "on " + outcome.server + ": ";
        std::fprintf(err, "%s%s\n", Printable(line).c_str(), Printable(outcome.reason).c_str());
        // The first failing structure's status wins; later failures are still printed.
        if (status == kExitSuccess) status = outcome.exitStatus;
    }
    if (arguments.check.Wanted()) {
        const int written = CheckAll(arguments, request, outcomes, folder, err);
        // The checks' status counts only when every structure succeeded.
        if (status == kExitSuccess) status = written;
    }
    if (terminal) {
        // Elapsed time runs from the start of SubmitBatch, validation included, e.g. "2 done, 1
        // failed in 3.4 s; results in out".
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::string line = std::to_string(done) + " done, " + std::to_string(failed) + " failed";
        if (skipped > 0) line += ", " + std::to_string(skipped) + " skipped";
        line += " in " + Tenths(took.count()) + " s; results in " + folder;
        std::fprintf(err, "%s\n", Printable(line).c_str());
    }
    return status;
}

}  // namespace quarnelle::client
