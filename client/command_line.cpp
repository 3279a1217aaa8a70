/*
 * Parses quarnelle-submit's command line into SubmitArguments and holds the usage text. Parser
 * walks the words once: each option word is split into name and value and handled by Flag or
 * Option, and every other word collects as a file. CheckWhole then checks the options together,
 * chooses between the single, batch and server-version forms and sets batch defaults. ReadServers
 * comes last and fills the server list and each server's slots. Every step returns -1 to go on, or
 * the status to end with after printing help, the version or a refusal on err.
 */
#include "client/command_line.h"

#include <cstdlib>

#include "client/exit_status.h"
#include "client/input_lines.h"
#include "client/terminal_text.h"
#include "version.h"

namespace quarnelle::client {

// Printed whole by --help and -h. The ranges and defaults it names, such as 1 to 64 for -j, 0.1 to
// 100 for --z-limit and 60 s of --wait in a batch, are the ones this parser enforces or sets.
const char kSubmitUsage[] =
    "usage: quarnelle-submit [options] INSTRUCTIONS CIF [-o RESULT]\n"
    "       quarnelle-submit [options] INSTRUCTIONS CIF... --out-dir DIR [-j N]\n"
    "       (either with [--summary] [--report FILE.html] [--json FILE]\n"
    "        [--z-limit Z] [--min-hits N])\n"
    "       quarnelle-submit summarize [--summary] [--json FILE] [--report FILE.html]\n"
    "           RESULT... [--cif CIF...]   (results on disk, no server; see\n"
    "           quarnelle-submit summarize --help)\n"
    "       quarnelle-submit --server-version [--host SERVER]\n"
    "       quarnelle-submit --version | --help\n"
    "\n"
    "Runs one job on a Quarnelle server and writes the tool's result file to\n"
    "standard output (also with -o -), or to RESULT, piece by piece as it\n"
    "arrives; CIF may be - for standard input. A job that fails may leave part\n"
    "of the result on standard output. With -o, the pieces go into a temporary\n"
    "file beside RESULT (.RESULT.part-XXXXXX), and RESULT appears, or is\n"
    "replaced, only when the whole job succeeded; on failure or interruption\n"
    "the temporary file is removed and an existing RESULT stays as it was. A\n"
    "RESULT that is a device or a FIFO, such as /dev/null, is written directly.\n"
    "A result larger than --max-result-size (default 512 MB), or with a line of\n"
    "more than 1 MB, ends the job there with status 12.\n"
    "\n"
    "Every file is read and checked before anything is sent: an empty file, a\n"
    "line the connection cannot carry, or an instruction line the server\n"
    "refuses ends the command with status 2, naming the file, the line and\n"
    "why. The server takes printable ASCII and tabs only, and lines that are\n"
    "blank, comments, or begin with BOND, ANGLE, TORSION, RING, CONFIG, MOGUL\n"
    "OUTPUT DISTRIBUTION or MOGUL EDIT, none indented or ending with \\ or &.\n"
    "Lines of INSTRUCTIONS whose first character other than a blank is # are\n"
    "comments: they are not sent; a file of nothing else is refused as an\n"
    "empty one. So are -o, --report and a batch's summary.csv when one of them\n"
    "is an input file or another output, however its path is spelled.\n"
    "\n"
    "With --out-dir, runs one job per CIF with the same instruction file and\n"
    "writes each result, the same way as -o, to DIR/NAME.csv when the\n"
    "instruction file has the line CONFIG OUTPUT FORMAT CSV, DIR/NAME.txt\n"
    "otherwise, NAME being the CIF's file name without its extension. DIR is\n"
    "made when missing; a result that would replace one of the input files is\n"
    "refused. With --skip-existing, a result already in DIR is left as it is\n"
    "and its job counts as done. A failed job does not stop the others; at the\n"
    "end, one line per failed job tells the CIF, the server and why. On a\n"
    "terminal, a line shows how many jobs are done, failed, running and queued\n"
    "(connected, waiting for a free session of the server), and a closing line\n"
    "sums the batch up.\n"
    "\n"
    "A batch may use several servers: --host given more than once, or with a\n"
    "comma-separated list. Each server runs up to N jobs at once (-j N, or\n"
    "SERVER/N for that server alone), and each CIF goes to the next free one. A\n"
    "server that cannot be reached is reported once and its jobs go to the\n"
    "others. The lines of failed jobs name the server that ran each.\n"
    "\n"
    "A server that refuses the connection, or closes it before it has\n"
    "answered, as one does while it is not yet up or restarting, is tried again\n"
    "after pauses growing from 0.1 to 5 seconds, for up to S seconds (--wait;\n"
    "a batch waits 60 s, a single job not at all, unless told otherwise; 0 turns\n"
    "it off). Nothing is sent again once the server has answered: a job is\n"
    "never run twice.\n"
    "\n"
    "Interrupted (Ctrl-C, SIGTERM, SIGHUP), the command removes its temporary\n"
    "files, tells how many jobs of a batch were done, failed and not run, and\n"
    "ends with status 128 plus the signal's number.\n"
    "\n"
    "With --summary, a single job ends with a table on standard error of the\n"
    "fragments worth a look, atoms named by the labels of the CIF's\n"
    "_atom_site_label loop: those whose |z| is above Z (--z-limit, default 2.0),\n"
    "most unusual first; apart from them those with fewer than N hits\n"
    "(--min-hits, default 5), whose z means little; the tool's ERROR rows; and\n"
    "the rows of the result that could not be read. A CIF whose atoms do not\n"
    "match the result's atom numbers keeps the numbers, with a note. In a batch,\n"
    "--summary writes DIR/summary.csv instead: one row per flagged fragment of\n"
    "every structure, the CIF first, and a line on standard error counts the\n"
    "structures with and without flags. --report FILE.html writes one\n"
    "self-contained page for the job or the batch: per structure the flagged\n"
    "fragments, each with a histogram of its distribution, then a table of all\n"
    "fragments that sorts by any column. A report or summary.csv of an earlier\n"
    "run in the place this run would write is removed when the run starts.\n"
    "Flags do not change the exit status, but a result with no fragment rows is\n"
    "\"nothing was checked\" (status 10), never clean, and one with rows that\n"
    "could not be read says how many of how many (status 11). Cells of\n"
    "summary.csv that a spreadsheet would take for a formula begin with '.\n"
    "\n"
    "SERVER is HOST, HOST:PORT, [IPv6] or [IPv6]:PORT. Without --host, the\n"
    "environment variable QUARNELLE_SERVER names it; without either, localhost.\n"
    "\n"
    "options (a value follows as the next word or after \"=\", as in --port=58466;\n"
    "-j4 and -oRESULT for the short ones; -- ends the options):\n"
    "  --host SERVER[,SERVER...] server(s) to use (default localhost)\n"
    "  --port N                 port of a server named without one (default 58466)\n"
    "  --connect-timeout S      seconds to wait for the connection (default 10)\n"
    "  --reply-timeout S        seconds to wait for each reply (default 30)\n"
    "  --execute-timeout S      seconds to wait for the tool to finish (default 3600)\n"
    "  --queue-timeout S        seconds a job may wait for a free session (default:\n"
    "                           as --reply-timeout for a single job, none in a batch)\n"
    "  --wait S                 retry for up to S seconds while the server cannot\n"
    "                           be reached (default: 60 in a batch, else 0)\n"
    "  -o RESULT                write the result to this file once the job succeeded;\n"
    "                           - for standard output\n"
    "  --out-dir DIR            write one result per CIF into this folder\n"
    "  -j, --jobs N             with --out-dir: run up to N jobs at once on each\n"
    "                           server, 1 to 64 (default 1)\n"
    "  --skip-existing          with --out-dir: leave results that are already there\n"
    "  --summary                after a job: the flagged fragments on standard\n"
    "                           error; after a batch: DIR/summary.csv\n"
    "  --report FILE.html       write a page of the flagged fragments with their\n"
    "                           distributions and a table of all fragments\n"
    "  --json FILE              write every fragment of every structure, labelled\n"
    "                           and judged, as JSON Lines (- for standard output)\n"
    "  --z-limit Z              flag |z| above Z, from 0.1 to 100 (default 2.0)\n"
    "  --min-hits N             show fragments with fewer than N hits apart, 0 to\n"
    "                           1000000 (default 5); with 0 or 1 hit there is no\n"
    "                           z, so those are shown apart whatever N is\n"
    "  --max-result-size MB     end a job whose result grows past MB megabytes,\n"
    "                           0 for no limit (default 512)\n"
    "  --server-version         print the server's protocol version number\n"
    "  --version                print this program's version\n"
    "\n"
    "exit status: 0 success, 2 usage or input refused, 3 no connection (with\n"
    "--wait: none in S seconds), 4 connection broken, 5 time-out, 6 tool not\n"
    "started, 7 no result from the tool, 8 unexpected reply, 9 result not written,\n"
    "10 nothing checked (the result had no fragment rows), 11 rows of the result\n"
    "could not be read (10 and 11 with --summary or --report only), 12 result too\n"
    "large, 128 + N interrupted by signal N. With --out-dir: 0 when every job\n"
    "succeeded or was skipped, else the status of the first failed job in the\n"
    "order of the CIFs; when none failed, 11 or else 10 when a structure's result\n"
    "came to that.\n";

namespace {

// Used by CheckWhole only for a batch and only when --wait was not given.
constexpr int kBatchWaitMilliseconds = 60 * 1000;

// Everything as given, before it is checked as a whole.
struct Given {
    // Each --host value as given, handed one by one to ParseServers in ReadServers.
    std::vector<std::string> hosts;
    // Passed to ParseServers for every host; the last --port given wins.
    int port = kDefaultPort;
    // Every word that is not an option, in order: the first becomes the instruction file, the rest
    // the CIFs.
    std::vector<std::string> files;
    bool outputGiven = false;
    int parallelJobs = 0;  // 0: not given
    // These two let CheckWhole set a batch default only for what the user left out.
    bool waitGiven = false;
    bool queueTimeoutGiven = false;
    bool limitsGiven = false;  // --z-limit or --min-hits
};

class Parser {
  public:
    Parser(std::FILE* out, std::FILE* err, SubmitArguments& arguments)
        : out_(out), err_(err), arguments_(arguments) {}

