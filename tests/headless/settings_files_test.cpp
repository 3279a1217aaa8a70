// Where quarnelle-server keeps its settings, how config writes them, what
// config --show says about them, and the one check of a tool path that
// config and the server share.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/headless/headless_fixture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

class SettingsFilesTest : public HeadlessTest {
  public:
    // Reads the mode with lstat, so a symbolic link reports its own mode and not its target's;
    // masking with 07777 keeps only the permission and special bits. A path that cannot be
    // examined gives 0, which matches none of the modes the tests expect.
    static unsigned Mode(const std::string& path) {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    static void MakeProgram(const std::string& path, fs::perms perms) {
        WriteBytes(path, "#!/bin/sh\nexec \"" + StandInToolPath() + "\" \"$@\"\n");
        fs::permissions(path, perms);
    }
};

// ---------------------------------------------------------------------------
// The settings folder: --settings, then ALLUSERSPROFILE when it exists, then
// (in a build that names one) the built-in folder, then beside the program.

struct FolderCase {
    // Test name, printed by PrintTo and used as the instance's suffix.
    const char* name;
    bool giveSettings;     // --settings <root>/chosen
    bool allUsersExists;   // whether the folder ALLUSERSPROFILE names exists
    const char* expected;  // "chosen", "all users" or "program"
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class SettingsFolderOrderTest : public SettingsFilesTest,
                                public ::testing::WithParamInterface<FolderCase> {};

// Covers all four combinations of the two flags; --settings wins whether or not the all-users
// folder exists.
const FolderCase kFolderCases[] = {
    {"SettingsOptionComesFirst", true, true, "chosen"},
    {"SettingsOptionWithoutAllUsers", true, false, "chosen"},
    {"AllUsersWhenItExists", false, true, "all users"},
    {"BesideTheProgramOtherwise", false, false, "program"},
};

TEST_P(SettingsFolderOrderTest, ConfigShowNamesTheFolderInUse) {
    const FolderCase& c = GetParam();
    // Removes the all-users folder the fixture prepared, so that step of the order has nothing to
    // offer.
    if (!c.allUsersExists) fs::remove_all(allUsers_);
    std::vector<std::string> arguments{"config", "--show"};
    const std::string chosen = root_.File("chosen");
    // --settings goes before --show here, so the chosen folder is what --show reports.
    if (c.giveSettings) arguments = {"config", "--settings", chosen, "--show"};
    Finished run = Run(arguments);
    // SettingsFolder() is the all-users answer; the other two outcomes overwrite it below.
    std::string expected = SettingsFolder();
    if (std::string(c.expected) == "chosen") expected = chosen;
    // The program's own fallback: a Veldan/Quarnelle folder next to the server binary under test.
    if (std::string(c.expected) == "program") {
        expected =
            (fs::path(QUARNELLE_SERVER_PATH).parent_path() / "Veldan" / "Quarnelle").string();
    }
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix. "(missing" follows
    // because no case creates the folder it names.
    EXPECT_EQ(run.standardOutput.rfind("settings folder: " + expected + " (missing", 0), 0u)
        << run.standardOutput;
    EXPECT_FALSE(platform::PathExists(expected)) << "--show creates nothing";
}

// The third argument names each instance after its case, e.g.
// Headless/SettingsFolderOrderTest.AllUsersWhenItExists/... ends in BesideTheProgramOtherwise.
INSTANTIATE_TEST_SUITE_P(Headless, SettingsFolderOrderTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return std::string(info.param.name);
                         });

// The server reads the folder --settings names, and config writes there.
TEST_F(SettingsFilesTest, ServerAndConfigShareTheFolderSettingsNames) {
    const std::string chosen = root_.File("chosen");
    // One config call stores the tool, the listen address and the port in the chosen folder.
    Finished config = Run({"config", "--settings", chosen, "--tool", StandInToolPath(), "--listen",
                           "192.0.2.1", "--port", "6009"});
    ASSERT_EQ(config.status, 0) << config.standardError;
    // The tool path is stored in Mogul.txt exactly as given, with no trailing newline.
    EXPECT_EQ(ReadBytes(platform::JoinPath(chosen, "Mogul.txt")), StandInToolPath());
    // The default folder stays absent, so the files can only have gone to the chosen one.
    EXPECT_FALSE(platform::PathExists(SettingsFolder()));

    // The server gets the same --settings. The listen failure that follows names exactly the
    // address and port config stored, which shows it read them from the chosen folder.
    Finished served = Run({"--settings", chosen});
    EXPECT_EQ(served.status, 1);
    EXPECT_NE(served.standardError.find("cannot listen on 192.0.2.1:6009: "), std::string::npos)
        << served.standardError;
}

TEST_F(SettingsFilesTest, PrivilegedPortIsNamedAsSuch) {
    // Skipped as root, because only a non-root run gets Permission denied on port 1.
    if (::geteuid() == 0) GTEST_SKIP() << "root may listen on any port";
    // Port 1 is stored to hit the privileged-port branch; listen.txt then pins the address so the
    // message is predictable.
    StoreSettings(StandInToolPath(), kLanguageEnglish, 1);
    WriteBytes(SettingsFile("listen.txt"), "127.0.0.1");
    Finished served = Run({});
    EXPECT_EQ(served.status, 1);
    EXPECT_NE(served.standardError.find(
                  Line("cannot listen on 127.0.0.1:1: Permission denied (ports below 1024 are "
                       "privileged: choose one from 1024 up with config --port)")),
              std::string::npos)
        << served.standardError;
}

// A temporary folder this account may not enter, as one that root made.
TEST_F(SettingsFilesTest, WorkFolderPermissionDeniedSaysWhatToDo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may enter any folder";
    StoreSettings(StandInToolPath(), kLanguageEnglish, FreePort());
    // Mode 0500 leaves temp_ readable but not writable, so the server cannot make its work folder
    // inside it.
    fs::permissions(temp_, fs::perms(0500));
    Finished served = Run({});
    // Write access is restored right after the run, before any check, so the fixture can still
    // clean up the folder.
    fs::permissions(temp_, fs::perms(0700));
    EXPECT_EQ(served.status, 1);
    EXPECT_NE(served.standardError.find(
                  "VELDAN_MOGUL_TEMP cannot be created: Permission denied (made by another "
                  "account, root perhaps? remove it as that account, or set TMPDIR to a folder "
                  "of this account's own)"),
              std::string::npos)
        << served.standardError;
}

// Not a port: the default applies, as on Windows, and the server says so
// once, naming the file and what it holds.
TEST_F(SettingsFilesTest, PortFileThatIsNotAPortIsNamedAtStart) {
    // The port written here is replaced below by text that is not a number.
    StoreSettings(StandInToolPath(), kLanguageEnglish, 0);
    WriteBytes(SettingsFile("port.txt"), "abc");
    WriteBytes(SettingsFile("listen.txt"), "192.0.2.1");
    Finished served = Run({});
    EXPECT_EQ(served.status, 1);
    // The warning has to be the very first line of standard error (rfind at 0), printed before the
    // listen attempt.
    EXPECT_EQ(served.standardError.rfind(
                  Line("warning: " + SettingsFile("port.txt") +
                       " holds \"abc\", which is not a port from 1 to 65535; the default port "
                       "58466 applies (store one with config --port)"),
                  0),
              0u)
        << served.standardError;
    // The listen attempt uses the default 58466 named in the warning, which confirms the fallback
    // really applies.
    EXPECT_NE(served.standardError.find("cannot listen on 192.0.2.1:58466: "), std::string::npos)
        << served.standardError;
}

// ---------------------------------------------------------------------------
// How config writes.

// A folder config makes is its user's alone; files follow their folder's
// group access, so the package's root:quarnelle 0750 folder gets 0640 files.
TEST_F(SettingsFilesTest, FilesAreReadableByTheFoldersGroupOnlyWhenTheFolderIs) {
    // With no settings folder yet, config creates it; the next checks pin its mode to 0700 and the
    // file's to 0600.
    Finished made = Run({"config", "--port", "6010"});
    ASSERT_EQ(made.status, 0) << made.standardError;
    EXPECT_EQ(Mode(SettingsFolder()), 0700u);
    EXPECT_EQ(Mode(SettingsFile("port.txt")), 0600u);

    // Giving the folder group read and enter access makes config's next write give files group
    // read access as well.
    fs::permissions(SettingsFolder(), fs::perms(0750));
    Finished shared = Run({"config", "--port", "6011", "--sessions", "2"});
    ASSERT_EQ(shared.status, 0) << shared.standardError;
    // port.txt existed already, so rewriting it also takes the new 0640 mode, not only the newly
    // made sessions.txt.
    EXPECT_EQ(Mode(SettingsFile("port.txt")), 0640u);
    EXPECT_EQ(Mode(SettingsFile("sessions.txt")), 0640u);
    EXPECT_EQ(ReadBytes(SettingsFile("port.txt")), "6011");
    // Nothing is left of the new files but the files themselves.
    std::vector<std::string> names;
    // Lists every entry, so any stray file left beside the settings fails the check.
    for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator returns entries in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"port.txt", "sessions.txt"}));
}

