/*
 * Small text helpers: trimming line ends, splitting text into lines and into words, and
 * upper-casing.
 */
#pragma once

// Text helpers the stand-in's files share.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

inline std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Lines without their ends; the last needs none.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    // getline drops only the LF, so this also trims the CR that CR LF text leaves behind.
    for (std::string line; std::getline(in, line);) lines.push_back(WithoutLineEnd(line));
    return lines;
}

inline std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

inline std::string Upper(std::string text) {
    // Goes through unsigned char because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace standin
