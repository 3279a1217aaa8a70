// The work folder on a machine that other accounts share: whatever another
// user plants in it or in its place is never written or read through, one
// client's files are closed to everybody else, and a write that fails never
// passes for a job that ran.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/private_folder.h"
#include "protocol/frame.h"
#include "server/session_log.h"
#include "tests/support/server_fixture.h"

namespace quarnelle {
namespace {

using testing::Execute;
using testing::ExecutionSeen;
using testing::ListFolder;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TestClient;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

constexpr const char* kPrecious = "another user's file\n";

std::string PermissionBits(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A server whose work folder lies in a folder of the test's own, beside a
// file that stands for everything outside the work folder.
class WorkFolderTest : public testing::UnguardedServerTest {
  public:
    std::string WorkFolder() const { return base_.File("VELDAN_MOGUL_TEMP"); }
    std::string WorkFile(const std::string& name) const {
        return platform::JoinPath(WorkFolder(), name);
    }
    std::string Outside() const { return base_.File("outside.txt"); }

  protected:
    WorkFolderTest() {
        WriteBytes(Outside(), kPrecious);
        auto lock = param_.LockFields();
        workFolder_ = WorkFolder();
    }

    // Runs one job; the stand-in records what it was given in `record_`.
    ExecutionSeen RunJob(const std::string& fault, const Lines& cif = {"data_x\n"}) {
        TestClient client(port_);
        EXPECT_TRUE(client.SendInstructions(
            {"STANDIN FAULT " + fault + "\n", "STANDIN RECORD " + record_.path() + "\n"}));
        EXPECT_TRUE(client.SendCif(cif));
        return Execute(client);
    }

    ScratchFolder base_{"shared temp"};
    ScratchFolder record_{"record"};
};

TEST_F(WorkFolderTest, FolderAndFilesAreClosedToOthersAndNotPassedToTheTool) {
    ::umask(022);  // the usual one, which left everything readable by all
    ExecutionSeen seen = RunJob("lines 2");
    ASSERT_EQ(seen.reply, kReplySuccess);
    EXPECT_EQ(ReadBytes(record_.File("access.txt")),
              "folder 0700\nmogul.ins 0600\nmogul.cif 0600\n");
    EXPECT_EQ(PermissionBits(WorkFile(CMogul::kLogFileName)), "0600");
    // The session log is open while the tool runs; the tool must not get it.
    EXPECT_EQ(ReadBytes(record_.File("inherited.txt")).find(WorkFolder()), std::string::npos)
        << ReadBytes(record_.File("inherited.txt"));
}

// Under a umask that leaves new folders open to all, a missing parent would
// let another user swap the work folder itself; under one that takes the
// owner's own rights away, the folders made could not be used.
TEST_F(WorkFolderTest, MissingParentsAreMadePrivateWhateverTheUmask) {
    const struct {
        mode_t mask;
        const char* name;
    } cases[] = {{0, "0000"}, {0277, "0277"}};
    for (const auto& c : cases) {
        const std::string mask = std::string("umask ") + c.name;
        const std::string made = base_.File("made under " + mask);
        const mode_t usual = ::umask(c.mask);
        platform::PrivateFolder folder;
        std::string problem;
        const bool opened = folder.Open(made + "/here/VELDAN_MOGUL_TEMP", &problem);
        const bool writable = opened && folder.CreateForWriting("mogul.ins") != nullptr;
        ::umask(usual);
        ASSERT_TRUE(opened) << mask << ": " << problem;
        EXPECT_TRUE(writable) << mask;
        EXPECT_EQ(PermissionBits(made), "0700") << mask;
        EXPECT_EQ(PermissionBits(made + "/here"), "0700") << mask;
        EXPECT_EQ(PermissionBits(made + "/here/VELDAN_MOGUL_TEMP"), "0700") << mask;
    }
}

// What another local user may have left in the work folder's place or in it.
struct HazardCase {
    const char* name;
    std::function<void(const WorkFolderTest&)> plant;
    const char* fault;  // what the stand-in does
    const char* reply;  // the first reply to "MOGUL_EXECUTE"
    SessionOutcome outcome;
    bool needsRoot = false;
};

void PrintTo(const HazardCase& c, std::ostream* out) { *out << c.name; }

class PlantedHazard : public WorkFolderTest, public ::testing::WithParamInterface<HazardCase> {};

void PrivateFolderWithLink(const WorkFolderTest& test, const std::string& name,
                           const std::string& target) {
    ASSERT_EQ(::mkdir(test.WorkFolder().c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), platform::JoinPath(test.WorkFolder(), name).c_str()), 0);
}

HazardCase LinkNamed(const char* caseName, const char* fileName, const char* fault,
                     const char* reply, SessionOutcome outcome) {
    return {caseName,
            [fileName](const WorkFolderTest& test) {
                PrivateFolderWithLink(test, fileName, test.Outside());
            },
            fault, reply, outcome};
}

HazardCase Refused(const char* caseName, std::function<void(const WorkFolderTest&)> plant,
                   bool needsRoot = false) {
    return {caseName,
            std::move(plant),
            "lines 2",
            kReplyLaunchFailed,
            SessionOutcome::kWorkFolderUnusable,
            needsRoot};
}

TEST_P(PlantedHazard, IsRefusedOrCleanedUpAndNothingOutsideIsTouched) {
    const HazardCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ASSERT_NO_FATAL_FAILURE(c.plant(*this));
    const Lines plantedFolder = ListFolder(WorkFolder());
    const std::string plantedBits = PermissionBits(WorkFolder());

    ExecutionSeen seen = RunJob(c.fault);

    EXPECT_EQ(seen.reply, c.reply);
    EXPECT_EQ(seen.Joined().find(kPrecious), std::string::npos) << "read through a link";
    ASSERT_TRUE(testing::Eventually([this] { return recorder_.Outcomes().size() == 1; }));
    EXPECT_EQ(recorder_.Outcomes()[0], c.outcome);
    EXPECT_EQ(ReadBytes(Outside()), kPrecious) << "written through a link";
    if (c.outcome == SessionOutcome::kWorkFolderUnusable) {
        // Refused as it stands: nothing written into it, nothing run.
        EXPECT_EQ(ListFolder(WorkFolder()), plantedFolder);
        EXPECT_EQ(PermissionBits(WorkFolder()), plantedBits);
        EXPECT_EQ(ListFolder(record_.path()), Lines{});
    } else {
        // Cleaned up: the log is a file of the server's own, nothing else is left.
        EXPECT_EQ(ListFolder(WorkFolder()), Lines{CMogul::kLogFileName});
        EXPECT_FALSE(IsSymbolicLink(WorkFile(CMogul::kLogFileName)));
        EXPECT_EQ(PermissionBits(WorkFile(CMogul::kLogFileName)), "0600");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedHazard,
    ::testing::Values(HazardCase{"Missing", [](const WorkFolderTest&) {}, "lines 2", kReplySuccess,
                                 SessionOutcome::kJobDone},
                      LinkNamed("LinkAsLog", CMogul::kLogFileName, "lines 2", kReplySuccess,
                                SessionOutcome::kJobDone),
                      LinkNamed("LinkAsInstructions", CMogul::kInsFileName, "lines 2",
                                kReplySuccess, SessionOutcome::kJobDone),
                      LinkNamed("LinkAsMolecule", CMogul::kCifFileName, "lines 2", kReplySuccess,
                                SessionOutcome::kJobDone),
                      // A tool that writes nothing must not make the planted link its result.
                      LinkNamed("LinkAsResult", CMogul::kResultFileName, "no-output",
                                kReplyOutputFailed, SessionOutcome::kNoOutput),
                      Refused("FolderIsALink",
                              [](const WorkFolderTest& test) {
                                  const std::string elsewhere = test.WorkFolder() + " elsewhere";
                                  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
                                  ASSERT_EQ(::symlink(elsewhere.c_str(), test.WorkFolder().c_str()),
                                            0);
                              }),
                      Refused("FolderOpenToOthers",
                              [](const WorkFolderTest& test) {
                                  ASSERT_EQ(::mkdir(test.WorkFolder().c_str(), 0700), 0);
                                  ASSERT_EQ(::chmod(test.WorkFolder().c_str(), 0755), 0);
                              }),
                      Refused("FolderOpenToGroup",
                              [](const WorkFolderTest& test) {
                                  ASSERT_EQ(::mkdir(test.WorkFolder().c_str(), 0700), 0);
                                  ASSERT_EQ(::chmod(test.WorkFolder().c_str(), 0730), 0);
                              }),
                      Refused(
                          "FolderOfAnotherUser",
                          [](const WorkFolderTest& test) {
                              ASSERT_EQ(::mkdir(test.WorkFolder().c_str(), 0700), 0);
                              ASSERT_EQ(::chown(test.WorkFolder().c_str(), 65534, 65534), 0);
                          },
                          true),
                      Refused("PlainFileInItsPlace",
                              [](const WorkFolderTest& test) {
                                  WriteBytes(test.WorkFolder(), kPrecious);
                              })),
    [](const ::testing::TestParamInfo<HazardCase>& info) { return std::string(info.param.name); });

// Writes fail as on a full disk: past a file size limit, every write of this
// process fails, as one to a full file system does.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end of the process
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

struct FullDiskCase {
    const char* name;
    std::size_t instructionLines;
    std::size_t cifLines;
    const char* notWritten;  // the file the session line names
    // Room for all of the molecule file but its last byte, which reaches
    // the disk only with the final flush: every write before it succeeds.
    // Otherwise 16 KiB, which a write of the larger file crosses.
    bool lastByteOnly = false;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public WorkFolderTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, RunsNothingAndSaysSo) {
    const FullDiskCase& c = GetParam();
    const std::string row(70, 'x');
    Lines instructions = {"STANDIN RECORD " + record_.path() + "\n"};
    instructions.insert(instructions.end(), c.instructionLines, "NOTE " + row + "\n");
    Lines cif = {"data_full\n"};
    cif.insert(cif.end(), c.cifLines, "C1 C 0.1 0.2 " + row + "\n");

    const std::size_t cifBytes = testing::JoinedLines(cif).size();
    // Not a whole number of buffers, so that the last bytes wait in the buffer.
    if (c.lastByteOnly) {
        ASSERT_NE(cifBytes % 4096, 0u);
    }

    ExecutionSeen seen;
    {
        FileSizeLimit limit(c.lastByteOnly ? cifBytes - 1 : 16 * 1024);
        TestClient client(port_);
        ASSERT_TRUE(client.SendInstructions(instructions));
        ASSERT_TRUE(client.SendCif(cif));
        seen = Execute(client);
    }
    EXPECT_EQ(seen.reply, kReplyLaunchFailed);
    EXPECT_TRUE(seen.closed);
    ASSERT_TRUE(testing::Eventually([this] { return recorder_.Outcomes().size() == 1; }));
    // Named for what it is, with the system's reason (a file size limit
    // gives EFBIG as a full disk gives ENOSPC), not as a job with nothing in it.
    EXPECT_EQ(recorder_.Outcomes()[0], SessionOutcome::kJobNotWritten);
    EXPECT_EQ(recorder_.Details()[0], std::string(c.notWritten) + " could not be written whole (" +
                                          std::strerror(EFBIG) + "): nothing run");
    EXPECT_EQ(ListFolder(record_.path()), Lines{}) << "the tool ran";
    EXPECT_EQ(ListFolder(WorkFolder()), Lines{CMogul::kLogFileName});

    // Room again: the next job goes through.
    EXPECT_EQ(RunJob("lines 2").reply, kReplySuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(FullDiskCase{"InstructionFile", 400, 1, CMogul::kInsFileName},
                      FullDiskCase{"MoleculeFile", 1, 400, CMogul::kCifFileName},
                      FullDiskCase{"MoleculeFileAtItsFinalFlush", 1, 400, CMogul::kCifFileName,
                                   true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) {
        return std::string(info.param.name);
    });

// The folder's own operations, for what a session cannot easily plant: a
// link or a pipe appearing under a name after the folder was cleared.
class PrivateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteBytes(outside_, kPrecious);
        ASSERT_TRUE(folder_.Open(base_.File("work")));
    }

    std::string Inside(const char* name) const { return base_.File(std::string("work/") + name); }

    ScratchFolder base_{"private folder"};
    std::string outside_ = base_.File("outside.txt");
    platform::PrivateFolder folder_;
};

TEST_F(PrivateFolderTest, ReadsOnlyRegularFiles) {
    ASSERT_EQ(::symlink(outside_.c_str(), Inside("linked").c_str()), 0);
    ASSERT_EQ(::mkfifo(Inside("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(Inside("folder").c_str(), 0700), 0);
    WriteBytes(Inside("plain"), "result\n");

    for (const char* name : {"linked", "pipe", "folder", "absent"}) {
        EXPECT_EQ(folder_.OpenForReading(name), nullptr) << name;
    }
    platform::UniqueFile plain = folder_.OpenForReading("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(::fcntl(::fileno(plain.get()), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(PrivateFolderTest, CreatesAFileOfItsOwnInPlaceOfALink) {
    ASSERT_EQ(::symlink(outside_.c_str(), Inside("planted").c_str()), 0);
    platform::UniqueFile file = folder_.CreateForWriting("planted");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(::fcntl(::fileno(file.get()), F_GETFD) & FD_CLOEXEC, 0);
    std::fputs("the server's own\n", file.get());
    file.reset();

    EXPECT_EQ(ReadBytes(outside_), kPrecious);
    EXPECT_FALSE(IsSymbolicLink(Inside("planted")));
    EXPECT_EQ(ReadBytes(Inside("planted")), "the server's own\n");
    EXPECT_EQ(PermissionBits(Inside("planted")), "0600");
}

struct FolderProblemCase {
    const char* name;
    std::function<void(const std::string& path)> plant;
    const char* says;  // part of the explanation
};

void PrintTo(const FolderProblemCase& c, std::ostream* out) { *out << c.name; }

class FolderProblem : public ::testing::TestWithParam<FolderProblemCase> {};

TEST_P(FolderProblem, IsExplainedWithItsRemedy) {
    ScratchFolder base("folder problem");
    const std::string path = base.File("work");
    GetParam().plant(path);
    platform::PrivateFolder folder;
    std::string problem;
    EXPECT_FALSE(folder.Open(path, &problem));
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    EXPECT_NE(problem.find(GetParam().says), std::string::npos) << problem;
    EXPECT_EQ(folder.CreateForWriting(CMogul::kLogFileName), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderProblem,
    ::testing::Values(FolderProblemCase{"Link",
                                        [](const std::string& path) {
                                            ::mkdir((path + " real").c_str(), 0700);
                                            ::symlink((path + " real").c_str(), path.c_str());
                                        },
                                        "is a symbolic link: remove it"},
                      FolderProblemCase{"PlainFile",
                                        [](const std::string& path) { WriteBytes(path, "x"); },
                                        "is not a folder: remove it"},
                      FolderProblemCase{"OpenToOthers",
                                        [](const std::string& path) {
                                            ::mkdir(path.c_str(), 0700);
                                            ::chmod(path.c_str(), 0705);
                                        },
                                        "(mode 0705): make it private with chmod 700"}),
    [](const ::testing::TestParamInfo<FolderProblemCase>& info) {
        return std::string(info.param.name);
    });

// A folder above the work folder that another account may change lets that
// account move the work folder aside and put its own in its place, which the
// tool reaches by its path.
struct ParentCase {
    const char* name;
    // Makes the folders above the work folder below `base`; returns the work folder.
    std::function<std::string(const std::string& base)> plant;
    const char* culprit;  // the folder named, below `base`; empty when accepted
    const char* says;
    bool needsRoot = false;
};

void PrintTo(const ParentCase& c, std::ostream* out) { *out << c.name; }

class ParentFolder : public ::testing::TestWithParam<ParentCase> {};

// mkdir, then chmod: the umask would take bits away.
void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST_P(ParentFolder, OpenToAnotherAccountIsRefusedAndNamed) {
    const ParentCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ScratchFolder base("parent folder");
    std::string path;
    ASSERT_NO_FATAL_FAILURE(path = c.plant(base.path()));
    platform::PrivateFolder folder;
    std::string problem;
    const bool opened = folder.Open(path, &problem);
    if (std::string(c.culprit).empty()) {
        EXPECT_TRUE(opened) << problem;
        return;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(problem.rfind(
                  "work folder " + path + " lies below " + base.File(c.culprit) + ", " + c.says, 0),
              0u)
        << problem;
    EXPECT_EQ(folder.CreateForWriting(CMogul::kLogFileName), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentFolder,
    ::testing::Values(ParentCase{"WritableByEveryone",
                                 [](const std::string& base) {
                                     MakeFolder(base + "/shared", 0777);
                                     return base + "/shared/work";
                                 },
                                 "shared", "which other users may write to (mode 0777)"},
                      ParentCase{"WritableByItsGroup",
                                 [](const std::string& base) {
                                     MakeFolder(base + "/shared", 0770);
                                     return base + "/shared/work";
                                 },
                                 "shared", "which other users may write to (mode 0770)"},
                      ParentCase{"TwoLevelsUp",
                                 [](const std::string& base) {
                                     MakeFolder(base + "/shared", 0777);
                                     MakeFolder(base + "/shared/mine", 0700);
                                     return base + "/shared/mine/work";
                                 },
                                 "shared", "which other users may write to (mode 0777)"},
                      ParentCase{"ReachedThroughALink",
                                 [](const std::string& base) {
                                     MakeFolder(base + "/shared", 0777);
                                     ::symlink((base + "/shared").c_str(),
                                               (base + "/link").c_str());
                                     return base + "/link/work";
                                 },
                                 "shared", "which other users may write to (mode 0777)"},
                      ParentCase{"OfAnotherAccount",
                                 [](const std::string& base) {
                                     MakeFolder(base + "/theirs", 0755);
                                     EXPECT_EQ(::chown((base + "/theirs").c_str(), 65534, 65534),
                                               0);
                                     return base + "/theirs/work";
                                 },
                                 "theirs", "which belongs to another user (uid 65534)", true},
                      // As /tmp: nobody may rename what another account owns there.
                      ParentCase{"StickyAndWritableByEveryone",
                                 [](const std::string& base) {
                                     MakeFolder(base + "/sticky", 01777);
                                     return base + "/sticky/work";
                                 },
                                 "", ""}),
    [](const ::testing::TestParamInfo<ParentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnelle
