#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/unique_file.h"
#include "protocol/instruction_guard.h"
#include "server/session_report.h"

namespace quarnelle {

// One job of the external geometry-check tool: writes the instruction and
// CIF lines a client sends into the work folder as they arrive, runs the
// tool once on them and hands its result file back in pieces. Lines are byte
// strings kept exactly as received or read, line ends included; nothing adds
// separators. Neither the lines nor the result are held in memory, so a
// job's memory does not grow with its size.
//
// Every job uses the same file names in its work folder, so at most one job
// per folder may be under way at a time. A job is used by one thread only.
class CMogul {
  public:
    // Results of Execute.
    static constexpr int kDone = 1;         // the tool ran and its result can be read
    static constexpr int kNothingRun = -1;  // no instruction or CIF lines, an input file
                                            // could not be written whole, or the rules
                                            // refused the job
    static constexpr int kNoOutput = -2;    // the tool ran but left no result file that
                                            // could be read, or did not finish
    static constexpr int kNotStarted = -3;  // the tool could not be started

    // The longest piece of the result file NextResultPiece gives.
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

    // What a job lets the tool and the client do.
    struct Rules {
        int toolTimeLimitSeconds = 0;  // 0: none
        // Whether a job with an instruction line other than those clients
        // send is refused (protocol/instruction_guard.h).
        bool guardInstructions = true;
        // The most bytes of instruction and CIF lines one job may hold; 0: no limit.
        std::uint64_t largestJobBytes = 0;
    };

    using Figures = JobFigures;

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

    // Takes effect for the lines added after it and at the next Execute.
    void SetRules(const Rules& rules) { rules_ = rules; }

    // Appends a line to its input file, which the first line creates (the
    // instruction file with its two header lines first). A line of a job
    // that the rules refuse, that has grown past its size limit or whose
    // file could not be written is not stored; Execute then runs nothing.
    // The `const char*` forms take the text to its first zero byte.
    //
    // A job's size is what its upload puts in the session log, which is
    // more than its files hold: each line with the log's code before it
    // (kLogCodeWidth), and each request CountLoggedRequest is told of. So the
    // size limit bounds the log as well as the files.
    void AddInsLine(const char* text);
    void AddCifLine(const char* text);
    void AddInsLine(std::string_view line);
    void AddCifLine(std::string_view line);
    // Counts a request of the upload that the session log records in
    // `entryBytes` (a mode switch, the version), so that a stream of them
    // cannot grow the log past the limit either.
    void CountLoggedRequest(std::size_t entryBytes);

    // Whether the work folder was found usable; when not, `problem` says why.
    bool WorkFolderReady(std::string* problem = nullptr) const;

    // (Re)creates the session log in the work folder; Log() is null when
    // that failed. The job keeps the log: the stream is valid until CloseLog.
    void OpenLog();
    std::FILE* Log() const { return log_.get(); }
    void CloseLog();

    // Closes the input files, runs the tool and waits for it; returns one of
    // the codes above. The input files are gone afterwards. With kDone the
    // result is read with NextResultPiece; its file goes once it has been
    // read, or with the job.
    //
    // A tool that crashed or was stopped gives kNoOutput, and whatever it
    // wrote is dropped: half a result must not pass for one.
    int Execute();

    // The next piece of the result, in file order: a piece ends after a line
    // feed or after kResultPieceLength characters, whichever comes first, and
    // its text ends at its first zero byte. False at the end of the result,
    // and when it could not be read to its end (ResultReadToEnd then says so).
    bool NextResultPiece(std::string& piece);
    bool ResultReadToEnd() const { return resultReadToEnd_; }

    // Why the last Execute did not give kDone, in one line for a log
    // ("tool ended by signal 6 (Aborted): result dropped"); empty when the
    // code says it all.
    const std::string& Problem() const { return problem_; }
    // Whether the last Execute refused the instructions, or a job past its
    // size limit.
    bool InstructionsRefused() const { return instructionsRefused_; }
    bool JobTooLarge() const { return jobTooLarge_; }
    // Whether the last Execute ran nothing because an input file could not
    // be made or written whole (a full disk, say); Problem() gives the
    // system's reason.
    bool InputsNotWritten() const { return inputsNotWritten_; }
    // Whether the lines added so far passed the size limit: no more are stored.
    bool PastSizeLimit() const { return tooLarge_; }
    // How the tool's last run ended.
    const platform::ToolRun& LastRun() const { return lastRun_; }
    const Figures& figures() const { return figures_; }

  private:
    // One input file as its lines arrive.
    struct InputFile {
        explicit InputFile(const char* fileName) : name(fileName) {}

        const char* name;
        platform::UniqueFile stream{};
        bool hasLines = false;
        bool failed = false;  // a write failed: the file is not whole
        std::string failure;  // what failed first, and the system's reason
    };

    void NoteFailure(InputFile& file, const char* what);

    void AddLine(InputFile& file, std::string_view line);
    bool Accepts(std::string_view line);
    bool OpenInput(InputFile& file);
    bool CloseInputs(std::string& problem);
    void ResetInputs();
    void DeleteWorkFiles(bool includeResult);
    int OpenResult();
    std::string WorkFile(const char* name) const;

    std::string toolPath_;
    std::string workFolder_;
    ToolRunner runTool_;
    Rules rules_;
    platform::PrivateFolder folder_;
    std::string folderProblem_;
    InputFile ins_{kInsFileName};
    InputFile cif_{kCifFileName};
    InstructionScanner scanner_;
    std::uint64_t jobBytes_ = 0;
    bool tooLarge_ = false;
    platform::UniqueFile result_;
    bool resultReadToEnd_ = true;
    std::string problem_;
    bool instructionsRefused_ = false;
    bool jobTooLarge_ = false;
    bool inputsNotWritten_ = false;
    platform::ToolRun lastRun_;
    Figures figures_;
    platform::UniqueFile log_;
};

}  // namespace quarnelle
