// quarnelle-bench: the server's throughput, job overhead and memory beside
// the limits the protocol itself sets. See bench/run.sh.
//
//   quarnelle-bench [--runs N] [--heading TEXT] [--no-goals] [--figures 1,2,...]
//                   [--lines N] [--long-lines N]
//   quarnelle-bench echo-server <port file>
//   quarnelle-bench server <port file> <memory file> <tool> <work folder>
//
// The last two are the processes the first one starts for itself.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_server.h"
#include "bench/child_process.h"
#include "bench/echo_server.h"
#include "bench/suite.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: quarnelle-bench [--runs N] [--heading TEXT] [--no-goals] "
                 "[--figures 1,2,3,4,5] [--lines N] [--long-lines N]\n");
    return 64;
}

bool ParseFigures(const char* list, std::set<int>* figures) {
    figures->clear();
    for (const char* p = list; *p != '\0'; ++p) {
        if (*p >= '1' && *p <= '5') {
            figures->insert(*p - '0');
        } else if (*p != ',') {
            return false;
        }
    }
    return !figures->empty();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quarnelle::bench;
    if (argc == 3 && std::strcmp(argv[1], "echo-server") == 0) {
        EndWithParent();
        return RunEchoServer(argv[2]);
    }
    if (argc == 6 && std::strcmp(argv[1], "server") == 0) {
        EndWithParent();
        return RunBenchServer(argv[2], argv[3], argv[4], argv[5]);
    }
    SuiteOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--runs" && hasValue) {
            options.runs = std::atoi(argv[++i]);
            if (options.runs < 1) return Usage();
        } else if (option == "--lines" && hasValue) {
            options.frames = std::atoi(argv[++i]);
            if (options.frames < 2) return Usage();
        } else if (option == "--long-lines" && hasValue) {
            options.bigSession = std::atoi(argv[++i]);
            if (options.bigSession < 1) return Usage();
        } else if (option == "--heading" && hasValue) {
            options.heading = argv[++i];
        } else if (option == "--no-goals") {
            options.judge = false;
        } else if (option == "--figures" && hasValue) {
            if (!ParseFigures(argv[++i], &options.figures)) return Usage();
        } else {
            return Usage();
        }
    }
    return RunSuite(options);
}
