#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/check_outputs.h"
#include "client/job_client.h"
#include "client/server_address.h"

namespace quarnelle::client {

// What quarnelle-submit's arguments ask for, every value checked.
struct SubmitArguments {
    enum class Form { kSingle, kBatch, kServerVersion };
    Form form = Form::kSingle;
    // At least one; several only in a batch. Each server's slots are set:
    // its own /N, or -j.
    std::vector<ServerAddress> servers;
    std::string instructions;
    std::vector<std::string> cifs;  // kStandardInput may stand for a single job's CIF
    std::string output;             // a single job's -o; kStandardOutput for "-"
    std::string outputFolder;       // a batch's --out-dir
    bool skipExisting = false;
    CheckRequest check;  // --summary, --report and their limits
    JobOptions options;
};

// "-o -": the result goes to standard output, as without -o.
constexpr char kStandardOutput[] = "-";

// The usage text --help prints.
extern const char kSubmitUsage[];

// Reads `argv` (without the program's name). `serverVariable` is the value
// of QUARNELLE_SERVER, or null when it is not set; it names the server when
// no --host does. Returns -1 when a job, a batch or the server's version is
// to follow; otherwise the exit status to end with at once, after --help or
// --version has been written to `out` or the refusal to `err`.
int ParseSubmitArguments(const std::vector<std::string>& argv, const char* serverVariable,
                         std::FILE* out, std::FILE* err, SubmitArguments& arguments);

}  // namespace quarnelle::client
