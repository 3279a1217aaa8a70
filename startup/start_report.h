#pragma once

namespace quarnelle {

// Tells the user why StartServer failed, in the language of
// `languageOffset`: text 2008, 2009 or 2005 for the codes that have one;
// success and the other codes show nothing. Returns `startResult`.
int ReportStartResult(int startResult, int languageOffset);

}  // namespace quarnelle
