#pragma once

#include <set>
#include <string>

namespace quarnelle::bench {

struct SuiteOptions {
    int runs = 5;  // runs of each long measurement; the short ones run four times as often
    std::string heading = "this machine";
    bool judge = true;                     // mark the goals as met or missed
    std::set<int> figures{1, 2, 3, 4, 5};  // which figures to measure
    int frames = 20000;                    // lines of the figures 1 and 2
    int smallSession = 1000;               // the lines of figure 5's short session
    int bigSession = 1000000;              // the lines of figures 4 and 5
};

// Starts the echo server and the server under measurement as processes of
// their own, measures the chosen figures with each one's yardstick beside it
// and prints their medians. Returns the process's exit status: 0 when every
// measurement came through (goals missed or not), 1 otherwise.
int RunSuite(const SuiteOptions& options);

}  // namespace quarnelle::bench
