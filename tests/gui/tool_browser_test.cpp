/*
 * Checks ToolBrowserInitialFolder for four cases. An empty stored path gives a fixed default under
 * Program Files, and a full path gives the folder that holds the tool. A file at a drive root
 * gives the bare "D:" with no trailing backslash, and a bare file name gives an empty folder.
 */
#include "dialogs/tool_browser.h"

#include <gtest/gtest.h>

namespace quarnelle {
namespace {

TEST(ToolBrowserTest, StartsInTheStoredToolsFolderOrTheVendorsDefault) {
    const struct {
        const char* toolPath;
        const char* folder;
    } cases[] = {
        {"", "C:\\Program Files\\CCDC"},
        {"C:\\Program Files\\CCDC\\Mogul 2024\\bin\\mogul.exe",
         "C:\\Program Files\\CCDC\\Mogul 2024\\bin"},
        {"D:\\mogul.exe", "D:"},
        {"mogul.exe", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolBrowserInitialFolder(c.toolPath), c.folder) << c.toolPath;
}

}  // namespace
}  // namespace quarnelle
