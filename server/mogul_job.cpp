#include "server/mogul_job.h"

#include <cstring>
#include <utility>

#include "platform/files.h"
#include "protocol/instruction_guard.h"

namespace quarnelle {

namespace {

// Writes every line as plain text: a "%" in a line is never a format. Every
// write, the flush and the close are checked, so that a full disk never
// leaves the tool a file cut short.
bool WriteLinesFile(platform::UniqueFile file, const std::string& header,
                    const std::vector<std::string>& lines) {
    if (file == nullptr) return false;
    bool written = std::fputs(header.c_str(), file.get()) >= 0;
    for (const std::string& line : lines) {
        if (!written) break;
        written = std::fputs(line.c_str(), file.get()) >= 0;
    }
    written = std::fflush(file.get()) == 0 && written;
    return platform::CloseFile(file) && written;
}

}  // namespace

CMogul::CMogul(const std::string& toolPath, const std::string& workFolder, ToolRunner runTool)
    : toolPath_(toolPath), workFolder_(workFolder), runTool_(runTool) {
    folder_.Open(workFolder_, &folderProblem_);
    DeleteWorkFiles(true);
}

CMogul::~CMogul() {
    CloseLog();
    DeleteWorkFiles(true);
}

void CMogul::AddInsLine(const char* text) { insLines_.emplace_back(text); }

void CMogul::AddCifLine(const char* text) { cifLines_.emplace_back(text); }

void CMogul::AddInsLine(std::string&& line) { insLines_.push_back(std::move(line)); }

void CMogul::AddCifLine(std::string&& line) { cifLines_.push_back(std::move(line)); }

bool CMogul::WorkFolderReady(std::string* problem) const {
    if (problem != nullptr) *problem = folderProblem_;
    return folder_.IsOpen();
}

void CMogul::OpenLog() {
    CloseLog();
    log_ = folder_.CreateForWriting(kLogFileName);
}

void CMogul::CloseLog() { log_.reset(); }

int CMogul::Execute() {
    resultLines_.clear();
    problem_.clear();
    instructionsRefused_ = false;
    lastRun_ = platform::ToolRun();
    DeleteWorkFiles(true);
    if (RefuseInstructions() || !WriteInsFile() || !WriteCifFile()) {
        DeleteWorkFiles(true);
        insLines_.clear();
        cifLines_.clear();
        return kNothingRun;
    }
    platform::ToolLimits limits;
    limits.timeLimitSeconds = rules_.toolTimeLimitSeconds;
    lastRun_ = runTool_(toolPath_, WorkFile(kInsFileName), limits);
    DeleteWorkFiles(false);
    switch (lastRun_.end) {
        case platform::ToolEnd::kNotStarted:
            return kNotStarted;
        case platform::ToolEnd::kExited:
            return ReadResult();
        default:
            // Its exit status tells nothing, but a tool that died or had to be
            // stopped surely did not finish its result.
            problem_ = platform::DescribeToolEnd(lastRun_) + ": result dropped";
            DeleteWorkFiles(true);
            return kNoOutput;
    }
}

bool CMogul::RefuseInstructions() {
    if (!rules_.guardInstructions) return false;
    std::optional<RefusedInstruction> refused = FindRefusedInstruction(insLines_);
    if (!refused) return false;
    problem_ = DescribeRefusal(*refused) + ": refused, nothing run";
    instructionsRefused_ = true;
    return true;
}

bool CMogul::WriteInsFile() {
    if (insLines_.empty()) return false;
    // The tool reads its file names from these two lines; they stay unquoted
    // even when the paths hold spaces.
    std::string header = "MOGUL MOLECULE FILE " + WorkFile(kCifFileName) + "\n" +
                         "MOGUL OUTPUT FILE " + WorkFile(kResultFileName) + "\n";
    if (!WriteLinesFile(folder_.CreateForWriting(kInsFileName), header, insLines_)) return false;
    insLines_.clear();
    return true;
}

bool CMogul::WriteCifFile() {
    if (cifLines_.empty()) return false;
    if (!WriteLinesFile(folder_.CreateForWriting(kCifFileName), std::string(), cifLines_)) {
        return false;
    }
    cifLines_.clear();
    return true;
}

void CMogul::DeleteWorkFiles(bool includeResult) {
    folder_.Remove(kCifFileName);
    folder_.Remove(kInsFileName);
    if (includeResult) folder_.Remove(kResultFileName);
}

int CMogul::ReadResult() {
    resultLines_.clear();
    platform::UniqueFile file = folder_.OpenForReading(kResultFileName);
    if (file == nullptr) return kNoOutput;
    char piece[kResultPieceLength + 1];
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
        resultLines_.emplace_back(piece);  // a zero byte inside a piece ends it
    }
    // Half a result must not pass for the whole of it.
    const bool readToEnd = !std::ferror(file.get());
    file.reset();
    folder_.Remove(kResultFileName);
    if (!readToEnd) {
        resultLines_.clear();
        return kNoOutput;
    }
    return kDone;
}

std::string CMogul::WorkFile(const char* name) const {
    return platform::JoinPath(workFolder_, name);
}

}  // namespace quarnelle