// Links planted under the files' names would let whoever planted them make
// config write, as root, wherever they point.
TEST_F(SettingsFilesTest, LinkInPlaceOfASettingsFileIsRefusedAndNothingIsWritten) {
    platform::CreateFolders(SettingsFolder());
    const std::string victim = root_.File("victim");
    WriteBytes(victim, "keep me\nsecond line\n");
    // Each pass plants a link under one of the ten names, and then passes an option for every one
    // of them.
    for (const char* name :
         {"language.txt", "port.txt", "Mogul.txt", "listen.txt", "allow.txt", "idle-timeout.txt",
          "sessions.txt", "tool-timeout.txt", "instructions.txt", "stop-timeout.txt"}) {
        // Starts each pass from an empty folder, so only this pass's link is present.
        fs::remove_all(SettingsFolder());
        platform::CreateFolders(SettingsFolder());
        fs::create_symlink(victim, SettingsFile(name));
        Finished run = Run({"config",
                            "--language",
                            "en",
                            "--port",
                            "6012",
                            "--tool",
                            StandInToolPath(),
                            "--listen",
                            "127.0.0.1",
                            "--allow",
                            "::1",
                            "--idle-timeout",
                            "5",
                            "--sessions",
                            "2",
                            "--tool-timeout",
                            "5",
                            "--instructions",
                            "any",
                            "--stop-timeout",
                            "5"});
        EXPECT_EQ(run.status, 1) << name;
        // Standard error must be exactly these two lines: the refusal naming the link, then
        // "nothing was saved".
        EXPECT_EQ(run.standardError,
                  Line(SettingsFile(name) +
                       " is a symbolic link, which is never written through: remove it") +
                      Line("nothing was saved"))
            << name;
        // The link's target keeps both of its lines, so nothing was written through the link.
        EXPECT_EQ(ReadBytes(victim), "keep me\nsecond line\n") << name;
        // The folder still holds at least the planted link, which config left where it was.
        EXPECT_EQ(fs::directory_iterator(SettingsFolder()) == fs::directory_iterator(), false);
        EXPECT_TRUE(fs::is_symlink(SettingsFile(name))) << name;
    }
}

