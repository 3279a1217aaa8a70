/*
 * Runs the benchmark. Suite prepares a scratch folder and a private work folder, then loads a
 * 60-line CIF. It starts an echo server and the server under test as child processes of this
 * executable. It measures each chosen figure by alternating the measured operation with its
 * yardstick and records the medians as Figure rows for PrintTable. Figures 1 to 3 share the two
 * long-lived servers, while figures 4 and 5 start a fresh server for each run. Any failed step
 * stops the remaining measurements and both servers, and the exit status is then 1.
 */
#include "bench/suite.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bench/child_process.h"
#include "bench/figures.h"
#include "bench/report.h"
#include "bench/scratch.h"
#include "client/job_client.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/socket.h"
#include "platform/system.h"

namespace quarnelle::bench {

namespace {

// A data line of exactly 80 bytes, line feed included: an atom row of a CIF.
std::string EightyByteLine() {
    std::string line = "  C5 -0.06613 -0.06314 0.09562 0.00000 Uiso 1.00000 C";
    // resize pads with spaces, or cuts, to 79 bytes, so that with the line feed every line is
    // exactly 80 bytes whatever the literal's length.
    line.resize(79, ' ');
    return line + "\n";
}

// The instruction lines a client typically sends.
const std::vector<std::string> kInstructions = {
    "MOGUL OUTPUT DISTRIBUTION ALL ON\n",
    "BOND ALL\n",
    "ANGLE ALL\n",
    "TORSION ALL\n",
    "CONFIG OUTPUT FORMAT CSV\n",
    "CONFIG OUTPUT ITEMS fragment_type atom_indices query_value nhits mean median sd z-score "
    "dmin\n",
    "CONFIG SEARCH ALL FILTER EXCLUDE_SOLVENTS\n",
};

// A 60-line CIF taken from the caffeine fixture: its opening lines 1 to 18
// (comments, data block, journal) and its lines 60 to 101 (the cell and the
// loop of all 24 atoms), so that the tool has a whole molecule to work on.
std::vector<std::string> SixtyLineCif() {
    std::vector<std::string> all = client::SplitLines(ReadWholeFile(QUARNELLE_BENCH_FIXTURE));
    if (all.size() < 101) return {};
    std::vector<std::string> cif(all.begin(), all.begin() + 18);
    cif.insert(cif.end(), all.begin() + 59, all.begin() + 101);
    return cif;
}

bool WriteTextFile(const std::string& path, const std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    // fputs adds no line end, so each line must carry its own.
    for (const std::string& line : lines) std::fputs(line.c_str(), file);
    return std::fclose(file) == 0;
}

// A server of this benchmark, running in a process of its own.
class Server {
  public:
    // Starts `self <arguments...>` and waits for the port it writes to `portFile`.
    bool Start(std::vector<std::string> arguments, const std::string& portFile) {
        if (!process_.Start(arguments)) return false;
        // atoi of an empty or unreadable port file gives 0, so a server that has not written its
        // port within 60 seconds fails Start.
        port_ = std::atoi(AwaitFile(portFile, 60).c_str());
        return port_ > 0;
    }
    int Port() const { return port_; }
    void Stop() { process_.Stop(); }

  private:
    ChildProcess process_;
    int port_ = 0;
};

class Suite {
  public:
    explicit Suite(const SuiteOptions& options) : options_(options) {}

    int Run() {
        // Made as the server makes its work folder: one open to others is refused.
        std::string problem;
        // The scratch folder's Path is empty when it could not be made; the work folder lies
        // inside it as workFolder_.
        if (scratch_.Path().empty() || !platform::PrivateFolder().Open(workFolder_, &problem)) {
            std::fprintf(stderr, "quarnelle-bench: no scratch folder %s\n", problem.c_str());
            return 1;
        }
        cif_ = SixtyLineCif();
        if (cif_.size() != 60) {
            std::fprintf(stderr, "quarnelle-bench: cannot read %s\n", QUARNELLE_BENCH_FIXTURE);
            return 1;
        }
        // Each server is this executable run in a server mode, given the file it writes its port
        // to.
        if (!echo_.Start({self_, "echo-server", scratch_.File("echo-port")},
                         scratch_.File("echo-port")) ||
            !StartQuarnelle(server_, "server")) {
            std::fprintf(stderr, "quarnelle-bench: the servers did not start\n");
            return 1;
        }
        // && evaluates left to right and stops at the first failure, so figures are measured and
        // appended in number order and a failed one skips the rest; figures 4 and 5 share one
        // measurement.
        bool measured = (!Wanted(1) || MeasureDataFrames()) &&
                        (!Wanted(2) || MeasureResultFrames()) && (!Wanted(3) || MeasureJob()) &&
                        ((!Wanted(4) && !Wanted(5)) || MeasureLongSessions());
        echo_.Stop();
        server_.Stop();
        // On failure the servers are already stopped and no table is printed.
        if (!measured) return 1;
        PrintTable(options_.heading, figures_, options_.judge);
        return 0;
    }

