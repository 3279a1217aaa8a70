// The HTML report opened in a real browser: headless Chromium loads a batch's
// page, and a check added to a copy of it reports what the page did: errors,
// resources fetched, histograms, sorting and the kind filter. POSIX only: the
// browser is Debian's chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/exit_status.h"
#include "client/job_client.h"
#include "platform/files.h"
#include "tests/client/program_run.h"
#include "tests/client/submit_run.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::CommandRun;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::Submit;
using testing::WriteBytes;

// Catches what the page's own script throws or logs as an error; goes first
// in <head>, before anything of the page runs.
const char kCatcher[] = R"(<script>
window.problems = [];
window.addEventListener('error', function (e) { problems.push('error: ' + e.message); }, true);
var originalError = console.error;
console.error = function () { problems.push('console: ' + [].join.call(arguments, ' ')); };
</script>)";

// Runs after the page's script, at the end of <body>, and writes its
// findings into the page, one "name=value" a line, for --dump-dom to show.
const char kCheck[] = R"(<script>
(function () {
  var found = {};
  found.problems = problems.length ? problems.join(' | ') : 'none';
  found.resources = performance.getEntriesByType('resource').length;
  var outside = 0;
  document.querySelectorAll('[src], link[href], a[href]').forEach(function (e) {
    var target = e.getAttribute('src') || e.getAttribute('href');
    if (target.charAt(0) !== '#') outside++;
  });
  found.outside = outside;
  var cards = document.querySelectorAll('figure.card');
  found.cards = cards.length;
  var one = 0;
  cards.forEach(function (card) { if (card.querySelectorAll('svg.histogram').length === 1) one++; });
  found.cardsWithOneHistogram = one;
  found.histograms = document.querySelectorAll('svg.histogram').length;
  found.valueMarks = document.querySelectorAll('svg.histogram line.value').length;
  found.bands = document.querySelectorAll('svg.histogram rect.band').length;

  var table = document.querySelector('table.fragments');
  var heads = table.tHead.rows[0].cells, zColumn = -1;
  for (var i = 0; i < heads.length; i++) if (heads[i].textContent === '|z|') zColumn = i;
  function zs() {
    return Array.prototype.map.call(table.tBodies[0].rows, function (row) {
      var text = row.cells[zColumn].textContent;
      return text === '' ? null : parseFloat(text);
    });
  }
  function ordered(values, up) {
    var numbers = values.filter(function (v) { return v !== null; });
    var blanksLast = values.slice(numbers.length).every(function (v) { return v === null; });
    for (var k = 1; k < numbers.length; k++) {
      if (up ? numbers[k] < numbers[k - 1] : numbers[k] > numbers[k - 1]) return false;
    }
    return blanksLast && numbers.length > 1;
  }
  var before = zs();
  found.unsortedAtFirst = !ordered(before, true) && !ordered(before, false);
  heads[zColumn].click();
  found.ascending = ordered(zs(), true) && heads[zColumn].getAttribute('aria-sort') === 'ascending';
  heads[zColumn].click();
  found.descending = ordered(zs(), false);
  found.rowsKept = zs().length === before.length;

  var select = document.querySelector('select.kind-filter');
  select.value = 'ANGLE';
  select.dispatchEvent(new Event('change'));
  var shown = Array.prototype.filter.call(table.tBodies[0].rows, function (row) { return !row.hidden; });
  found.filtered = shown.length > 0 && shown.length < before.length && shown.every(function (row) {
    return row.cells[2].textContent === 'ANGLE';
  });

  var lines = [];
  for (var name in found) lines.push(name + '=' + found[name]);
  var out = document.createElement('pre');
  out.id = 'self-check';
  out.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(out);
})();
</script>)";

