/*
 * Shows a message for three StartServer failure codes in the given language; any other code shows
 * nothing, and the code is returned unchanged.
 */
#include "startup/start_report.h"

#include "config/message_display.h"
#include "resources/resource.h"
#include "server/listener.h"

namespace quarnelle {

int ReportStartResult(int startResult, int languageOffset) {
    switch (startResult) {
        case kServerNoNetwork:
            ShowText(IDS_SERVER_NOT_INITIALISED, languageOffset);
            break;
        case kServerNoSocket:
            ShowText(IDS_SERVER_NOT_LISTENING, languageOffset);
            break;
        case kServerNoToolPath:
            ShowText(IDS_NO_TOOL, languageOffset);
            break;
        // Success and any other code fall here and show nothing.
        default:
            break;
    }
    return startResult;
}

}  // namespace quarnelle