    // Returns the first status a step ends with, else CheckWhole's, which is -1 when the command
    // should go on.
    int Parse(const std::vector<std::string>& argv, const char* serverVariable) {
        bool optionsEnded = false;
        for (std::size_t i = 0; i < argv.size(); ++i) {
            const std::string& word = argv[i];
            // kStandardInput and the empty word are files, not options, and after "--" every word
            // is a file, even one that begins with "-".
            if (optionsEnded || word == kStandardInput || word.empty() || word[0] != '-') {
                given_.files.push_back(word);
                continue;
            }
            if (word == "--") {
                optionsEnded = true;
                continue;
            }
            std::string name = word;
            std::string value;
            bool attached = false;
            const std::size_t equals = word.find('=');
            // Only long options take "=value": --port=58466 gives name --port and value 58466. A
            // short -j or -o may carry its value attached: -j4 gives -j and 4, -oRESULT gives -o
            // and RESULT. Any other word stays whole as its name, so -x=5 is later refused as
            // unknown.
            if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
                name = word.substr(0, equals);
                value = word.substr(equals + 1);
                attached = true;
            } else if (word.size() > 2 && word[1] != '-' && (word[1] == 'j' || word[1] == 'o')) {
                name = word.substr(0, 2);
                value = word.substr(2);
                attached = true;
            }
            int status = -1;
            if (TakesValue(name)) {
                if (!attached) {
                    // A value-taking option as the last word has nothing to take.
                    if (i + 1 == argv.size()) return Refuse(name + " needs a value (see --help)");
                    // The next word is taken whatever it looks like: in "-o -" the "-" is the
                    // value, and "--out-dir --summary" names a folder "--summary".
                    value = argv[++i];
                }
                status = Option(name, value);
            } else if (attached) {
                return Refuse(name + " takes no value");
            } else {
                status = Flag(name);
            }
            // -1 means go on. Any other status, including kExitSuccess after --help or --version,
            // ends the parse before the later words are read or checked.
            if (status >= 0) return status;
        }
        return CheckWhole(serverVariable);
    }

