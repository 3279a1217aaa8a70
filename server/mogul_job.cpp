#include "server/mogul_job.h"

#include <cstring>
#include <utility>

#include "platform/files.h"
#include "server/session_log.h"

namespace quarnelle {

namespace {

// Lines are written as plain text: a "%" in a line is never a format.
bool WriteText(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

std::string_view TextBeforeZero(const char* text) { return std::string_view(text); }

}  // namespace

CMogul::CMogul(const std::string& toolPath, const std::string& workFolder, ToolRunner runTool)
    : toolPath_(toolPath), workFolder_(workFolder), runTool_(runTool) {
    folder_.Open(workFolder_, &folderProblem_);
    DeleteWorkFiles(true);
}

CMogul::~CMogul() {
    CloseLog();
    ResetInputs();
    result_.reset();
    DeleteWorkFiles(true);
}

void CMogul::AddInsLine(const char* text) { AddInsLine(TextBeforeZero(text)); }

void CMogul::AddCifLine(const char* text) { AddCifLine(TextBeforeZero(text)); }

void CMogul::AddInsLine(std::string_view line) {
    ++figures_.insLines;
    if (!Accepts(line)) return;
    if (rules_.guardInstructions) {
        scanner_.Feed(line);
        // Nothing of a refused job needs to reach the disk.
        if (scanner_.Refused()) return;
    }
    AddLine(ins_, line);
}

void CMogul::AddCifLine(std::string_view line) {
    ++figures_.cifLines;
    if (Accepts(line)) AddLine(cif_, line);
}

// A job past its size limit stores nothing more, so that one client cannot
// fill the disk; Execute then refuses it. Even an empty line costs its log
// entry.
bool CMogul::Accepts(std::string_view line) {
    CountLoggedRequest(kLogCodeWidth + line.size());
    return !tooLarge_;
}

void CMogul::CountLoggedRequest(std::size_t entryBytes) {
    jobBytes_ += entryBytes;
    if (rules_.largestJobBytes != 0 && jobBytes_ > rules_.largestJobBytes) tooLarge_ = true;
}

void CMogul::AddLine(InputFile& file, std::string_view line) {
    if (file.failed) return;
    if (!file.hasLines && !OpenInput(file)) {
        NoteFailure(file, "could not be made");
        return;
    }
    file.hasLines = true;
    // Every write is checked, and the flush and close at the end, so that a
    // full disk never leaves the tool a file cut short.
    if (!WriteText(file.stream.get(), line)) NoteFailure(file, "could not be written whole");
}

// The system's reason is read at once, before another call can change it.
void CMogul::NoteFailure(InputFile& file, const char* what) {
    const std::string reason = platform::LastStreamError();
    if (!file.failed) file.failure = std::string(file.name) + " " + what + " (" + reason + ")";
    file.failed = true;
}

bool CMogul::OpenInput(InputFile& file) {
    file.stream = folder_.CreateForWriting(file.name);
    if (file.stream == nullptr) return false;
    if (&file != &ins_) return true;
    // The tool reads its file names from these two lines; they stay unquoted
    // even when the paths hold spaces.
    const std::string header = "MOGUL MOLECULE FILE " + WorkFile(kCifFileName) + "\n" +
                               "MOGUL OUTPUT FILE " + WorkFile(kResultFileName) + "\n";
    return WriteText(file.stream.get(), header);
}

// Why a file is not whole, once both are closed, is in `problem`.
bool CMogul::CloseInputs(std::string& problem) {
    bool whole = true;
    for (InputFile* file : {&ins_, &cif_}) {
        if (file->stream != nullptr) {
            if (std::fflush(file->stream.get()) != 0) {
                NoteFailure(*file, "could not be written whole");
            }
            if (!platform::CloseFile(file->stream)) {
                NoteFailure(*file, "could not be written whole");
            }
        }
        if (file->failed && problem.empty()) problem = file->failure;
        whole = whole && !file->failed;
    }
    return whole;
}

// Ready for the lines of a next job.
void CMogul::ResetInputs() {
    for (InputFile* file : {&ins_, &cif_}) {
        file->stream.reset();
        file->hasLines = false;
        file->failed = false;
        file->failure.clear();
    }
    scanner_ = InstructionScanner();
    jobBytes_ = 0;
    tooLarge_ = false;
}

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
    result_.reset();
    resultReadToEnd_ = true;
    problem_.clear();
    instructionsRefused_ = false;
    jobTooLarge_ = false;
    inputsNotWritten_ = false;
    lastRun_ = platform::ToolRun();
    folder_.Remove(kResultFileName);

    std::optional<RefusedInstruction> refused;
    if (rules_.guardInstructions) refused = scanner_.Refused();
    const bool tooLarge = tooLarge_;
    const bool complete = ins_.hasLines && cif_.hasLines;
    std::string notWhole;
    const bool whole = CloseInputs(notWhole);
    ResetInputs();
    if (refused || tooLarge || !complete || !whole) {
        if (refused) {
            problem_ = DescribeRefusal(*refused) + "; nothing run";
            instructionsRefused_ = true;
        } else if (tooLarge) {
            jobTooLarge_ = true;
            problem_ = "job larger than " + std::to_string(rules_.largestJobBytes / (1024 * 1024)) +
                       " MB: refused, nothing run";
        } else if (!whole && folder_.IsOpen()) {
            // Without a folder nothing could be made; the folder's problem says why.
            inputsNotWritten_ = true;
            problem_ = notWhole + ": nothing run";
        }
        DeleteWorkFiles(true);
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
            return OpenResult();
        default:
            // Its exit status tells nothing, but a tool that died or had to be
            // stopped surely did not finish its result.
            problem_ = platform::DescribeToolEnd(lastRun_) + ": result dropped";
            DeleteWorkFiles(true);
            return kNoOutput;
    }
}

int CMogul::OpenResult() {
    result_ = folder_.OpenForReading(kResultFileName);
    return result_ != nullptr ? kDone : kNoOutput;
}

bool CMogul::NextResultPiece(std::string& piece) {
    if (result_ == nullptr) return false;
    char buffer[kResultPieceLength + 1];
    if (std::fgets(buffer, sizeof buffer, result_.get()) != nullptr) {
        piece.assign(buffer);  // a zero byte inside a piece ends it
        ++figures_.resultPieces;
        figures_.resultBytes += piece.size();
        return true;
    }
    // Half a result must not pass for the whole of it.
    resultReadToEnd_ = !std::ferror(result_.get());
    result_.reset();
    folder_.Remove(kResultFileName);
    return false;
}

void CMogul::DeleteWorkFiles(bool includeResult) {
    folder_.Remove(kCifFileName);
    folder_.Remove(kInsFileName);
    if (includeResult) folder_.Remove(kResultFileName);
}

std::string CMogul::WorkFile(const char* name) const {
    return platform::JoinPath(workFolder_, name);
}

}  // namespace quarnelle
