/*
 * Takes each benchmark measurement over a fresh FrameClient. It drives the protocol in lock-step,
 * times the part being reported with the steady clock, and returns a rate or timing, or nullopt
 * after Fail prints why. SendBlock, PrepareJob and AcknowledgeResult hold the shared job setup and
 * the result drain, so the timed stretch covers only what a figure reports.
 */
#include "bench/figures.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/frame_client.h"
#include "platform/process.h"
#include "protocol/frame.h"

namespace quarnelle::bench {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Compares without building a string, so the client's own cost stays small.
bool Carries(const Frame& frame, const char* text) {
    // The comparison includes the text's terminating NUL, so OK does not match a frame holding
    // OKAY. Bytes after the NUL are ignored.
    return std::memcmp(frame.data(), text, std::strlen(text) + 1) == 0;
}

// Prints the reason and returns nullopt, so callers can write return Fail(...).
std::optional<double> Fail(const char* what) {
    std::fprintf(stderr, "quarnelle-bench: %s\n", what);
    return std::nullopt;
}

// Every frame of a block answered with "OK".
bool SendBlock(FrameClient& client, const char* start, const std::vector<std::string>& lines,
               const char* end) {
    // Stops at the first reply that is missing or not OK.
    Frame reply;
    if (!client.Ask(FrameOf(start), &reply) || !Carries(reply, kReplyOk)) return false;
    for (const std::string& line : lines) {
        if (!client.Ask(FrameOf(line), &reply) || !Carries(reply, kReplyOk)) return false;
    }
    return client.Ask(FrameOf(end), &reply) && Carries(reply, kReplyOk);
}

// Connects and sends both blocks of a job.
bool PrepareJob(FrameClient& client, int port, const std::vector<std::string>& instructions,
                const std::vector<std::string>& cif) {
    // Short-circuits in order: no block is sent without a connection, and no CIF block is sent if
    // the instructions were refused.
    return client.Connect(port) &&
           SendBlock(client, kKeywordInsStart, instructions, kKeywordInsEnd) &&
           SendBlock(client, kKeywordCifStart, cif, kKeywordCifEnd);
}

// Acknowledges every frame up to the closing "MOGUL_END"; the number of
// frames received, that one included, or 0 when the stream broke.
long AcknowledgeResult(FrameClient& client) {
    // Each Ask sends OK and receives the next frame; the first one acknowledges MOGUL_SUCCESS. For
    // example, two result lines and then END give 3. A completed stream counts at least 1, so 0
    // can mean only a break.
    const Frame acknowledgement = FrameOf(kReplyOk);
    Frame frame;
    long frames = 0;
    do {
        if (!client.Ask(acknowledgement, &frame)) return 0;
        ++frames;
    } while (!Carries(frame, kReplyEnd));
    return frames;
}

}  // namespace

std::optional<double> EchoRate(int port, const std::string& line, int count) {
    FrameClient client;
    if (!client.Connect(port)) return Fail("no connection to the echo server");
    const Frame frame = FrameOf(line);
    Frame reply;
    // The clock starts after connecting, so the connection setup is not timed.
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!client.Ask(frame, &reply) || !Carries(reply, kReplyOk)) {
            return Fail("the echo server did not answer");
        }
    }
    // For example, 10000 exchanges in 0.5 s give 20000 frames per second.
    return count / SecondsSince(start);
}

std::optional<double> SessionLineRate(int port, const std::string& line, int count) {
    FrameClient client;
    Frame reply;
    // The CIF block must be open before any line is timed; otherwise the lines would not be
    // stored.
    if (!client.Connect(port) || !client.Ask(FrameOf(kKeywordCifStart), &reply) ||
        !Carries(reply, kReplyOk)) {
        return Fail("the server did not open the CIF block");
    }
    const Frame frame = FrameOf(line);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!client.Ask(frame, &reply) || !Carries(reply, kReplyOk)) {
            return Fail("the server did not store a CIF line");
        }
    }
    // Time is taken before END is sent, so closing the session is not timed.
    double seconds = SecondsSince(start);
    // END gets no awaited reply; AwaitClose drains whatever comes until the server closes.
    client.Send(FrameOf(kKeywordEnd));
    client.AwaitClose();
    return count / seconds;
}

std::optional<double> StreamingRate(int port, const std::vector<std::string>& instructions,
                                    const std::vector<std::string>& cif) {
    FrameClient client;
    Frame reply;
    if (!PrepareJob(client, port, instructions, cif)) return Fail("the server refused the job");
    if (!client.Ask(FrameOf(kKeywordExecute), &reply) || !Carries(reply, kReplySuccess)) {
        return Fail("the job did not succeed");
    }
    // The clock starts after SUCCESS has arrived, so the tool's run is left out and only the
    // streaming is timed.
    Clock::time_point start = Clock::now();
    long frames = AcknowledgeResult(client);
    double seconds = SecondsSince(start);
    client.AwaitClose();
    if (frames == 0) return Fail("the result stream broke");
    return frames / seconds;
}

std::optional<JobTiming> TimeJob(int port, const std::vector<std::string>& instructions,
                                 const std::vector<std::string>& cif) {
    FrameClient client;
    Frame reply;
    if (!PrepareJob(client, port, instructions, cif)) {
        // Fail's own nullopt is of the wrong type here, so it is called only to print the reason.
        Fail("the server refused the job");
        return std::nullopt;
    }
    JobTiming timing;
    // The clock starts before EXECUTE, so untilSuccess covers the job itself and seconds also
    // covers the streaming.
    Clock::time_point start = Clock::now();
    if (!client.Ask(FrameOf(kKeywordExecute), &reply) || !Carries(reply, kReplySuccess)) {
        Fail("the job did not succeed");
        return std::nullopt;
    }
    timing.untilSuccess = SecondsSince(start);
    timing.resultFrames = AcknowledgeResult(client);
    timing.seconds = SecondsSince(start);
    client.AwaitClose();
    if (timing.resultFrames == 0) {
        Fail("the result stream broke");
        return std::nullopt;
    }
    return timing;
}

std::optional<double> DirectToolSeconds(const std::string& tool,
                                        const std::string& instructionFile) {
    Clock::time_point start = Clock::now();
    // RunToolAndWait blocks until the tool ends; a run that did not finish counts as a failure.
    if (!platform::RunToolAndWait(tool, instructionFile).Finished()) {
        return Fail("the tool did not run to its end");
    }
    return SecondsSince(start);
}

}  // namespace quarnelle::bench
