/*
 * Runs the real server inside the benchmark's separate server process. It starts the server on a
 * port the system picks and publishes that port. After each session it publishes the memory peak
 * at start and the peak now, so the client can see how much a session added.
 */
#include "bench/bench_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "bench/peak_memory.h"
#include "bench/scratch.h"
#include "platform/system.h"
#include "server/listener.h"
#include "server/server_param.h"

namespace quarnelle::bench {

int RunBenchServer(const std::string& portFile, const std::string& memoryFile,
                   const std::string& toolPath, const std::string& workFolder) {
    // As quarnelle-server does, so that the figures are those of the program.
    platform::KeepFreedMemoryForReuse();
    ServerParam param;
    param.toolPath = &toolPath;
    param.workFolder = &workFolder;
    // Atomic because the session observer reads it while this thread writes it.
    std::atomic<std::int64_t> peakAtStart{0};
    param.observer = [&](const std::string&, const SessionReport&) {
        PublishFile(memoryFile,
                    std::to_string(peakAtStart.load()) + " " + std::to_string(PeakResidentBytes()));
    };
    int started = StartServer(param);
    // Read before the port file is written, so no client can connect, and no observer can run,
    // before the starting peak is set.
    peakAtStart = PeakResidentBytes();
    if (started != kServerStarted || !PublishFile(portFile, std::to_string(BoundPort(param)))) {
        std::fprintf(stderr, "quarnelle-bench: the server did not start (%d)\n", started);
        return 1;
    }
    // Never returns on success; the parent ends this process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace quarnelle::bench
