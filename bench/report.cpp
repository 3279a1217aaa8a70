/*
 * Formats benchmark results. Median reduces a run's samples to one number, and Grouped writes a
 * number with thousands separators. PrintTable prints the figures as a Markdown table, checks each
 * ratio against its goal range and lists the notes beneath the table.
 */
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarnelle::bench {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    // values is a copy, so sorting leaves the caller's samples in their order; e.g. {3,1,2,4}
    // sorts to {1,2,3,4}, middle is 2, and the result is (2+3)/2 = 2.5.
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

std::string Grouped(double value) {
    std::string digits = std::to_string(std::llround(value));
    std::string grouped;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Walking from the last digit, a comma goes before every third digit; the minus check
        // keeps -123 from becoming -,123.
        if (count > 0 && count % 3 == 0 && *it != '-') grouped.insert(grouped.begin(), ',');
        grouped.insert(grouped.begin(), *it);
        ++count;
    }
    return grouped;
}

bool PrintTable(const std::string& heading, const std::vector<Figure>& figures, bool judge) {
    bool allMet = true;
    std::printf("\n### %s\n\n", heading.c_str());
    std::printf("| # | Measure | Quarnelle | Yardstick | Ratio |%s\n", judge ? " Goal |" : "");
    std::printf("|---|---|---|---|---|%s\n", judge ? "---|" : "");
    for (const Figure& figure : figures) {
        std::printf("| %d | %s | %s | %s | %.2f |", figure.number, figure.measure.c_str(),
                    figure.value.c_str(), figure.yardstick.c_str(), figure.ratio);
        if (judge) {
            bool met = figure.ratio >= figure.lowest && figure.ratio <= figure.highest;
            allMet = allMet && met;
            std::printf(" %s: %s |", figure.goal.c_str(), met ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    for (const Figure& figure : figures) {
        if (!figure.note.empty()) std::printf("\n%d: %s\n", figure.number, figure.note.c_str());
    }
    std::fflush(stdout);
    return allMet;
}

}  // namespace quarnelle::bench
