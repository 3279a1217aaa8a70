/*
 * Implements the summarize form. Parse turns the arguments into a Request, and CifsOf pairs each
 * result with a CIF. RunSummarize then reads each result, checks it with its CIF's atom labels,
 * and prints its summary at once, while collecting JSON text and, for the HTML report only, every
 * check. Output files are written only after all results are read. The exit status comes from the
 * checks unless an output could not be written.
 */
#include "client/summarize_command.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <utility>

#include "client/atom_labels.h"
#include "client/check_outputs.h"
#include "client/exit_status.h"
#include "client/html_report.h"
#include "client/input_lines.h"
#include "client/json_lines.h"
#include "client/output_paths.h"
#include "client/result_names.h"
#include "client/summary_table.h"
#include "client/terminal_text.h"

namespace quarnelle::client {

const char kSummarizeUsage[] =
    "usage: quarnelle-submit summarize [--summary] [--json FILE] [--report FILE.html]\n"
    "           [--z-limit Z] [--min-hits N] RESULT... [--cif CIF...]\n"
    "\n"
    "Reads results already on disk, in either of the tool's forms, and gives\n"
    "what --summary, --json and --report give after a job, with no server: the\n"
    "summary (the default when none of the three is asked for) on standard\n"
    "output. With --cif, a result's atoms are named by the labels of the CIF of\n"
    "the same name without extension (a single result takes a single CIF\n"
    "whatever its name); results without one keep their atom numbers. Exit\n"
    "status: 0, 2 usage or a file that cannot be read, 9 an output not written,\n"
    "10 a result with no fragment rows, 11 rows that could not be read.\n";

namespace {

struct Request {
    CheckRequest check;
    std::vector<std::string> results;
    std::vector<std::string> cifs;
};

int Refuse(std::FILE* err, const std::string& message) {
    std::fprintf(err, "quarnelle-submit summarize: %s\n", Printable(message).c_str());
    return kExitUsage;
}

// Works byte by byte through unsigned char, so bytes above 127 never reach toupper as negative
// values; it lets stems match whatever their case.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// -1 when the arguments hold a whole request, else the exit status.
int Parse(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
          Request& request) {
    // After --cif, every later plain word is a CIF rather than a result; nothing switches this
    // back.
    bool cifs = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string word = arguments[i];
        // Words after "--", empty words and words not starting with "-" are file names; a lone "-"
        // counts as an option and is refused as unknown.
        if (optionsEnded || word.empty() || word[0] != '-') {
            (cifs ? request.cifs : request.results).push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool attached = false;
        // "--name=value" splits at the first "=", so "--json=a=b" names the file "a=b".
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            attached = true;
        }
        const bool takesValue =
            word == "--json" || word == "--report" || word == "--z-limit" || word == "--min-hits";
        // A separate value is taken from the next word even when it starts with "-", as in "--json
        // -".
        if (takesValue && !attached) {
            if (i + 1 == arguments.size()) return Refuse(err, word + " needs a value (see --help)");
            value = arguments[++i];
        } else if (!takesValue && attached) {
            return Refuse(err, word + " takes no value");
        }
        char* end = nullptr;
        if (word == "--help" || word == "-h") {
            std::fputs(kSummarizeUsage, out);
            return kExitSuccess;
        } else if (word == "--summary") {
            request.check.summary = true;
        } else if (word == "--cif") {
            cifs = true;
        } else if (word == "--json" || word == "--report") {
            // "--json=" gives an empty value and is refused here.
            if (value.empty()) return Refuse(err, word + " needs a file name");
            (word == "--json" ? request.check.json : request.check.report) = value;
        } else if (word == "--z-limit") {
            const double limit = std::strtod(value.c_str(), &end);
            // The negated range test also refuses NaN, which fails every comparison; "1e1" reads
            // as 10 and passes, while "5x" stops at the x and fails.
            if (value.empty() || *end != '\0' || !(limit >= 0.1 && limit <= 100)) {
                return Refuse(err, "--z-limit needs a number from 0.1 to 100");
            }
            request.check.limits.zLimit = limit;
        } else if (word == "--min-hits") {
            const long hits = std::strtol(value.c_str(), &end, 10);
            // strtol with base 10 must use the whole word: "12" passes, while "12.5" and "-3"
            // fail.
            if (value.empty() || *end != '\0' || hits < 0 || hits > 1000000) {
                return Refuse(err, "--min-hits needs a number from 0 to 1000000");
            }
            request.check.limits.minHits = static_cast<double>(hits);
        } else {
            return Refuse(err, "unknown option " + word + " (see --help)");
        }
    }
    if (request.results.empty()) return Refuse(err, "give at least one result file (see --help)");
    // When none of the three outputs is asked for, the summary is given, as the usage text says.
    if (!request.check.Wanted()) request.check.summary = true;
    return -1;
}

// The CIF of each result, by name without extension; a lone pair belongs
// together whatever their names. Empty where there is none.
std::vector<std::string> CifsOf(const Request& request) {
    // One slot per result, left empty where no CIF matches.
    std::vector<std::string> chosen(request.results.size());
    // A lone result and a lone CIF go together whatever their names.
    if (request.results.size() == 1 && request.cifs.size() == 1) {
        chosen[0] = request.cifs[0];
        return chosen;
    }
    std::map<std::string, std::string> byStem;
    // emplace keeps the first CIF for each upper-cased stem, so a later CIF whose stem differs
    // only in case is ignored.
    for (const std::string& cif : request.cifs) byStem.emplace(Upper(StemOf(cif)), cif);
    for (std::size_t i = 0; i < request.results.size(); ++i) {
        auto found = byStem.find(Upper(StemOf(request.results[i])));
        if (found != byStem.end()) chosen[i] = found->second;
    }
    return chosen;
}

}  // namespace