// Root running config on the folder of another account (the service's, say)
// would otherwise write files that account can later swap for links.
TEST_F(SettingsFilesTest, FolderOfAnotherAccountIsRefusedAndNamed) {
    // Only root can hand a folder to another uid, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another account";
    platform::CreateFolders(SettingsFolder());
    WriteBytes(SettingsFile("port.txt"), "6013");
    // The folder goes to uid and gid 65534 while config runs as root, which is the case the check
    // refuses.
    ASSERT_EQ(::chown(SettingsFolder().c_str(), 65534, 65534), 0);
    Finished run = Run({"config", "--port", "6014"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.standardError.find("settings folder " + SettingsFolder() + " belongs to "),
              std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find(", not to root"), std::string::npos) << run.standardError;
    // The refusal happens before any write, so the earlier value stays.
    EXPECT_EQ(ReadBytes(SettingsFile("port.txt")), "6013");

    // A file of another account in a folder of root's own, too.
    ASSERT_EQ(::chown(SettingsFolder().c_str(), 0, 0), 0);
    // Now only port.txt belongs to the other account, while config is asked to change
    // sessions.txt.
    ASSERT_EQ(::chown(SettingsFile("port.txt").c_str(), 65534, 65534), 0);
    Finished file = Run({"config", "--sessions", "2"});
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.standardError.find(SettingsFile("port.txt") + " belongs to "), std::string::npos)
        << file.standardError;
    // sessions.txt is not created, so one file of another account blocks writing any other file
    // too.
    EXPECT_FALSE(platform::PathExists(SettingsFile("sessions.txt")));
}

