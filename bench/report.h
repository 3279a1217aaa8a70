#pragma once

#include <string>
#include <vector>

namespace quarnelle::bench {

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
double Median(std::vector<double> values);

// "81,234" for 81234.4.
std::string Grouped(double value);

// One figure: the median measured, its yardstick, their ratio and the goal
// the ratio must meet.
struct Figure {
    int number = 0;
    std::string measure;
    std::string value;      // already formatted, with its unit
    std::string yardstick;  // likewise, naming what it is
    double ratio = 0;
    double lowest = 0;  // the goal: lowest <= ratio <= highest
    double highest = 0;
    std::string goal;  // the same in words
    std::string note;  // printed below the table when not empty
};

// Prints the figures as a Markdown table under a heading; with `judge` each
// goal is marked as met or missed. True when every goal was met.
bool PrintTable(const std::string& heading, const std::vector<Figure>& figures, bool judge);

}  // namespace quarnelle::bench