  private:
    bool Wanted(int figure) const { return options_.figures.count(figure) > 0; }
    int Runs() const { return options_.runs; }
    // With the default 5 runs, the short measurements of figure 3 run 20 times each.
    int ShortRuns() const { return 4 * options_.runs; }

    bool StartQuarnelle(Server& server, const std::string& name) {
        std::string portFile = scratch_.File(name + "-port");
        return server.Start({self_, "server", portFile, scratch_.File(name + "-memory"),
                             QUARNELLE_BENCH_STANDIN, workFolder_},
                            portFile);
    }

    // Runs `first` and `second` alternately (which goes first alternates too,
    // so that a drift of the machine touches both alike), after one
    // unrecorded run of each.
    static bool Alternate(int runs, const std::function<std::optional<double>()>& first,
                          const std::function<std::optional<double>()>& second,
                          std::vector<double>* firsts, std::vector<double>* seconds) {
        // The warm-up run of each is discarded; any run that yields no value aborts the whole
        // comparison.
        if (!first() || !second()) return false;
        for (int run = 0; run < runs; ++run) {
            for (int turn = 0; turn < 2; ++turn) {
                // With runs = 2, run 0 does first then second, and run 1 does second then first,
                // so each side collects 2 values.
                bool isFirst = (run + turn) % 2 == 0;
                std::optional<double> value = isFirst ? first() : second();
                if (!value) return false;
                (isFirst ? firsts : seconds)->push_back(*value);
            }
        }
        return true;
    }

    void Progress(const char* what) {
        std::fprintf(stderr, "quarnelle-bench: %s\n", what);
        std::fflush(stderr);
    }

    bool MeasureDataFrames() {
        Progress("figure 1: CIF lines through a session");
        std::string line = EightyByteLine();
        std::vector<double> session, echo;
        if (!Alternate(
                Runs(), [&] { return SessionLineRate(server_.Port(), line, options_.frames); },
                [&] { return EchoRate(echo_.Port(), line, options_.frames); }, &session, &echo)) {
            return false;
        }
        AddRateFigure(1, "CIF lines stored by a session, " + Grouped(options_.frames) + " lines",
                      Median(session), Median(echo), "echo");
        // The median echo rate in frames per second, inverted, gives the seconds of one lock-step
        // exchange; e.g. 50,000 frames/s gives 20 µs, which figure 3's note quotes.
        echoRoundTrip_ = 1 / Median(echo);
        return true;
    }

    bool MeasureResultFrames() {
        Progress("figure 2: result lines streamed");
        // The tool writes a heading line and then this many rows.
        std::vector<std::string> instructions = {"CONFIG OUTPUT FORMAT CSV\n"};
        // The stand-in's order as a CIF comment line, which the guard leaves alone.
        std::vector<std::string> cif = cif_;
        // With frames = 20000 the order asks for 19999 rows, which with the heading line makes
        // 20000 result lines, the same count the echo handles.
        cif.push_back("# STANDIN FAULT lines " + std::to_string(options_.frames - 1) + "\n");
        std::string line = EightyByteLine();
        std::vector<double> streaming, echo;
        if (!Alternate(
                Runs(), [&] { return StreamingRate(server_.Port(), instructions, cif); },
                [&] { return EchoRate(echo_.Port(), line, options_.frames); }, &streaming, &echo)) {
            return false;
        }
        AddRateFigure(
            2,
            "result lines streamed with acknowledgements, " + Grouped(options_.frames) + " lines",
            Median(streaming), Median(echo), "echo");
        // Figure 1's echo round trip is kept when both figures were measured.
        if (echoRoundTrip_ == 0) echoRoundTrip_ = 1 / Median(echo);
        return true;
    }

