// A file written under a name of its own, then put in the place of another
// in one step: the reader sees the old file or the new one, never a mix,
// and a replacement that fails leaves everything as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/unique_file.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Line ends of both kinds and a byte that text mode takes for the end of a file.
const std::string kNewBytes = "new\r\nline\n\x1a tail";
const std::string kOldBytes = "old\n";

enum class Target { kNothing, kOldFile, kFolder };

struct ReplaceCase {
    const char* name;
    bool sourceWritten;  // false: the source is gone before the move
    Target target;
    bool moved;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceFile : public ::testing::TestWithParam<ReplaceCase> {
  protected:
    ScratchFolder folder_{"replace"};
};

TEST_P(ReplaceFile, PutsTheNewFileInPlaceOrLeavesBothAsTheyWere) {
    const ReplaceCase& c = GetParam();
    const std::string target = folder_.File("result.txt");
    if (c.target == Target::kOldFile) WriteBytes(target, kOldBytes);
    if (c.target == Target::kFolder) {
        ASSERT_TRUE(platform::CreateFolders(target));
        WriteBytes(platform::JoinPath(target, "inside"), kOldBytes);
    }
    std::string source;
    platform::UniqueFile file(platform::CreateUniqueFile(target + ".part-", source));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(kNewBytes.data(), 1, kNewBytes.size(), file.get()), kNewBytes.size());
    ASSERT_TRUE(platform::CloseFile(file));
    if (!c.sourceWritten) {
        ASSERT_TRUE(platform::DeleteFileAt(source));
    }

    EXPECT_EQ(platform::MoveFileOver(source, target), c.moved);

    if (c.moved) {
        EXPECT_EQ(ReadBytes(target), kNewBytes);
        EXPECT_FALSE(platform::PathExists(source));
        return;
    }
    if (c.sourceWritten) {
        EXPECT_EQ(ReadBytes(source), kNewBytes);
    }
    switch (c.target) {
        case Target::kNothing:
            EXPECT_FALSE(platform::PathExists(target));
            break;
        case Target::kOldFile:
            EXPECT_EQ(ReadBytes(target), kOldBytes);
            break;
        case Target::kFolder:
            EXPECT_EQ(ReadBytes(platform::JoinPath(target, "inside")), kOldBytes);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFile,
    ::testing::Values(ReplaceCase{"OverAnOldFile", true, Target::kOldFile, true},
                      ReplaceCase{"WhereThereIsNone", true, Target::kNothing, true},
                      ReplaceCase{"SourceGone", false, Target::kOldFile, false},
                      ReplaceCase{"FolderInTheWay", true, Target::kFolder, false}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

TEST(CreateUniqueFile, EveryCallGetsANewNameAndNothingWhereNoFolderIs) {
    ScratchFolder folder("unique");
    const std::string prefix = folder.File("result.txt.part-");
    std::string first;
    std::string second;
    platform::UniqueFile a(platform::CreateUniqueFile(prefix, first));
    platform::UniqueFile b(platform::CreateUniqueFile(prefix, second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
        EXPECT_TRUE(platform::PathExists(path)) << path;
    }

    std::string untouched = "as before";
    platform::UniqueFile none(
        platform::CreateUniqueFile(folder.File("no such folder/result.txt.part-"), untouched));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(untouched, "as before");
}

}  // namespace
}  // namespace quarnelle