// ---------------------------------------------------------------------------
// config --show

TEST_F(SettingsFilesTest, ShowListsEverySettingItsSourceAndWhatIsWrong) {
    // Stores the tool, Japanese and port 6015; the two writes below add an allow rule with prefix
    // length 33 and a tool timeout of 600.
    StoreSettings(StandInToolPath(), kLanguageJapanese, 6015);
    WriteBytes(SettingsFile("allow.txt"), "10.0.0.0/33");
    WriteBytes(SettingsFile("tool-timeout.txt"), "600");
    const std::string before = ReadBytes(SettingsFile("allow.txt"));
    Finished run = Run({"config", "--show"});
    // --show still prints everything but exits 1 when any setting is not valid.
    EXPECT_EQ(run.status, 1) << "allow.txt is not valid";
    // The whole listing is compared exactly: one line per setting in a fixed order, value column
    // aligned, source in parentheses, and for a bad file the path, the text it holds and the rule
    // it breaks.
    EXPECT_EQ(run.standardOutput,
              "settings folder: " + SettingsFolder() + "\n" +
                  "  language      ja (from language.txt)\n"
                  "  port          6015 (from port.txt)\n"
                  "  tool          " +
                  StandInToolPath() +
                  " (from Mogul.txt)\n"
                  "  listen        loopback (127.0.0.1 and ::1) (default)\n"
                  "  allow         NOT VALID (from allow.txt): " +
                  SettingsFile("allow.txt") +
                  ": \"10.0.0.0/33\": the prefix length of an IPv4 network is a number from 0 to "
                  "32\n"
                  "  idle-timeout  120 s (default)\n"
                  "  sessions      1 (default)\n"
                  "  tool-timeout  600 s (from tool-timeout.txt)\n"
                  "  instructions  guard (default)\n"
                  "  stop-timeout  30 s (default)\n"
                  "  upload-timeout 600 s (default)\n"
                  "  max-job-size  256 MB (default)\n"
                  "  result-timeout 60 s (default)\n"
                  "  per-address   4 (default)\n");
    // --show leaves the invalid file exactly as it was.
    EXPECT_EQ(ReadBytes(SettingsFile("allow.txt")), before);

    fs::remove(SettingsFile("allow.txt"));
    // config with no options acts as --show; the second run below reads the output after allow.txt
    // was removed.
    EXPECT_EQ(Run({"config"}).status, 0) << "config alone shows";
    Finished alone = Run({"config"});
    EXPECT_NE(alone.standardOutput.find("  allow         all (default)\n"), std::string::npos);

    // Mixing --show with a change is refused with status 2, and port.txt keeps 6015.
    Finished mixed = Run({"config", "--show", "--port", "6016"});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(ReadBytes(SettingsFile("port.txt")), "6015");
}

// Left unconfigured, no phase of a session is without a limit: the tool's
// run included, which the Windows program leaves unlimited.
TEST_F(SettingsFilesTest, EveryPhaseOfASessionIsBoundedWithNothingStored) {
    // Nothing is stored here, so tool-timeout shows its default 3600 s, unlike the 600 s stored in
    // the previous test.
    Finished run = Run({"config", "--show"});
    for (const char* line : {
             "  idle-timeout  120 s (default)\n",
             "  tool-timeout  3600 s (default)\n",
             "  upload-timeout 600 s (default)\n",
             "  result-timeout 60 s (default)\n",
             "  per-address   4 (default)\n",
         }) {
        EXPECT_NE(run.standardOutput.find(line), std::string::npos) << line << run.standardOutput;
    }
}

// What another account planted in the settings folder: config, run as root
// perhaps, reads none of it, neither what a link leads to nor a file of that
// account's, and names each such file with the reason instead of its line.
struct PlantedSettingCase {
    const char* name;
    // The settings file planted, such as "Mogul.txt".
    const char* file;  // the setting planted, shown as `setting`
    // The setting's name as it appears in the --show listing.
    const char* setting;
    // Puts the planted file in place; it receives the fixture, the file's full path and the
    // victim's path.
    void (*plant)(SettingsFilesTest& test, const std::string& file, const std::string& victim);
    // Text expected right after the refused path in the NOT VALID line.
    const char* says;  // after the path that is refused
    // True when planting needs chown, so the case is skipped for other users.
    bool needsRoot = false;
};

void PrintTo(const PlantedSettingCase& c, std::ostream* out) { *out << c.name; }

class PlantedSettingTest : public SettingsFilesTest,
                           public ::testing::WithParamInterface<PlantedSettingCase> {};

// Removes the file StoreSettings wrote, since create_symlink will not replace an existing path.
void LinkTo(SettingsFilesTest&, const std::string& file, const std::string& victim) {
    fs::remove(file);
    fs::create_symlink(victim, file);
}

// The victim's first line; it must appear nowhere in config's output, which proves nothing was
// read through a link or from a foreign file.
const char kSecret[] = "secret first line";

// Three link cases cover the tool, port and listen files; the fourth plants a real file owned by
// uid 65534.
const PlantedSettingCase kPlantedSettings[] = {
    {"LinkAsToolPath", "Mogul.txt", "tool", LinkTo,
     " is a symbolic link, which is never read through: remove it"},
    {"LinkAsPort", "port.txt", "port", LinkTo,
     " is a symbolic link, which is never read through: remove it"},
    {"LinkAsListenAddress", "listen.txt", "listen", LinkTo,
     " is a symbolic link, which is never read through: remove it"},
    {"FileOfAnotherAccount", "allow.txt", "allow",
     [](SettingsFilesTest&, const std::string& file, const std::string&) {
         WriteBytes(file, kSecret);
         // ASSERT in a void lambda only returns from the lambda; the caller's
         // ASSERT_NO_FATAL_FAILURE stops the test when it fails.
         ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
     },
     " belongs to ", true},
};

TEST_P(PlantedSettingTest, IsNamedAndNeverRead) {
    const PlantedSettingCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6017);
    const std::string victim = root_.File("victim");
    WriteBytes(victim, std::string(kSecret) + "\nsecond line\n");
    ASSERT_NO_FATAL_FAILURE(c.plant(*this, SettingsFile(c.file), victim));

    Finished shown = Run({"config", "--show"});
    EXPECT_EQ(shown.status, 1);
    // Both streams are searched, so the secret cannot leak through either of them.
    const std::string said = shown.standardOutput + shown.standardError;
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
    // Pads the setting name to 13 characters plus one space, matching --show's value column:
    // "tool" gets 9 spaces, the same 14 columns as "language" with 6. Setting names must be at
    // most 13 characters.
    const std::string line = std::string("  ") + c.setting +
                             std::string(13 - std::strlen(c.setting), ' ') + " NOT VALID (from " +
                             c.file + "): " + SettingsFile(c.file) + c.says;
    EXPECT_NE(shown.standardOutput.find(line), std::string::npos) << shown.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(Headless, PlantedSettingTest, ::testing::ValuesIn(kPlantedSettings),
                         [](const ::testing::TestParamInfo<PlantedSettingCase>& info) {
                             return std::string(info.param.name);
                         });