    bool MeasureJob() {
        Progress("figure 3: one job");
        std::string folder = scratch_.File("direct");
        std::string insFile = platform::JoinPath(folder, "mogul.ins");
        std::string resultFile = platform::JoinPath(folder, "result.txt");
        std::vector<std::string> ins = {
            "MOGUL MOLECULE FILE " + platform::JoinPath(folder, "mogul.cif") + "\n",
            "MOGUL OUTPUT FILE " + resultFile + "\n"};
        ins.insert(ins.end(), kInstructions.begin(), kInstructions.end());
        if (!platform::CreateFolders(folder) || !WriteTextFile(insFile, ins) ||
            !WriteTextFile(platform::JoinPath(folder, "mogul.cif"), cif_)) {
            std::fprintf(stderr, "quarnelle-bench: cannot write the tool's files\n");
            return false;
        }
        std::vector<double> job, direct, untilSuccess, streaming, frames;
        auto timeJob = [&]() -> std::optional<double> {
            std::optional<JobTiming> timing = TimeJob(server_.Port(), kInstructions, cif_);
            if (!timing) return std::nullopt;
            untilSuccess.push_back(timing->untilSuccess);
            // seconds minus untilSuccess is the time spent streaming the result after the job
            // reported success.
            streaming.push_back(timing->seconds - timing->untilSuccess);
            frames.push_back(static_cast<double>(timing->resultFrames));
            return timing->seconds;
        };
        if (!Alternate(
                ShortRuns(), timeJob,
                [&] {
                    // Removing the previous run's result means each direct run starts without a
                    // result file present.
                    platform::DeleteFileAt(resultFile);
                    return DirectToolSeconds(QUARNELLE_BENCH_STANDIN, insFile);
                },
                &job, &direct)) {
            return false;
        }
        Figure figure;
        figure.number = 3;
        figure.measure = "one job, \"MOGUL_EXECUTE\" to \"MOGUL_END\", 60-line CIF";
        figure.value = Milliseconds(Median(job));
        figure.yardstick = Milliseconds(Median(direct)) + " (tool run directly)";
        // Only highest is set and lowest stays 0, so any ratio up to 1.2 meets the goal; e.g. 36
        // ms against 32 ms gives 1.125, met.
        figure.ratio = Median(job) / Median(direct);
        figure.highest = 1.2;
        figure.goal = "at most 1.20";
        // The result travels one lock-step exchange a frame; the tool run
        // directly has nothing to send.
        double frameCount = Median(frames);
        // perFrame divides the median streaming time by the median frame count; e.g. 4 ms over 200
        // frames is 20 µs a frame.
        double perFrame = Median(streaming) / frameCount;
        figure.note = "in parts, the job itself (up to \"MOGUL_SUCCESS\") " +
                      Milliseconds(Median(untilSuccess)) + " against the tool's " +
                      Milliseconds(Median(direct)) + ", then " + Grouped(frameCount) +
                      " frames of result in " + Milliseconds(Median(streaming)) + ", " +
                      Microseconds(perFrame) + " a frame";
        // echoRoundTrip_ is 0 when neither figure 1 nor figure 2 ran, and then the comparison is
        // left out.
        if (echoRoundTrip_ > 0) {
            figure.note +=
                " (a lock-step exchange with the echo: " + Microseconds(echoRoundTrip_) + ")";
        }
        figures_.push_back(figure);
        return true;
    }