  private:
    static bool TakesValue(const std::string& name) {
        for (const char* option :
             {"--host", "--port", "--connect-timeout", "--reply-timeout", "--execute-timeout",
              "--queue-timeout", "--wait", "-o", "--out-dir", "-j", "--jobs", "--report",
              "--z-limit", "--min-hits", "--max-result-size", "--json"}) {
            if (name == option) return true;
        }
        return false;
    }

    int Refuse(const std::string& message) {
        std::fprintf(err_, "quarnelle-submit: %s\n", Printable(message).c_str());
        return kExitUsage;
    }

    // The whole text must be a base-10 number within [low, high]. strtol leaves end at the first
    // unused character, so "5x" fails *end, and the empty text fails the first test. A number too
    // large for long comes back clamped and fails the range.
    static bool ParseNumber(const std::string& text, long low, long high, long& value) {
        char* end = nullptr;
        value = std::strtol(text.c_str(), &end, 10);
        return !text.empty() && *end == '\0' && value >= low && value <= high;
    }

    // --help and --version print and end at once; the other flags only set state and return -1, so
    // they may come in any order.
    int Flag(const std::string& name) {
        if (name == "--help" || name == "-h") {
            std::fputs(kSubmitUsage, out_);
            return kExitSuccess;
        }
        if (name == "--version") {
            std::fprintf(out_, "quarnelle-submit %s\n", QUARNELLE_VERSION_TEXT);
            return kExitSuccess;
        }
        if (name == "--server-version") {
            serverVersion_ = true;
        } else if (name == "--skip-existing") {
            arguments_.skipExisting = true;
        } else if (name == "--summary") {
            arguments_.check.summary = true;
        } else {
            return Refuse("unknown option " + name + " (see --help)");
        }
        return -1;
    }

