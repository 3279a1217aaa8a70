#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/unique_file.h"

namespace quarnelle {

// One job of the external geometry-check tool: collects the instruction and
// CIF lines a client sent, writes them into the work folder, runs the tool
// once and reads its result file back in pieces. Lines are byte strings kept
// exactly as received or read, line ends included; nothing adds separators.
//
// Every job uses the same file names in its work folder, so at most one job
// per folder may execute at a time. A job is used by one thread only.
class CMogul {
  public:
    // Results of Execute.
    static constexpr int kDone = 1;         // the tool ran and its result was read
    static constexpr int kNothingRun = -1;  // no instruction or CIF lines, or an input file
                                            // could not be written whole
    static constexpr int kNoOutput = -2;    // the tool ran but left no result file that could
                                            // be read to its end
    static constexpr int kNotStarted = -3;  // the tool could not be started

    // The longest piece of the result file one entry of ResultLines holds.
    static constexpr std::size_t kResultPieceLength = 254;

    static constexpr const char* kInsFileName = "mogul.ins";
    static constexpr const char* kCifFileName = "mogul.cif";
    static constexpr const char* kResultFileName = "result.txt";
    static constexpr const char* kLogFileName = "TarnisLog.txt";

    // Starts the tool on the instruction file and waits for it to end, as
    // platform::RunToolAndWait does. Runs on the job's thread.
    using ToolRunner = platform::ToolRun (*)(const std::string& toolPath,
                                             const std::string& instructionFile,
                                             const platform::ToolLimits& limits);

    // What a job lets the tool do.
    struct Rules {
        int toolTimeLimitSeconds = 0;  // 0: none
        // Whether instructions that name a file or folder for the tool, or
        // open its window, are refused (protocol/instruction_guard.h).
        bool guardInstructions = true;
    };

    // Copies both paths, opens the work folder (creating it when it is
    // missing) and clears it of files an earlier job left. A folder that
    // cannot be used safely is not touched: no log, and Execute runs nothing.
    // Execute runs the tool through `runTool`.
    CMogul(const std::string& toolPath, const std::string& workFolder,
           ToolRunner runTool = platform::RunToolAndWait);
    // Clears the work folder again and closes a log still open.
    virtual ~CMogul();

    CMogul(const CMogul&) = delete;
    CMogul& operator=(const CMogul&) = delete;

    // The text ends at its first zero byte.
    void AddInsLine(const char* text);
    void AddCifLine(const char* text);
    // A line already cut at its first zero byte, taken over without a copy.
    void AddInsLine(std::string&& line);
    void AddCifLine(std::string&& line);

    // Takes effect at the next Execute.
    void SetRules(const Rules& rules) { rules_ = rules; }

    // Whether the work folder was found usable; when not, `problem` says why.
    bool WorkFolderReady(std::string* problem = nullptr) const;

    // (Re)creates the session log in the work folder; Log() is null when
    // that failed. The job keeps the log: the stream is valid until CloseLog.
    void OpenLog();
    std::FILE* Log() const { return log_.get(); }
    void CloseLog();

    // Writes the input files, runs the tool, waits for it and reads its
    // result; returns one of the codes above. The input files are gone
    // afterwards, and so is the result file once it has been read.
    //
    // Instructions the rules refuse give kNothingRun before anything is
    // written. A tool that crashed or was stopped gives kNoOutput, and
    // whatever it wrote is dropped: half a result must not pass for one.
    int Execute();

    // Why the last Execute did not give kDone, in one line for a log
    // ("tool ended by signal 6 (Aborted): result dropped"); empty when the
    // code says it all.
    const std::string& Problem() const { return problem_; }
    // Whether the last Execute refused the instructions.
    bool InstructionsRefused() const { return instructionsRefused_; }
    // How the tool's last run ended.
    const platform::ToolRun& LastRun() const { return lastRun_; }

    const std::vector<std::string>& InsLines() const { return insLines_; }
    const std::vector<std::string>& CifLines() const { return cifLines_; }
    const std::vector<std::string>& ResultLines() const { return resultLines_; }

  private:
    bool RefuseInstructions();
    bool WriteInsFile();
    bool WriteCifFile();
    void DeleteWorkFiles(bool includeResult);
    int ReadResult();
    std::string WorkFile(const char* name) const;

    std::string toolPath_;
    std::string workFolder_;
    ToolRunner runTool_;
    Rules rules_;
    std::string problem_;
    bool instructionsRefused_ = false;
    platform::ToolRun lastRun_;
    platform::PrivateFolder folder_;
    std::string folderProblem_;
    std::vector<std::string> cifLines_;
    std::vector<std::string> insLines_;
    std::vector<std::string> resultLines_;
    platform::UniqueFile log_;
};

}  // namespace quarnelle