    // Figure 4 and figure 5 come from the same fresh servers: each holds one
    // long session, so that its memory high-water mark is that session's
    // alone, and then a few short ones, so that the short sessions meet the
    // machine in the same state as the long one.
    bool MeasureLongSessions() {
        Progress("figures 4 and 5: long and short sessions");
        std::string line = EightyByteLine();
        std::vector<double> shortRates, longRates, growths;
        for (int run = 0; run < Runs(); ++run) {
            // There is one Server per run. It is stopped at the end of the run, after the long
            // session and four short ones on the same process.
            Server fresh;
            std::string name = "fresh-" + std::to_string(run);
            if (!StartQuarnelle(fresh, name)) {
                std::fprintf(stderr, "quarnelle-bench: a fresh server did not start\n");
                return false;
            }
            std::optional<double> rate = SessionLineRate(fresh.Port(), line, options_.bigSession);
            if (!rate) return false;
            long long atStart = 0, peak = 0;
            // The memory file holds two integers, the server's memory at start and its peak; their
            // difference is the growth attributed to the one long session.
            std::string memory = AwaitFile(scratch_.File(name + "-memory"), 10);
            if (std::sscanf(memory.c_str(), "%lld %lld", &atStart, &peak) != 2) {
                std::fprintf(stderr, "quarnelle-bench: the server told no memory figures\n");
                return false;
            }
            longRates.push_back(*rate);
            growths.push_back(static_cast<double>(peak - atStart));
            for (int shortRun = 0; shortRun < 4; ++shortRun) {
                std::optional<double> shortRate =
                    SessionLineRate(fresh.Port(), line, options_.smallSession);
                if (!shortRate) return false;
                shortRates.push_back(*shortRate);
            }
            fresh.Stop();
        }
        // With the defaults, 1,000,000 lines of 80 bytes give a payload of 80 MB, so the 0.05 goal
        // allows 4 MB of growth.
        double payload = static_cast<double>(options_.bigSession) * line.size();
        if (Wanted(4)) {
            Figure figure;
            figure.number = 4;
            figure.measure = "peak resident memory growth, " + Grouped(options_.bigSession) +
                             " CIF lines of 80 bytes";
            figure.value = Megabytes(Median(growths));
            figure.yardstick = Megabytes(payload) + " (payload)";
            figure.ratio = Median(growths) / payload;
            figure.highest = 0.05;
            figure.goal = "at most 0.05";
            figures_.push_back(figure);
        }
        if (Wanted(5)) {
            Figure figure;
            figure.number = 5;
            figure.measure = "figure 1's rate at " + Grouped(options_.bigSession) + " lines";
            figure.value = Grouped(Median(longRates)) + " lines/s";
            figure.yardstick = Grouped(Median(shortRates)) + " lines/s (" +
                               Grouped(options_.smallSession) + " lines)";
            // Compares the median of all runs' long rates with the median of all short rates (four
            // per run); 0.9 to 1.1 means the rate held within 10% over the long session.
            figure.ratio = Median(longRates) / Median(shortRates);
            figure.lowest = 0.9;
            figure.highest = 1.1;
            figure.goal = "0.90 to 1.10";
            figures_.push_back(figure);
        }
        return true;
    }

    void AddRateFigure(int number, const std::string& measure, double value, double yardstick,
                       const std::string& what) {
        Figure figure;
        figure.number = number;
        figure.measure = measure;
        figure.value = Grouped(value) + " frames/s";
        figure.yardstick = Grouped(yardstick) + " frames/s (" + what + ")";
        figure.ratio = value / yardstick;
        figure.lowest = 0.9;
        // 1e9 is an upper bound no real ratio reaches, which makes the goal one-sided.
        figure.highest = 1e9;
        figure.goal = "at least 0.90";
        figures_.push_back(figure);
    }

    static std::string Milliseconds(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
        return text;
    }

    static std::string Microseconds(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f \u00b5s", seconds * 1e6);
        return text;
    }

    static std::string Megabytes(double bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
        return text;
    }

    // A reference: the Suite must not outlive the options it was built from, as RunSuite's
    // temporary does not.
    const SuiteOptions& options_;
    ScratchFolder scratch_;
    const std::string self_ = platform::ExecutablePath();
    // Declared after scratch_, so scratch_ is built first and its path is ready when this
    // initialiser calls File.
    const std::string workFolder_ = scratch_.File("work");
    std::vector<std::string> cif_;
    Server echo_;
    Server server_;
    std::vector<Figure> figures_;
    double echoRoundTrip_ = 0;  // seconds, once figure 1 or 2 has been measured
};

}  // namespace

int RunSuite(const SuiteOptions& options) {
    // Networking is started once around the whole suite and cleaned up after Run returns, whatever
    // its status.
    if (!platform::NetworkStartup()) {
        std::fprintf(stderr, "quarnelle-bench: no networking\n");
        return 1;
    }
    int status = Suite(options).Run();
    platform::NetworkCleanup();
    return status;
}

}  // namespace quarnelle::bench