    // Each branch checks its value and records it, returning a refusal on a bad value and -1
    // otherwise.
    int Option(const std::string& name, const std::string& value) {
        long number = 0;
        JobOptions& options = arguments_.options;
        if (name == "--host") {
            if (value.empty()) return Refuse("--host needs a host name");
            given_.hosts.push_back(value);
        } else if (name == "--port") {
            if (!ParseNumber(value, 1, 65535, number)) {
                return Refuse("--port needs a number from 1 to 65535");
            }
            given_.port = static_cast<int>(number);
        } else if (name == "-o") {
            if (value.empty()) return Refuse("-o needs a file name");
            arguments_.output = value;
            given_.outputGiven = true;
        } else if (name == "--out-dir") {
            if (value.empty()) return Refuse("--out-dir needs a folder name");
            arguments_.outputFolder = value;
        } else if (name == "--report") {
            if (value.empty()) return Refuse("--report needs a file name");
            arguments_.check.report = value;
        } else if (name == "--json") {
            if (value.empty()) return Refuse("--json needs a file name, or - for standard output");
            arguments_.check.json = value;
        } else if (name == "--z-limit") {
            char* end = nullptr;
            const double limit = std::strtod(value.c_str(), &end);
            // The range test is written as !(in range) so that a NaN, which fails every
            // comparison, is refused too.
            if (value.empty() || *end != '\0' || !(limit >= 0.1 && limit <= 100)) {
                return Refuse("--z-limit needs a number from 0.1 to 100");
            }
            arguments_.check.limits.zLimit = limit;
            given_.limitsGiven = true;
        } else if (name == "--min-hits") {
            if (!ParseNumber(value, 0, 1000000, number)) {
                return Refuse("--min-hits needs a number from 0 to 1000000");
            }
            // Read as a whole number, then stored as a double.
            arguments_.check.limits.minHits = static_cast<double>(number);
            given_.limitsGiven = true;
        } else if (name == "--max-result-size") {
            if (!ParseNumber(value, 0, 1024L * 1024, number)) {
                return Refuse("--max-result-size needs a number of megabytes from 0 to 1048576");
            }
            // The product is computed in unsigned long long, so the top of the range does not
            // overflow: 512 gives 536870912 bytes and 1048576 gives 2^40.
            options.maxResultBytes = static_cast<unsigned long long>(number) * 1024 * 1024;
        } else if (name == "-j" || name == "--jobs") {
            if (!ParseNumber(value, 1, 64, number)) {
                return Refuse(name + " needs a number from 1 to 64");
            }
            given_.parallelJobs = static_cast<int>(number);
        } else {
            // A number of seconds; only --wait may be 0, which turns it off.
            const long low = name == "--wait" ? 0 : 1;
            // At most 86400 seconds, so number * 1000 is at most 86400000 and fits in int.
            if (!ParseNumber(value, low, 24L * 3600, number)) {
                return Refuse(name + " needs a number of seconds from " + std::to_string(low) +
                              " to 86400");
            }
            const int milliseconds = static_cast<int>(number * 1000);
            if (name == "--connect-timeout") options.connectTimeoutMilliseconds = milliseconds;
            if (name == "--reply-timeout") options.replyTimeoutMilliseconds = milliseconds;
            if (name == "--execute-timeout") options.executeTimeoutMilliseconds = milliseconds;
            if (name == "--queue-timeout") {
                options.queueTimeoutMilliseconds = milliseconds;
                given_.queueTimeoutGiven = true;
            }
            if (name == "--wait") {
                options.waitMilliseconds = milliseconds;
                given_.waitGiven = true;
            }
        }
        return -1;
    }