int RunSummarize(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    Request request;
    const int parsed = Parse(arguments, out, err, request);
    if (parsed >= 0) return parsed;
    // This pairing is refused because both would write to standard output, and their text would
    // interleave.
    if (request.check.json == "-" && request.check.summary) {
        return Refuse(err, "--json - and --summary would share standard output");
    }
    // Every result and every CIF is checked against both outputs before any file is read or
    // written.
    std::vector<NamedPath> inputs;
    for (const std::string& result : request.results) inputs.push_back({"the result", result});
    for (const std::string& cif : request.cifs) inputs.push_back({"the CIF", cif});
    const std::string clash = WhyOutputsClash(
        inputs, {{"--report", request.check.report}, {"--json", request.check.json}});
    if (!clash.empty()) return Refuse(err, clash);

    const std::vector<std::string> cifs = CifsOf(request);
    std::vector<StructureCheck> checks;  // kept only for the report, which needs them all
    std::string json;
    int checked = kExitSuccess;
    for (std::size_t i = 0; i < request.results.size(); ++i) {
        ResultTable table;
        std::string why;
        // An unreadable result or CIF stops the run at once with the usage status, before any
        // output file is written; summaries already printed stay printed.
        if (!ReadResultFile(request.results[i], table, why)) return Refuse(err, why);
        AtomLabels labels;
        if (cifs[i].empty()) {
            // The reason travels with the labels, so the check can say why the atoms keep their
            // numbers.
            labels.why = "no CIF of that name was given (--cif)";
        } else {
            std::vector<std::string> lines;
            why = LoadLines(cifs[i], lines);
            if (!why.empty()) return Refuse(err, why);
            labels = ReadAtomLabels(lines);
        }
        StructureCheck check = CheckStructure(request.results[i], std::move(table),
                                              std::move(labels), request.check.limits);
        if (request.check.summary)
            std::fputs(SummaryText(check, request.check.limits).c_str(), out);
        if (!request.check.json.empty()) json += StructureJsonLines(check, request.check.limits);
        // A result not read whole weighs more than one that held nothing.
        const int status = CheckStatusOf(check);
        // kExitPartlyRead always replaces the current status; any other status replaces only
        // success, so the first other failure stays. For example, a result with no fragment rows
        // followed by a partly read result gives kExitPartlyRead.
        if (status == kExitPartlyRead || checked == kExitSuccess) checked = status;
        if (!request.check.report.empty()) checks.push_back(std::move(check));
    }
    // Flushed so that the summaries are out before any output is written or a message about it
    // appears on err.
    std::fflush(out);
    // Both outputs are tried even when the first fails; either failure gives kExitCannotWrite in
    // place of the check status.
    bool written = request.check.json.empty() || WriteOutput(request.check.json, json, err);
    if (!request.check.report.empty() &&
        !WriteOutput(request.check.report,
                     HtmlReport(checks, request.check.limits, checks.size() > 1), err)) {
        written = false;
    }
    return written ? checked : kExitCannotWrite;
}

}  // namespace quarnelle::client