// Debian's chromium, or the one QUARNELLE_CHROMIUM names; empty when there is none.
std::string Chromium() {
    // QUARNELLE_CHROMIUM takes the place of the usual path; a path that cannot be run gives an
    // empty string, so the test is skipped.
    const char* named = std::getenv("QUARNELLE_CHROMIUM");
    std::string path = named != nullptr ? named : "/usr/bin/chromium";
    return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// What the check wrote, by name.
std::map<std::string, std::string> Findings(const std::string& dom) {
    std::map<std::string, std::string> found;
    // The check's text starts with a newline, so each finding begins a line of its own after the
    // opening tag.
    const std::size_t start = dom.find("<pre id=\"self-check\">");
    if (start == std::string::npos) return found;
    // If there is no closing tag, the length comes out huge and substr simply takes the rest of
    // the text.
    std::istringstream in(dom.substr(start, dom.find("</pre>", start) - start));
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        // Lines without '=' are skipped; a name found twice keeps its last value.
        if (equals != std::string::npos) found[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
}

// browser_ holds the page with the checks added and the browser's profile, apart from the inputs
// in files_.
class ReportBrowserTest : public testing::ServerTest {
  protected:
    ScratchFolder files_{"report files"};
    ScratchFolder browser_{"report browser"};
};

TEST_F(ReportBrowserTest, ABatchReportLoadsCleanlyShowsItsHistogramsAndSorts) {
    const std::string chromium = Chromium();
    if (chromium.empty()) GTEST_SKIP() << "no /usr/bin/chromium: install Debian's chromium";

    const std::string ins = files_.File("job.ins");
    // Distribution output is turned on, so that flagged fragments have histograms to draw, and
    // every kind of fragment is asked for.
    WriteBytes(ins,
               "MOGUL OUTPUT DISTRIBUTION ALL ON\nBOND ALL\nANGLE ALL\nTORSION ALL\nRING ALL\n"
               "CONFIG OUTPUT FORMAT CSV\n");
    const std::string failing = files_.File("failing.cif");
    // A CIF that leaves no result makes the batch end with kExitOutputFailed and gives the report
    // its "No result: " section.
    WriteBytes(failing, "data_f\n# STANDIN FAULT no-output\n");
    const std::string out = files_.File("results");
    const std::string report = files_.File("report.html");
    // Two fixture CIFs are checked and one fails; --summary writes the summary.csv that the cards
    // are counted against.
    CommandRun run = Submit({"--host", "127.0.0.1", "--port", std::to_string(port_), ins,
                             FixturePath("caffeine_cod2100202.cif"), failing,
                             FixturePath("lidocaine_menthol_cod1502677.cif"), "--out-dir", out,
                             "--summary", "--report", report});
    ASSERT_EQ(run.status, client::kExitOutputFailed) << run.err;

    // Every unusual fragment and every one with few hits has its card.
    std::size_t flagged = 0;
    // The commas around the flag match it as a whole cell, so the count is of rows flagged unusual
    // or few hits.
    for (const std::string& row :
         client::SplitLines(ReadBytes(platform::JoinPath(out, "summary.csv")))) {
        if (row.find(",unusual,") != std::string::npos ||
            row.find(",few hits,") != std::string::npos) {
            ++flagged;
        }
    }
    ASSERT_GT(flagged, 0u);

    std::string page = ReadBytes(report);
    // Both markers must be there before the page is changed, or the insertions below would land in
    // a page that is not a report.
    ASSERT_NE(page.find("id=\"overview\""), std::string::npos);
    ASSERT_NE(page.find("No result: "), std::string::npos);
    const std::string checked = browser_.File("checked.html");
    // 6 is the length of "<head>", so the catcher goes in right after the tag, ahead of every
    // script of the page. The check goes before the last </body>, after them all.
    page.insert(page.find("<head>") + 6, kCatcher);
    page.insert(page.rfind("</body>"), kCheck);
    WriteBytes(checked, page);

    // A throwaway profile in the scratch folder and no background fetches keep the browser from
    // touching anything outside the test. --dump-dom prints the page as it stands after loading.
    std::vector<std::string> arguments = {"--headless",
                                          "--disable-gpu",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--no-first-run",
                                          "--disable-sync",
                                          "--user-data-dir=" + browser_.File("profile"),
                                          "--dump-dom",
                                          "file://" + checked};
    // Chromium refuses to run as root with its sandbox.
    if (::geteuid() == 0) arguments.insert(arguments.begin(), "--no-sandbox");
    // The dumped page arrives on standard output, which RunProgram collects from the pipe.
    testing::ProgramRun browser = testing::RunProgram(chromium, arguments, false);
    ASSERT_EQ(browser.status, 0) << browser.output;
    std::map<std::string, std::string> found = Findings(browser.output);
    // No findings means the check never wrote its block, for instance because it stopped on an
    // error.
    ASSERT_FALSE(found.empty()) << browser.output;
    EXPECT_EQ(found["problems"], "none");
    // No resources fetched and no links outside the page: the report has to be self-contained.
    EXPECT_EQ(found["resources"], "0");
    EXPECT_EQ(found["outside"], "0");
    // There is one card for each flagged row of summary.csv, each card has exactly one histogram,
    // and there are no others.
    EXPECT_EQ(found["cards"], std::to_string(flagged));
    EXPECT_EQ(found["cardsWithOneHistogram"], std::to_string(flagged));
    EXPECT_EQ(found["histograms"], std::to_string(flagged));
    EXPECT_NE(found["valueMarks"], "0");
    EXPECT_NE(found["bands"], "0");
    // The first order must be neither ascending nor descending, so that the clicks are seen to
    // change it. Blank cells must sort last, and more than one number must be present.
    EXPECT_EQ(found["unsortedAtFirst"], "true");
    EXPECT_EQ(found["ascending"], "true");
    EXPECT_EQ(found["descending"], "true");
    EXPECT_EQ(found["rowsKept"], "true");
    // The filter must hide some rows but not all, and leave only ANGLE in the kind column.
    EXPECT_EQ(found["filtered"], "true");
}

}  // namespace
}  // namespace quarnelle