    int CheckWhole(const char* serverVariable) {
        const std::vector<std::string>& files = given_.files;
        // More than two files means more than one CIF. For example, instructions plus three CIFs
        // without --out-dir counts as a batch and is refused below for lacking --out-dir.
        const bool batch = !arguments_.outputFolder.empty() || files.size() > 2;
        // The server-version form runs no job, so any batch option, file or check output is
        // refused.
        if (serverVersion_) {
            if (!arguments_.outputFolder.empty() || given_.parallelJobs > 0) {
                return Refuse("--server-version runs no job: no --out-dir, no -j");
            }
            if (!files.empty()) return Refuse("--server-version takes no files");
            if (arguments_.check.Wanted()) {
                return Refuse("--server-version runs no job: no --summary, --report or --json");
            }
            arguments_.form = SubmitArguments::Form::kServerVersion;
        } else if (!batch) {
            if (given_.parallelJobs > 0) return Refuse("-j goes with --out-dir (see --help)");
            if (arguments_.skipExisting) {
                return Refuse("--skip-existing goes with --out-dir (see --help)");
            }
            if (files.size() != 2) {
                return Refuse("give an instruction file and a CIF (see --help)");
            }
        } else if (arguments_.outputFolder.empty()) {
            return Refuse("several CIFs need --out-dir DIR for their results (see --help)");
        } else if (given_.outputGiven) {
            return Refuse("-o names one result: with --out-dir, each CIF has its own");
        } else if (files.size() < 2) {
            return Refuse("give an instruction file and at least one CIF (see --help)");
        }
        // The limits tune --summary, --report and --json, so without one of those they are
        // refused.
        if (given_.limitsGiven && !arguments_.check.Wanted()) {
            return Refuse(
                "--z-limit and --min-hits go with --summary, --report or --json (see --help)");
        }
        // A single job whose result goes to standard output, with no -o or with -o -, cannot also
        // print JSON there.
        if (!batch && arguments_.check.json == kStandardOutput &&
            (arguments_.output.empty() || arguments_.output == kStandardOutput)) {
            return Refuse("--json - and the result would share standard output: give -o RESULT");
        }
        // With no files, as in the server-version form, neither instructions nor cifs is set here.
        if (!files.empty()) {
            arguments_.instructions = files[0];
            arguments_.cifs.assign(files.begin() + 1, files.end());
        }
        if (arguments_.instructions == kStandardInput) {
            return Refuse("standard input (-) can stand for the CIF only");
        }
        // Standard input can feed only one job, so a batch refuses "-" among its CIFs.
        if (batch) {
            arguments_.form = SubmitArguments::Form::kBatch;
            for (const std::string& cif : arguments_.cifs) {
                if (cif == kStandardInput) {
                    return Refuse("standard input (-) can stand for the CIF of a single job only");
                }
            }
            // Unless told otherwise, a batch waits for an unreachable server 60 s and puts 0 as
            // its queue time-out, which the usage calls none. A single job keeps the values
            // already in its options.
            if (!given_.waitGiven) arguments_.options.waitMilliseconds = kBatchWaitMilliseconds;
            if (!given_.queueTimeoutGiven) arguments_.options.queueTimeoutMilliseconds = 0;
        }
        // Servers are read last, once the form is known, because several servers are allowed only
        // in a batch.
        return ReadServers(serverVariable, batch);
    }

    int ReadServers(const char* serverVariable, bool batch) {
        std::string why;
        std::vector<ServerAddress>& servers = arguments_.servers;
        // Each --host is parsed in order, and the first one ParseServers refuses ends the command
        // with its reason.
        for (const std::string& host : given_.hosts) {
            if (!ParseServers(host, given_.port, batch, servers, why))
                return Refuse("--host " + why);
        }
        if (given_.hosts.empty()) {
            // Without --host, the variable names the server, and an empty variable counts as
            // unset, falling back to localhost.
            const bool fromVariable = serverVariable != nullptr && *serverVariable != '\0';
            if (!ParseServers(fromVariable ? serverVariable : "localhost", given_.port, batch,
                              servers, why)) {
                return Refuse("QUARNELLE_SERVER " + why);
            }
        }
        if (!batch && servers.size() > 1) {
            return Refuse("several servers go with a batch (--out-dir) only");
        }
        for (ServerAddress& server : servers) {
            // A server whose slots is still 0 takes -j's number, or 1 without -j. A nonzero slots
            // from ParseServers is kept as it is.
            if (server.slots == 0) server.slots = given_.parallelJobs > 0 ? given_.parallelJobs : 1;
        }
        return -1;
    }

    std::FILE* out_;
    std::FILE* err_;
    SubmitArguments& arguments_;
    Given given_;
    bool serverVersion_ = false;
};

}  // namespace

// The parser lives only for this call. arguments is filled in place and may be partly filled when
// a refusal is returned.
int ParseSubmitArguments(const std::vector<std::string>& argv, const char* serverVariable,
                         std::FILE* out, std::FILE* err, SubmitArguments& arguments) {
    return Parser(out, err, arguments).Parse(argv, serverVariable);
}

}  // namespace quarnelle::client
