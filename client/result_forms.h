#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/result_reader.h"

// The two forms of the tool's result, behind ResultReader.
namespace quarnelle::client {

// Reads the lines of one form, one at a time, into the table. A line it
// cannot read goes to the table's unreadable rows.
class ResultForm {
  public:
    virtual ~ResultForm() = default;
    // `line` has no line end; `number` counts from 1.
    virtual void Read(std::string_view line, std::size_t number, ResultTable& table) = 0;
    // After the last line.
    virtual void Finish(ResultTable& table) { (void)table; }
};

// The CSV form; `header` is its first line. A first line that is already a
// row (no header) is read as one, with the columns in the tool's usual order.
std::unique_ptr<ResultForm> StartCsvForm(std::string_view header, std::size_t number,
                                         ResultTable& table);

// The plain records.
std::unique_ptr<ResultForm> StartPlainForm();

// Shared by both forms.

// BOND, ANGLE, TORSION or RING in upper case, or empty when `word` names
// none of them, in any case.
std::string FragmentKind(std::string_view word);

// How many atoms a fragment of `kind` names: exactly that many, or (for a
// ring) at least that many.
std::size_t AtomsOfKind(const std::string& kind, bool& exact);

// A finite number filling the whole of `text` (blanks around it allowed);
// false when it is anything else. Blank text gives true and no value.
bool ReadNumber(std::string_view text, std::optional<double>& value);

// Positive integers separated by blanks.
bool ReadAtoms(std::string_view text, std::vector<int>& atoms);

// The words of `line`, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line);

// |value - mean| / sd from the figures as the tool printed them, worked out
// in their decimal digits, so that 1.374, 1.326 and 0.024 give exactly 2 and
// a fragment sitting on a limit is not flagged by binary rounding. No z when
// a figure is missing or the sd is not above zero.
std::optional<double> ZFromPrinted(std::string_view value, std::string_view mean,
                                   std::string_view sd);

// Why the atoms cannot belong to a fragment of `kind`, or empty.
std::string WhyAtomsDoNotFit(const std::string& kind, const std::vector<int>& atoms);

}  // namespace quarnelle::client
