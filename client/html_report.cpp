/*
 * Builds one HTML page from the structures' check results, with its style and script written into
 * the page itself. HtmlReport writes the head and the lead paragraph, then the overview table for
 * a batch, then one section per structure through AddStructure, and closes with the script. Inside
 * a section, notes about what is missing or failed come first, then cards with histograms for
 * unusual and few-hit fragments, the tool's errors, unreadable rows, and last the table of all
 * fragments. The section ids "s1", "s2", … and the table ids "t1", "t2", … are both built from the
 * structure's position in `checks`. The overview's links and each kind filter rely on that
 * numbering to find their targets.
 */
#include "client/html_report.h"

#include <set>

#include "client/histogram_svg.h"
#include "version.h"

namespace quarnelle::client {

namespace {

// Print as well as screen: no background a printer would drop carries
// meaning alone, each structure starts a page, rows and cards do not split.
const char kStyle[] = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: #1d1d1f; margin: 1.5em auto; max-width: 72em; padding: 0 1em; }
h1 { font-size: 1.5em; margin: 0 0 .2em; }
h2 { font-size: 1.25em; margin: 1.6em 0 .4em; border-bottom: 1px solid #999; }
h3 { font-size: 1.05em; margin: 1.2em 0 .4em; }
.lead, .counts { color: #444; margin: .2em 0; }
.note, .failure { border-left: 4px solid #c58a00; padding: .2em .6em; background: #fff7e0; }
.failure { border-color: #b3261e; background: #fdecea; }
table { border-collapse: collapse; margin: .4em 0; }
th, td { padding: .15em .6em; border-bottom: 1px solid #ddd; text-align: left; white-space: nowrap; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
thead th { border-bottom: 2px solid #666; background: #f2f2f2; }
table.sortable thead th { cursor: pointer; user-select: none; }
table.sortable thead th[aria-sort=ascending]::after { content: " \25B2"; }
table.sortable thead th[aria-sort=descending]::after { content: " \25BC"; }
tr.unusual td.flag, tr.error td.flag { color: #b3261e; font-weight: 600; }
tr.few-hits td.flag { color: #8a5a00; font-weight: 600; }
.cards { display: flex; flex-wrap: wrap; gap: .8em; }
figure.card { margin: 0; padding: .5em; border: 1px solid #bbb; border-radius: 4px; width: 330px; }
figure.card figcaption { font-size: .9em; margin-bottom: .3em; }
figure.card .atoms { font-weight: 700; }
svg.histogram { display: block; }
svg.histogram .bar { fill: #7f9cc4; }
svg.histogram .band { fill: #f4c542; fill-opacity: .35; }
svg.histogram .axis { stroke: #333; stroke-width: 1; }
svg.histogram .value { stroke: #b3261e; stroke-width: 2; }
svg.histogram .value-label { fill: #b3261e; font-size: 10px; font-weight: 700; }
svg.histogram .tick, svg.histogram .empty { fill: #444; font-size: 10px; }
svg.histogram .frame { fill: none; stroke: #ccc; }
.filter { margin: .3em 0; }
ul.errors { margin: .3em 0; }
@media print {
  body { margin: 0; max-width: none; font-size: 11px; }
  .filter { display: none; }
  section.structure + section.structure, #overview + section.structure { break-before: page; }
  tr, figure.card { break-inside: avoid; }
  thead { display: table-header-group; }
  a { color: inherit; text-decoration: none; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// Sorting and the kind filter; the page is complete without them.
const char kScript[] = R"(
(function () {
  function key(row, column, numeric) {
    var cell = row.cells[column];
    var text = cell.hasAttribute('data-sort') ? cell.getAttribute('data-sort') : cell.textContent;
    if (!numeric) return text;
    var number = parseFloat(text);
    return isNaN(number) ? null : number;
  }
  function missing(value) { return value === null || value === ''; }
  Array.prototype.forEach.call(document.querySelectorAll('table.sortable'), function (table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (head, column) {
      head.addEventListener('click', function () {
        var numeric = head.classList.contains('n');
        var ascending = head.getAttribute('aria-sort') !== 'ascending';
        Array.prototype.forEach.call(heads, function (other) { other.removeAttribute('aria-sort'); });
        head.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = key(a, column, numeric), y = key(b, column, numeric);
          // Blank cells stay at the end whichever way it sorts.
          if (missing(x) || missing(y)) return (missing(x) ? 1 : 0) - (missing(y) ? 1 : 0);
          var order = numeric ? x - y : x.localeCompare(y, undefined, { numeric: true });
          return ascending ? order : -order;
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  });
  Array.prototype.forEach.call(document.querySelectorAll('select.kind-filter'), function (select) {
    var table = document.getElementById(select.getAttribute('data-table'));
    select.parentNode.hidden = false;
    select.addEventListener('change', function () {
      Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
        row.hidden = select.value !== '' && row.getAttribute('data-kind') !== select.value;
      });
    });
  });
})();
)";

// Escapes `text` itself, so callers pass raw text. The "n" class only right-aligns the cell with
// even-width digits; numeric sorting is chosen by the "n" class on the column's header.
std::string Cell(const std::string& text, bool numeric) {
    return std::string(numeric ? "<td class=\"n\">" : "<td>") + EscapeHtml(text) + "</td>";
}

// Only an ASCII lowercase first letter changes: subtracting 32 turns 'a' (97) into 'A' (65). An
// empty string or one starting with anything else comes back as it was.
std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

// The overview's word for a structure's result: never "nothing flagged"
// for one that was not checked or not read whole.
std::string ResultWord(const StructureCheck& check) {
    // The order of the tests matters: a partly read result is named that way even when it also has
    // nothing checked or has flags, so a partial result never reads as complete.
    if (check.PartlyRead()) return "not read whole: " + UnreadRowsText(check.table);
    if (check.NothingChecked()) return "nothing checked: no fragments in the result";
    return check.Flagged() ? "flagged" : "nothing flagged";
}

// The id is one-based, so index 0 gives "s1". AddOverview links to "#" plus this value and
// AddStructure uses it as the section id, so both must get the same index.
std::string Anchor(std::size_t index) { return "s" + std::to_string(index + 1); }

// Mean, sd, |z| and hits are each added only when the fragment has them. The sd is shown only
// after a mean, as "mean m ± s".
std::string Caption(const StructureCheck& check, const Fragment& f) {
    std::string caption = "<span class=\"atoms\">" + EscapeHtml(check.AtomsOf(f)) + "</span> " +
                          f.kind + " &middot; value " + ValueText(f, f.value);
    if (f.mean) {
        caption += " &middot; mean " + ValueText(f, f.mean);
        if (f.sd) caption += " &plusmn; " + ValueText(f, f.sd);
    }
    if (f.z) caption += " &middot; |z| " + ZText(f.z);
    if (f.hits) caption += " &middot; " + HitsText(f.hits) + " hits";
    return caption;
}

// `places` are indices into check.table.fragments and are shown in the order given, so the
// caller's order (most unusual first) is the order of the cards. `flag` becomes an extra class on
// each figure.
void AddCards(const StructureCheck& check, const std::vector<std::size_t>& places, const char* flag,
              std::string& page) {
    page += "<div class=\"cards\">\n";
    for (std::size_t place : places) {
        const Fragment& f = check.table.fragments[place];
        page += "<figure class=\"card " + std::string(flag) + "\"><figcaption>" +
                Caption(check, f) + "</figcaption>" + HistogramSvg(f) + "</figure>\n";
    }
    page += "</div>\n";
}

// One sentence of counts: fragment rows, unusual, few hits, errors and unreadable rows, with the
// two limits written in as the words that describe them.
std::string CountsLine(const StructureCheck& check, const CheckLimits& limits) {
    return std::to_string(check.table.FragmentRows()) +
           " fragments: " + std::to_string(check.unusual.size()) + " unusual (" +
           EscapeHtml(ZLimitText(limits)) + "), " + std::to_string(check.fewHits.size()) +
           " with " + HitsLimitText(limits) + ", " + std::to_string(check.errors.size()) +
           " errors, " + std::to_string(check.table.unreadable.size()) + " rows not read";
}

// The table id "t" plus the one-based index is also put in the select's data-table attribute,
// which is how the script finds the table it filters.
void AddAllFragments(const StructureCheck& check, std::size_t index, const CheckLimits& limits,
                     std::string& page) {
    const std::string table = "t" + std::to_string(index + 1);
    std::set<std::string> kinds;
    // A fragment with no kind is listed as "ERROR", the same word the row's data-kind gets below,
    // so choosing it in the filter matches those rows. The set gives each kind once, in sorted
    // order.
    for (const Fragment& f : check.table.fragments) kinds.insert(f.kind.empty() ? "ERROR" : f.kind);
    // The filter paragraph starts hidden and the script shows it, so a page read without scripts
    // has no control that does nothing.
    page +=
        "<h3>All fragments</h3>\n<p class=\"filter\" hidden><label>Kind: <select "
        "class=\"kind-filter\" data-table=\"" +
        table + "\"><option value=\"\">all</option>";
    for (const std::string& kind : kinds) page += "<option>" + EscapeHtml(kind) + "</option>";
    page += "</select></label> Click a column's title to sort by it.</p>\n";
    page += "<table class=\"sortable fragments\" id=\"" + table +
            "\"><thead><tr><th class=\"n\">Line</th><th>Atoms</th><th>Kind</th>"
            "<th class=\"n\">Value</th><th class=\"n\">Mean</th><th class=\"n\">SD</th>"
            "<th class=\"n\">|z|</th><th class=\"n\">Hits</th><th>Flag</th></tr></thead><tbody>\n";
    for (const Fragment& f : check.table.fragments) {
        const Flag flag = FlagOf(f, limits);
        const std::string flagName = FlagName(flag);
        // The flag's name is also the row's class, which is what the style's tr.unusual and
        // tr.error rules select. An empty name gives a row with no class attribute.
        std::string classes = flagName;
        // The few-hits flag's name is replaced by "few-hits" as the class, since that is the class
        // the style colours.
        if (flag == Flag::kFewHits) classes = "few-hits";
        page += "<tr data-kind=\"" + EscapeHtml(f.kind.empty() ? "ERROR" : f.kind) + "\"" +
                (classes.empty() ? std::string() : " class=\"" + classes + "\"") + ">";
        page += Cell(std::to_string(f.line), true) + Cell(check.AtomsOf(f), false) +
                Cell(f.kind, false) + Cell(InTable(ValueText(f, f.value)), true) +
                Cell(InTable(ValueText(f, f.mean)), true) +
                Cell(InTable(ValueText(f, f.sd)), true) + Cell(InTable(ZText(f.z)), true) +
                Cell(InTable(HitsText(f.hits)), true);
        // Only an error row adds the tool's message to its flag cell; other flags show just their
        // name.
        std::string flagText = flagName;
        if (flag == Flag::kError) flagText += ": " + f.error;
        page += "<td class=\"flag\">" + EscapeHtml(flagText) + "</td></tr>\n";
    }
    page += "</tbody></table>\n";
}

// Returns early for a failed check, with only the failure message. A check with nothing to check
// ends after its notes and lists, with no counts and no fragment table.
void AddStructure(const StructureCheck& check, std::size_t index, const CheckLimits& limits,
                  std::string& page) {
    page += "<section class=\"structure\" id=\"" + Anchor(index) + "\">\n<h2>" +
            EscapeHtml(check.name) + "</h2>\n";
    if (!check.failure.empty()) {
        page +=
            "<p class=\"failure\">No result: " + EscapeHtml(check.failure) + "</p>\n</section>\n";
        return;
    }
    // What is missing comes first: flags alone would read as all there is.
    if (check.PartlyRead()) {
        page += "<p class=\"failure\">" + UnreadRowsText(check.table) +
                ": what is shown is not the whole result.</p>\n";
    }
    // With no fragments, a counts line full of zeros would look like a clean result, so a failure
    // line takes its place.
    if (check.NothingChecked()) {
        page += "<p class=\"failure\">" + EscapeHtml(Capitalised(kNothingChecked)) + ".</p>\n";
    } else {
        page += "<p class=\"counts\">" + CountsLine(check, limits) + "</p>\n";
    }
    for (const std::string& warning : check.warnings) {
        page += "<p class=\"note\">" + EscapeHtml(warning) + "</p>\n";
    }
    if (!check.unusual.empty()) {
        page += "<h3>Unusual (" + EscapeHtml(ZLimitText(limits)) + "), most unusual first</h3>\n";
        AddCards(check, check.unusual, "unusual", page);
    }
    if (!check.fewHits.empty()) {
        page += "<h3>With " + HitsLimitText(limits) + " (their z means little)</h3>\n";
        AddCards(check, check.fewHits, "few-hits", page);
    }
    if (!check.errors.empty()) {
        page += "<h3>Errors from the tool</h3>\n<ul class=\"errors\">";
        for (std::size_t place : check.errors) {
            const Fragment& f = check.table.fragments[place];
            std::string line = "line " + std::to_string(f.line) + ": ";
            if (!f.kind.empty()) line += f.kind + " " + check.AtomsOf(f) + ": ";
            page += "<li>" + EscapeHtml(line + f.error) + "</li>";
        }
        page += "</ul>\n";
    }
    if (!check.table.unreadable.empty()) {
        page += "<h3>Rows that could not be read</h3>\n<ul class=\"unreadable\">";
        for (const UnreadableRow& row : check.table.unreadable) {
            page += "<li>line " + std::to_string(row.line) + ": " + EscapeHtml(row.why) + "</li>";
        }
        page += "</ul>\n";
    }
    // Stops before "Nothing flagged." and the fragment table, which would claim a check that never
    // happened.
    if (check.NothingChecked()) {
        page += "</section>\n";
        return;
    }
    if (!check.Flagged()) page += "<p>Nothing flagged.</p>\n";
    AddAllFragments(check, index, limits, page);
    page += "</section>\n";
}

// Row i links to Anchor(i). HtmlReport calls AddStructure with the same indices, so each link
// reaches its section.
void AddOverview(const std::vector<StructureCheck>& checks, std::string& page) {
    page +=
        "<section id=\"overview\">\n<h2>Structures</h2>\n<table class=\"sortable "
        "overview\"><thead><tr><th>Structure</th><th class=\"n\">Fragments</th>"
        "<th class=\"n\">Unusual</th><th class=\"n\">Few hits</th><th class=\"n\">Errors</th>"
        "<th class=\"n\">Not read</th><th>Result</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const StructureCheck& check = checks[i];
        page += "<tr><td><a href=\"#" + Anchor(i) + "\">" + EscapeHtml(check.name) + "</a></td>";
        // A failed check leaves the five number cells blank rather than zero. The script's sort
        // keeps blank cells at the end in either direction, so these rows never sort as if their
        // counts were zero.
        if (!check.failure.empty()) {
            page +=
                "<td class=\"n\"></td><td class=\"n\"></td><td class=\"n\"></td>"
                "<td class=\"n\"></td><td class=\"n\"></td>" +
                Cell("none: " + check.failure, false) + "</tr>\n";
            continue;
        }
        page += Cell(std::to_string(check.table.FragmentRows()), true) +
                Cell(std::to_string(check.unusual.size()), true) +
                Cell(std::to_string(check.fewHits.size()), true) +
                Cell(std::to_string(check.errors.size()), true) +
                Cell(std::to_string(check.table.unreadable.size()), true) +
                Cell(ResultWord(check), false) + "</tr>\n";
    }
    page += "</tbody></table>\n</section>\n";
}

}  // namespace

// Works one byte at a time. Bytes of multi-byte UTF-8 characters never equal these five ASCII
// characters, so they pass through unchanged. An empty string gives an empty string.
std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string HtmlReport(const std::vector<StructureCheck>& checks, const CheckLimits& limits,
                       bool batch) {
    // With batch false and `checks` empty, the title has no name after "Geometry check of ".
    const std::string title =
        batch ? "Geometry check of " + std::to_string(checks.size()) + " structures"
              : "Geometry check of " + (checks.empty() ? std::string() : checks.front().name);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        EscapeHtml(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>" + EscapeHtml(title) +
            "</h1>\n<p class=\"lead\">Flagged: " + EscapeHtml(ZLimitText(limits)) + "; " +
            HitsLimitText(limits) +
            " shown apart. Histograms: the distribution among the hits, mean &plusmn; sd "
            "shaded, the structure's value as a red line. Made by quarnelle-submit " +
            QUARNELLE_VERSION_TEXT + ".</p>\n";
    // Only a batch gets the overview. A single job's page goes straight to its one structure.
    if (batch) AddOverview(checks, page);
    for (std::size_t i = 0; i < checks.size(); ++i) AddStructure(checks[i], i, limits, page);
    // The script comes after all the content because it queries the tables and selects as soon as
    // it runs, and only elements already parsed can be found.
    page += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace quarnelle::client
