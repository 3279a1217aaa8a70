#pragma once

#include <optional>
#include <string>
#include <vector>

// One measurement each, against a server that is already listening on
// `port`. Each returns nothing, after saying why on standard error, when the
// server did not answer as the protocol says.
namespace quarnelle::bench {

// Frames per second of `count` lock-step exchanges of `line` with the echo
// server.
std::optional<double> EchoRate(int port, const std::string& line, int count);

// CIF lines per second stored by a session: "MOGUL_CIF_START", then `count`
// times `line`, each answered with "OK"; only the lines are timed. The
// session is ended with "MOGUL_END" and its close awaited.
std::optional<double> SessionLineRate(int port, const std::string& line, int count);

// Result frames per second while a session streams the tool's result, from
// the acknowledgement of "MOGUL_SUCCESS" to the closing "MOGUL_END" (that
// frame included). `instructions` make the tool write the result.
std::optional<double> StreamingRate(int port, const std::vector<std::string>& instructions,
                                    const std::vector<std::string>& cif);

// One job as the client sees it, from sending "MOGUL_EXECUTE" on.
struct JobTiming {
    double seconds = 0;       // up to the closing "MOGUL_END"
    double untilSuccess = 0;  // up to "MOGUL_SUCCESS": the job itself
    long resultFrames = 0;    // the frames after that, the closing "MOGUL_END" included
};

// Runs one job, every result frame acknowledged on the way.
std::optional<JobTiming> TimeJob(int port, const std::vector<std::string>& instructions,
                                 const std::vector<std::string>& cif);

// Seconds the tool takes when it is started directly on an instruction file
// that is already written, up to its end.
std::optional<double> DirectToolSeconds(const std::string& tool,
                                        const std::string& instructionFile);

}  // namespace quarnelle::bench