// A settings folder of another account: nothing in it is read.
TEST_F(SettingsFilesTest, ShowReadsNothingInAFolderOfAnotherAccount) {
    // chown to another uid needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    StoreSettings(StandInToolPath(), kLanguageEnglish, 6018);
    // kSecret is placed in listen.txt; because the folder itself belongs to another account, it
    // must not be read.
    WriteBytes(SettingsFile("listen.txt"), kSecret);
    ASSERT_EQ(::chown(SettingsFolder().c_str(), 65534, 65534), 0);
    Finished shown = Run({"config", "--show"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.standardOutput.find(kSecret), std::string::npos) << shown.standardOutput;
    // The reason given is the folder's owner, not anything about listen.txt's contents.
    EXPECT_NE(shown.standardOutput.find("  listen        NOT VALID (from listen.txt): settings "
                                        "folder " +
                                        SettingsFolder() + " belongs to "),
              std::string::npos)
        << shown.standardOutput;
    // Even the valid port 6018 is absent, which shows that no file in the folder was read.
    EXPECT_EQ(shown.standardOutput.find("6018"), std::string::npos) << shown.standardOutput;
}

// ---------------------------------------------------------------------------
// One tool check: config refuses what the server would refuse, and the
// server names the check a stored path fails.

struct ToolCase {
    const char* name;
    // Builds the candidate path under root_, creating whatever it should point at.
    std::string (*make)(SettingsFilesTest&);  // the path to try
    // A fragment both config and the server must print; an empty string means the path is
    // accepted.
    const char* problem;                      // what both say; empty: accepted
    bool needsRoot = false;                   // to give a file to another account
};

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class ToolCheckTest : public SettingsFilesTest, public ::testing::WithParamInterface<ToolCase> {
  public:
    // A program named mogul whose path is exactly `length` characters long.
    static std::string ToolOfLength(SettingsFilesTest& t, std::size_t length) {
        const std::string name = "/mogul";
        const std::size_t padding = length - t.root_.File("").size() - name.size();
        const std::string folder = t.root_.File(std::string(padding, 'p'));
        platform::CreateFolders(folder);
        SettingsFilesTest::MakeProgram(folder + name, fs::perms(0755));
        return folder + name;
    }
};

const ToolCase kToolCases[] = {
    {"Missing", [](SettingsFilesTest& t) { return t.root_.File("gone/mogul"); }, "does not exist"},
    {"Folder",
     [](SettingsFilesTest& t) {
         platform::CreateFolders(t.root_.File("mogul"));
         return t.root_.File("mogul");
     },
     "is a folder, not a program"},
    {"NotExecutable",
     [](SettingsFilesTest& t) {
         SettingsFilesTest::MakeProgram(t.root_.File("mogul-plain"), fs::perms(0644));
         return t.root_.File("mogul-plain");
     },
     "is not executable by "},
    {"TooLong",
     [](SettingsFilesTest& t) {
         // Two components of 120 characters each plus "/mogul" put the path far past the 258
         // characters that are read back.
         std::string deep = t.root_.File(std::string(120, 'd')) + "/" + std::string(120, 'e');
         platform::CreateFolders(deep);
         SettingsFilesTest::MakeProgram(deep + "/mogul", fs::perms(0755));
         return deep + "/mogul";
     },
     "characters long, and at most 258 are read back"},
    {"AsLongAsIsReadBack", [](SettingsFilesTest& t) { return ToolCheckTest::ToolOfLength(t, 258); },
     ""},
    {"OneCharacterLonger", [](SettingsFilesTest& t) { return ToolCheckTest::ToolOfLength(t, 259); },
     "the path is 259 characters long, and at most 258 are read back"},
    {"WithoutTheToolsName",
     [](SettingsFilesTest& t) {
         // A working program whose path lacks "mogul" is refused for the name alone.
         SettingsFilesTest::MakeProgram(t.root_.File("geomcheck.sh"), fs::perms(0755));
         return t.root_.File("geomcheck.sh");
     },
     "the path does not contain \"mogul\": the server only runs a program whose path contains "
     "the tool's name; give a wrapper script such a name, e.g. run-mogul"},
    // Whoever may change the program chooses what the server runs.
    {"WritableByEveryone",
     [](SettingsFilesTest& t) {
         SettingsFilesTest::MakeProgram(t.root_.File("mogul-open"), fs::perms(0777));
         return t.root_.File("mogul-open");
     },
     "may be changed by other users (mode 0777), and with it what the server runs: chmod go-w "
     "it"},
    {"WritableByItsGroup",
     [](SettingsFilesTest& t) {
         // Group write alone is enough for refusal, not only world write.
         SettingsFilesTest::MakeProgram(t.root_.File("mogul-group"), fs::perms(0775));
         return t.root_.File("mogul-group");
     },
     "may be changed by other users (mode 0775)"},
    {"OfAnotherAccount",
     [](SettingsFilesTest& t) {
         SettingsFilesTest::MakeProgram(t.root_.File("mogul-theirs"), fs::perms(0755));
         // EXPECT rather than ASSERT because the lambda returns a string, where ASSERT's bare
         // return does not compile.
         EXPECT_EQ(::chown(t.root_.File("mogul-theirs").c_str(), 65534, 65534), 0);
         return t.root_.File("mogul-theirs");
     },
     ", who could change what the server runs: it must belong to root (chown it)", true},
    {"WrapperNamedForTheTool",
     [](SettingsFilesTest& t) {
         SettingsFilesTest::MakeProgram(t.root_.File("run-mogul"), fs::perms(0755));
         return t.root_.File("run-mogul");
     },
     ""},
};

TEST_P(ToolCheckTest, ConfigRefusesWhatTheServerRefuses) {
    const ToolCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    const std::string tool = c.make(*this);
    // Two distinct free ports let the checks tell whether config's --port was saved along with
    // --tool.
    const int port = FreePort();
    StoreSettings(StandInToolPath(), kLanguageEnglish, port);
    WriteBytes(SettingsFile("listen.txt"), "127.0.0.1");
    const int newPort = FreePort();
    ASSERT_NE(newPort, port);

    // --tool and --port in one call: a refused tool must leave port.txt untouched as well.
    Finished config = Run({"config", "--tool", tool, "--port", std::to_string(newPort)});
    if (c.problem[0] == '\0') {
        EXPECT_EQ(config.status, 0) << config.standardError;
        EXPECT_EQ(ReadBytes(SettingsFile("Mogul.txt")), tool);
    } else {
        // A refused --tool is an argument error, status 2, and the message starts with
        // "quarnelle-server: --tool <path>: ".
        EXPECT_EQ(config.status, 2);
        EXPECT_EQ(config.standardError.rfind("quarnelle-server: --tool " + tool + ": ", 0), 0u)
            << config.standardError;
        EXPECT_NE(config.standardError.find(c.problem), std::string::npos) << config.standardError;
        EXPECT_EQ(ReadBytes(SettingsFile("Mogul.txt")), StandInToolPath()) << "nothing saved";
        EXPECT_EQ(ReadBytes(SettingsFile("port.txt")), std::to_string(port));
    }

    // Stored by hand, as an older config did: the server says the same.
    WriteBytes(SettingsFile("Mogul.txt"), tool);
    if (c.problem[0] == '\0') {
        std::unique_ptr<ChildProcess> server = Start();
        ASSERT_TRUE(server->WaitForError(ListeningLine(newPort, tool, "127.0.0.1")))
            << server->StandardError();
        server->Signal(SIGTERM);
        EXPECT_EQ(server->WaitForExit(), 0);
        return;
    }
    // For a refused path, the server exits 1 without listening.
    Finished served = Run({});
    EXPECT_EQ(served.status, 1);
    const std::string said = served.standardError;
    // Standard error starts with the English IDS_NO_TOOL text, followed directly by the tool
    // check's message.
    EXPECT_EQ(
        said.rfind(
            TextLine(IDS_NO_TOOL, kLanguageEnglish) + "quarnelle-server: tool " + tool + ": ", 0),
        0u)
        << said;
    EXPECT_NE(said.find(c.problem), std::string::npos) << said;
    // The output must end with ToolHint(); std::min keeps substr in range when the output is
    // shorter than the hint.
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), ToolHint().size())), ToolHint());
}

INSTANTIATE_TEST_SUITE_P(Headless, ToolCheckTest, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarnelle::testing
