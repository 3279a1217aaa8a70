/*
 * Builds the text that --summary prints for one StructureCheck. It starts with a heading line that
 * gives counts, or the nothing-checked text, then any notes. Then come up to two column-aligned
 * tables, picked by the index lists check.unusual and check.fewHits, and then the tool's errors
 * and the unread rows, each as a line. Every index in those lists points into
 * check.table.fragments. Each section is left out when its list is empty.
 */
#include "client/summary_table.h"

#include <algorithm>
#include <vector>

#include "client/terminal_text.h"

namespace quarnelle::client {

namespace {

std::string Counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Columns on a terminal, not bytes: each UTF-8 character takes one.
std::size_t Width(const std::string& text) {
    std::size_t width = 0;
    for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return width;
}

std::string Padded(const std::string& text, std::size_t width, bool right) {
    // Text already as wide as the column or wider is returned uncut, which pushes the rest of that
    // line right.
    if (Width(text) >= width) return text;
    const std::string pad(width - Width(text), ' ');
    return right ? pad + text : text + pad;
}

// One group of fragments as aligned columns.
void AddTable(const StructureCheck& check, const std::vector<std::size_t>& places,
              std::string& text) {
    const std::vector<Fragment>& fragments = check.table.fragments;
    // The header row goes in first so that each column is at least as wide as its name.
    std::vector<std::vector<std::string>> rows = {
        {"atoms", "kind", "value", "mean", "sd", "z", "hits"}};
    for (std::size_t place : places) {
        // `place` must be below fragments.size(); nothing here checks it.
        const Fragment& f = fragments[place];
        rows.push_back({Printable(check.AtomsOf(f)), f.kind, InTable(ValueText(f, f.value)),
                        InTable(ValueText(f, f.mean)), InTable(ValueText(f, f.sd)),
                        InTable(ZText(f.z)), InTable(HitsText(f.hits))});
    }
    // Every row has the header's seven cells, so the header's size fixes the column count.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    }
    for (const auto& row : rows) {
        // Atoms and kind are padded on the right (left-aligned); the numeric columns from index 2
        // on are padded on the left, so "1.5" in a width-5 column becomes "  1.5".
        std::string line =
            "    " + Padded(row[0], widths[0], false) + "  " + Padded(row[1], widths[1], false);
        for (std::size_t c = 2; c < row.size(); ++c) line += "  " + Padded(row[c], widths[c], true);
        text += line + "\n";
    }
}

}  // namespace

std::string SummaryText(const StructureCheck& check, const CheckLimits& limits) {
    const std::vector<Fragment>& fragments = check.table.fragments;
    std::string text = Printable(check.name) + ": ";
    // What is missing comes first: a count of flags alone would read as all there is.
    if (check.PartlyRead()) text += UnreadRowsText(check.table) + "; ";
    // When nothing was checked, its text stands in place of the counts, which would all read zero.
    if (check.NothingChecked()) {
        text += kNothingChecked;
    } else {
        text += Counted(check.table.FragmentRows(), "fragment", "fragments") + "; " +
                std::to_string(check.unusual.size()) + " unusual (" + ZLimitText(limits) + "), " +
                std::to_string(check.fewHits.size()) + " with " + HitsLimitText(limits) + ", " +
                Counted(check.errors.size(), "error", "errors");
    }
    text += "\n";
    for (const std::string& warning : check.warnings)
        text += "  note: " + Printable(warning) + "\n";
    if (!check.unusual.empty()) {
        text += "  unusual, most unusual first:\n";
        AddTable(check, check.unusual, text);
    }
    if (!check.fewHits.empty()) {
        text += "  " + HitsLimitText(limits) + " (their z means little):\n";
        AddTable(check, check.fewHits, text);
    }
    if (!check.errors.empty()) {
        text += "  errors from the tool:\n";
        for (std::size_t place : check.errors) {
            const Fragment& f = fragments[place];
            std::string line = "    line " + std::to_string(f.line) + ": ";
            // A row with no kind prints its error without atoms.
            if (!f.kind.empty()) line += f.kind + " " + check.AtomsOf(f) + ": ";
            text += Printable(line + f.error) + "\n";
        }
    }
    if (!check.table.unreadable.empty()) {
        text += "  rows that could not be read:\n";
        for (const UnreadableRow& row : check.table.unreadable) {
            text += "    line " + std::to_string(row.line) + ": " + Printable(row.why) + "\n";
        }
    }
    return text;
}

}  // namespace quarnelle::client
