#include "server/mogul_job.h"

#include <cstring>

#include "platform/files.h"
#include "platform/process.h"

namespace quarnelle {

namespace {

// Writes every line as plain text: a "%" in a line is never a format.
bool WriteLinesFile(const std::string& path, const std::string& header,
                    const std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fputs(header.c_str(), file);
    for (const std::string& line : lines) std::fputs(line.c_str(), file);
    std::fclose(file);
    return true;
}

}  // namespace

CMogul::CMogul(const std::string& toolPath, const std::string& workFolder)
    : toolPath_(toolPath), workFolder_(workFolder) {
    DeleteWorkFiles(true);
}

CMogul::~CMogul() {
    CloseLog();
    DeleteWorkFiles(true);
}

void CMogul::AddInsLine(const char* text) { insLines_.emplace_back(text); }

void CMogul::AddCifLine(const char* text) { cifLines_.emplace_back(text); }

void CMogul::OpenLog() {
    CloseLog();
    log_ = std::fopen(WorkFile(kLogFileName).c_str(), "w");
}

void CMogul::CloseLog() {
    if (log_ != nullptr) {
        std::fclose(log_);
        log_ = nullptr;
    }
}

int CMogul::Execute() {
    resultLines_.clear();
    DeleteWorkFiles(true);
    if (!WriteInsFile() || !WriteCifFile()) {
        DeleteWorkFiles(true);
        insLines_.clear();
        cifLines_.clear();
        return kNothingRun;
    }
    bool started = platform::RunToolAndWait(toolPath_, WorkFile(kInsFileName));
    DeleteWorkFiles(false);
    if (!started) return kNotStarted;
    return ReadResult();
}

bool CMogul::WriteInsFile() {
    if (insLines_.empty()) return false;
    // The tool reads its file names from these two lines; they stay unquoted
    // even when the paths hold spaces.
    std::string header = "MOGUL MOLECULE FILE " + WorkFile(kCifFileName) + "\n" +
                         "MOGUL OUTPUT FILE " + WorkFile(kResultFileName) + "\n";
    if (!WriteLinesFile(WorkFile(kInsFileName), header, insLines_)) return false;
    insLines_.clear();
    return true;
}

bool CMogul::WriteCifFile() {
    if (cifLines_.empty()) return false;
    if (!WriteLinesFile(WorkFile(kCifFileName), std::string(), cifLines_)) return false;
    cifLines_.clear();
    return true;
}

void CMogul::DeleteWorkFiles(bool includeResult) {
    platform::DeleteFileAt(WorkFile(kCifFileName));
    platform::DeleteFileAt(WorkFile(kInsFileName));
    if (includeResult) platform::DeleteFileAt(WorkFile(kResultFileName));
}

int CMogul::ReadResult() {
    resultLines_.clear();
    std::string path = WorkFile(kResultFileName);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return kNoOutput;
    char piece[kResultPieceLength + 1];
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
        resultLines_.emplace_back(piece);  // a zero byte inside a piece ends it
    }
    std::fclose(file);
    platform::DeleteFileAt(path);
    return kDone;
}

std::string CMogul::WorkFile(const char* name) const { return platform::JoinPath(workFolder_, name); }

}  // namespace quarnelle
