#include "client/batch_command.h"

#include "client/batch_jobs.h"
#include "client/exit_status.h"
#include "client/input_lines.h"
#include "client/result_names.h"
#include "client/status_line.h"
#include "platform/files.h"

namespace quarnelle::client {

namespace {

int Refuse(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "quarnelle-submit: %s\n", message.c_str());
    return status;
}

// Fills the request's lines; the message is empty when every file is fine.
std::string LoadAll(const BatchCommand& command, BatchRequest& request) {
    std::string why = LoadLines(command.instructions, request.instructionLines);
    for (std::size_t i = 0; why.empty() && i < command.cifs.size(); ++i) {
        why = LoadLines(command.cifs[i], request.cifLines[i]);
    }
    return why;
}

}  // namespace

int SubmitBatch(const BatchCommand& command, std::FILE* err, bool terminal) {
    std::string clash = WhyStemsClash(command.cifs);
    if (!clash.empty()) return Refuse(err, kExitUsage, clash);

    BatchRequest request;
    request.cifLines.resize(command.cifs.size());
    std::string refused = LoadAll(command, request);
    if (!refused.empty()) return Refuse(err, kExitUsage, refused);

    const std::string& folder = command.outputFolder;
    if (platform::PathExists(folder) && !platform::IsFolder(folder)) {
        return Refuse(err, kExitCannotWrite, "cannot write " + folder + ": it is not a folder");
    }
    if (!platform::CreateFolders(folder)) {
        return Refuse(err, kExitCannotWrite, "cannot create the folder " + folder);
    }

    request.host = command.host;
    request.port = command.port;
    request.options = command.options;
    request.cifPaths = command.cifs;
    request.outputFolder = folder;
    request.resultExtension = ResultExtension(request.instructionLines);
    request.parallelJobs = command.parallelJobs;

    StatusLine progress(err);
    std::vector<BatchOutcome> outcomes = RunBatch(request, terminal ? &progress : nullptr);
    int status = kExitSuccess;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].exitStatus == kExitSuccess) continue;
        std::fprintf(err, "%s: %s\n", command.cifs[i].c_str(), outcomes[i].reason.c_str());
        if (status == kExitSuccess) status = outcomes[i].exitStatus;
    }
    return status;
}

}  // namespace quarnelle::client
