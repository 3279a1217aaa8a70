#include "client/summary_csv.h"

#include <cstdio>

namespace quarnelle::client {

const char kSummaryCsvHeader[] = "cif,flag,atoms,kind,value,mean,sd,z,hits,atom_indices,message";

namespace {

// Quoted when it holds what would break the row.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Every digit the tool gave: a script compares them itself.
std::string Figure(std::optional<double> figure) {
    if (!figure) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", *figure);
    return text;
}

// Text from a CIF or a server, made inert for a spreadsheet: a cell that
// begins as a formula would (=, +, -, @, or a tab or CR before one) gets a
// leading quote, as OWASP advises against CSV injection. Figures are never
// text: a negative number stays a number.
std::string Inert(const std::string& text) {
    if (!text.empty() && std::string("=+-@\t\r").find(text.front()) != std::string::npos) {
        return "'" + text;
    }
    return text;
}

// The columns that hold text rather than figures.
constexpr bool kTextColumn[] = {true,  true,  true,  true, false, false,
                                false, false, false, true, true};

std::string Row(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool text = i >= sizeof kTextColumn || kTextColumn[i];
        row += (i > 0 ? "," : "") + Field(text ? Inert(fields[i]) : fields[i]);
    }
    return row + "\n";
}

std::string FragmentRow(const StructureCheck& check, const Fragment& f, const char* flag) {
    std::string indices;
    for (int atom : f.atoms) indices += (indices.empty() ? "" : " ") + std::to_string(atom);
    return Row({check.name, flag, check.AtomsOf(f), f.kind, Figure(f.value), Figure(f.mean),
                Figure(f.sd), Figure(f.z), Figure(f.hits), indices, f.error});
}

}  // namespace

std::string SummaryCsvRows(const StructureCheck& check) {
    if (!check.failure.empty()) {
        return Row({check.name, "no result", "", "", "", "", "", "", "", "", check.failure});
    }
    std::string csv;
    if (check.NothingChecked()) {
        csv +=
            Row({check.name, "nothing checked", "", "", "", "", "", "", "", "", kNothingChecked});
    }
    const std::vector<Fragment>& fragments = check.table.fragments;
    for (std::size_t place : check.unusual) csv += FragmentRow(check, fragments[place], "unusual");
    for (std::size_t place : check.fewHits) csv += FragmentRow(check, fragments[place], "few hits");
    for (std::size_t place : check.errors) csv += FragmentRow(check, fragments[place], "error");
    for (const UnreadableRow& row : check.table.unreadable) {
        csv += Row({check.name, "unreadable", "", "", "", "", "", "", "", "",
                    "line " + std::to_string(row.line) + ": " + row.why});
    }
    return csv;
}

std::string SummaryCsv(const std::vector<StructureCheck>& checks) {
    std::string csv = std::string(kSummaryCsvHeader) + "\n";
    for (const StructureCheck& check : checks) csv += SummaryCsvRows(check);
    return csv;
}

}  // namespace quarnelle::client
