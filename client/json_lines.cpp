#include "client/json_lines.h"

#include <cmath>
#include <cstdio>

namespace quarnelle::client {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Reads past the end as 0, which neither follows() nor any lead-byte range accepts, so a
    // sequence cut short by the end of the text gives 0.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned first = byte(at);
    const auto follows = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads start at 0xC2.
    if (first >= 0xC2 && first <= 0xDF) return follows(at + 1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        // No overlong forms, no surrogates.
        const unsigned second = byte(at + 1);
        if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second > 0x9F)) return 0;
        return follows(at + 1) && follows(at + 2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned second = byte(at + 1);
        // F0 with a second byte below 0x90 is overlong, and F4 above 0x8F goes past U+10FFFF; lead
        // bytes above F4 fall through to the final 0.
        if ((first == 0xF0 && second < 0x90) || (first == 0xF4 && second > 0x8F)) return 0;
        return follows(at + 1) && follows(at + 2) && follows(at + 3) ? 4 : 0;
    }
    return 0;
}

std::string Text(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = Utf8Length(text, i)) {
            out.append(text, i, length);
            i += length - 1;
        } else {
            out += "\\ufffd";
        }
    }
    return out + "\"";
}

std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : Text(text); }

// Every digit the tool gave, as summary.csv has them.
std::string Number(double figure) {
    // JSON has no NaN or infinity, so those are written as null.
    if (!std::isfinite(figure)) return "null";
    char text[64];
    // %.10g keeps up to ten significant digits and drops trailing zeros: 1.5 prints as 1.5, and
    // 123456789012 as 1.23456789e+11.
    std::snprintf(text, sizeof text, "%.10g", figure);
    return text;
}

std::string Number(std::optional<double> figure) { return figure ? Number(*figure) : "null"; }

std::string Count(std::size_t count) { return std::to_string(count); }

std::string Field(const char* name, const std::string& json) {
    return std::string(",\"") + name + "\":" + json;
}

const char* StateOf(const StructureCheck& check) {
    // The order sets precedence: a failure outranks partly read, which outranks nothing checked.
    if (!check.failure.empty()) return "no result";
    if (check.PartlyRead()) return "partly read";
    if (check.NothingChecked()) return "nothing checked";
    return "read whole";
}

std::string Head(const char* record, const StructureCheck& check) {
    return std::string("{\"record\":\"") + record + "\"" + Field("structure", Text(check.name)) +
           Field("data_block", TextOrNull(check.dataBlock));
}

std::string FlagText(Flag flag) { return flag == Flag::kNone ? "none" : FlagName(flag); }

// Only an error flag takes its reason from the fragment; unusual and few-hits reasons are the
// limits' texts. kNone gives empty text, which TextOrNull writes as null.
std::string ReasonOf(const Fragment& f, Flag flag, const CheckLimits& limits) {
    switch (flag) {
        case Flag::kUnusual:
            return ZLimitText(limits);
        case Flag::kFewHits:
            return HitsLimitText(limits);
        case Flag::kError:
            return f.error;
        case Flag::kNone:
            break;
    }
    return std::string();
}

std::string FragmentLine(const StructureCheck& check, const Fragment& f,
                         const CheckLimits& limits) {
    std::string atoms;
    std::string labels;
    for (int atom : f.atoms) {
        atoms += (atoms.empty() ? "" : ",") + std::to_string(atom);
        if (!check.labels.empty()) {
            // Atom numbers count from 1; one outside 1..labels.size() gets null in its place, so
            // labels stays as long as atoms.
            const bool known = atom >= 1 && static_cast<std::size_t>(atom) <= check.labels.size();
            labels += (labels.empty() ? "" : ",") +
                      (known ? Text(check.labels[static_cast<std::size_t>(atom) - 1]) : "null");
        }
    }
    std::string distribution = "null";
    if (f.distribution) {
        const Distribution& d = *f.distribution;
        std::string counts;
        for (double count : d.counts) counts += (counts.empty() ? "" : ",") + Number(count);
        distribution = "{\"minimum\":" + Number(d.minimum) + ",\"maximum\":" + Number(d.maximum) +
                       ",\"width\":" + Number(d.width) + ",\"counts\":[" + counts + "]}";
    }
    // Computed once, so the flag and its reason come from the same judgement.
    const Flag flag = FlagOf(f, limits);
    return Head("fragment", check) + Field("line", Count(f.line)) +
           Field("kind", TextOrNull(f.kind)) + Field("atoms", "[" + atoms + "]") +
           Field("labels", check.labels.empty() ? "null" : "[" + labels + "]") +
           Field("value", Number(f.value)) + Field("hits", Number(f.hits)) +
           Field("mean", Number(f.mean)) + Field("median", Number(f.median)) +
           Field("sd", Number(f.sd)) + Field("z", Number(f.z)) +
           Field("z_computed", f.zComputed ? "true" : "false") + Field("dmin", Number(f.dmin)) +
           Field("distribution", distribution) + Field("error", TextOrNull(f.error)) +
           Field("flag", Text(FlagText(flag))) +
           Field("reason", TextOrNull(ReasonOf(f, flag, limits))) + "}\n";
}

}  // namespace

std::string StructureJsonLines(const StructureCheck& check, const CheckLimits& limits) {
    std::string unreadable;
    for (const UnreadableRow& row : check.table.unreadable) {
        unreadable += (unreadable.empty() ? "" : ",") + std::string("{\"line\":") +
                      Count(row.line) + ",\"why\":" + Text(row.why) + "}";
    }
    std::string notes;
    for (const std::string& warning : check.warnings) {
        notes += (notes.empty() ? "" : ",") + Text(warning);
    }
    // Uses the same precedence as StateOf, so the text explains the state: a failure's own text,
    // else the unread rows, else the nothing-checked text. A structure read whole gets null.
    std::string why = check.failure;
    if (why.empty() && check.PartlyRead()) why = UnreadRowsText(check.table);
    if (why.empty() && check.NothingChecked()) why = kNothingChecked;
    std::string json = Head("structure", check) + Field("state", Text(StateOf(check))) +
                       Field("why", TextOrNull(why)) + Field("rows", Count(check.table.Rows())) +
                       Field("fragments", Count(check.table.FragmentRows())) +
                       Field("unusual", Count(check.unusual.size())) +
                       Field("few_hits", Count(check.fewHits.size())) +
                       Field("errors", Count(check.errors.size())) +
                       Field("unreadable", Count(check.table.unreadable.size())) +
                       Field("unreadable_rows", "[" + unreadable + "]") +
                       Field("notes", "[" + notes + "]") + "}\n";
    // Fragment records follow the structure record, each on its own line ending in \n.
    for (const Fragment& f : check.table.fragments) json += FragmentLine(check, f, limits);
    return json;
}

}  // namespace quarnelle::client
