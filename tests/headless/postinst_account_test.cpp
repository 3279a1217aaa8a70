// The Debian package's postinst takes a quarnelle account or group that is
// already there only when nobody can log in as it or read the settings
// through it. It runs here with the account databases it asks (getent) made
// up for each case, and with every command that would change the system
// replaced by one that only records that it was called.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/headless/child_process.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// One made-up system per case: its passwd and group text go after root's own entries, and an empty
// `says` means the postinst must take the account rather than refuse it.
struct AccountCase {
    const char* name;
    const char* passwd;  // besides root's entry
    const char* shadow;  // nullptr: no shadow database
    const char* group;
    const char* says;  // part of the refusal; empty when the account is taken
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const AccountCase& c, std::ostream* out) { *out << c.name; }

// A nologin system account with its own group, shared by the cases that vary only the shadow entry
// or the group.
constexpr char kSystemAccount[] =
    "quarnelle:x:120:120:Quarnelle server:/nonexistent:/usr/sbin/nologin\n";
constexpr char kOwnGroup[] = "quarnelle:x:120:\n";

const AccountCase kAccountCases[] = {
    {"NoneYet", "", nullptr, "", ""},
    {"SystemAccountOfAnEarlierInstall", kSystemAccount, "quarnelle:*:20000:0:99999:7:::\n",
     kOwnGroup, ""},
    {"LockedPasswordAndFalseShell", "quarnelle:x:120:120::/nonexistent:/bin/false\n",
     "quarnelle:!$6$salt$hash:20000::::::\n", kOwnGroup, ""},
    {"LoginShell", "quarnelle:x:120:120::/home/quarnelle:/bin/bash\n", "quarnelle:*:20000::::::\n",
     kOwnGroup, "has the login shell /bin/bash"},
    {"EmptyShellMeansBinSh", "quarnelle:x:120:120::/nonexistent:\n", "quarnelle:*:20000::::::\n",
     kOwnGroup, "has the login shell /bin/sh"},
    {"Password", kSystemAccount, "quarnelle:$6$salt$hash:20000::::::\n", kOwnGroup,
     "has a password"},
    {"EmptyPassword", kSystemAccount, "quarnelle::20000::::::\n", kOwnGroup, "has a password"},
    {"PasswordInPasswdItself", "quarnelle:$6$salt$hash:120:120::/nonexistent:/usr/sbin/nologin\n",
     nullptr, kOwnGroup, "has a password"},
    {"GroupWithMembers", kSystemAccount, "quarnelle:*:20000::::::\n", "quarnelle:x:120:alice,bob\n",
     "the group quarnelle has members (alice,bob)"},
    {"GroupThatIsSomeonesOwn",
     "alice:x:1000:120::/home/alice:/bin/bash\nquarnelle:x:120:120::/nonexistent:/usr/sbin/"
     "nologin\n",
     "quarnelle:*:20000::::::\n", kOwnGroup, "the group quarnelle has members (alice)"},
    {"GroupWithMembersAndNoAccountYet", "", nullptr, "quarnelle:x:120:carol\n",
     "the group quarnelle has members (carol)"},
    {"LoginAccount", "quarnelle:x:1999:1999::/home/quarnelle:/bin/bash\n", nullptr,
     "quarnelle:x:1999:\n", "an account named quarnelle exists and is not a system"},
};

class PostinstAccountTest : public ::testing::TestWithParam<AccountCase> {
  protected:
    void Program(const std::string& name, const std::string& body) {
        const std::string path = stubs_ + "/" + name;
        WriteBytes(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms(0755));
    }

    ScratchFolder root_{"postinst"};
    std::string stubs_ = root_.File("bin");
    std::string databases_ = root_.File("databases");
    std::string calls_ = root_.File("calls.txt");
};

TEST_P(PostinstAccountTest, TakesOnlyAnAccountNobodyCanUse) {
    const AccountCase& c = GetParam();
    fs::create_directories(stubs_);
    fs::create_directories(databases_);
    WriteBytes(databases_ + "/passwd", std::string("root:x:0:0:root:/root:/bin/bash\n") + c.passwd);
    if (c.shadow != nullptr) WriteBytes(databases_ + "/shadow", c.shadow);
    WriteBytes(databases_ + "/group", std::string("root:x:0:\n") + c.group);
    Program("getent", "db=\"" + databases_ +
                          "/$1\"\n"
                          "[ -f \"$db\" ] || exit 2\n"
                          "[ $# -ge 2 ] || { cat \"$db\"; exit 0; }\n"
                          "grep \"^$2:\" \"$db\" || exit 2\n");
    for (const char* changer : {"adduser", "mkdir", "chown", "chmod", "deb-systemd-helper",
                                "deb-systemd-invoke", "systemctl"}) {
        Program(changer, "echo \"$(basename \"$0\") $*\" >>\"" + calls_ + "\"\n");
    }
    // Fails every call and records nothing, so it never shows up among the recorded changes.
    Program("dpkg-statoverride", "exit 1\n");

    ChildProcess postinst("/bin/sh", {QUARNELLE_POSTINST_PATH, "configure"},
                          {"PATH=" + stubs_ + ":/usr/sbin:/usr/bin:/sbin:/bin"}, root_.path());
    const int status = postinst.WaitForExit();
    const std::string said = postinst.StandardError();
    const std::string calls = ReadBytes(calls_);
    // When the account is taken, the postinst must exit 0 and run adduser only if passwd held no
    // quarnelle entry; in these cases that is NoneYet alone. Every taken case must also give
    // /etc/quarnelle to root:quarnelle.
    if (c.says[0] == '\0') {
        EXPECT_EQ(status, 0) << said;
        const bool made = std::string(c.passwd).empty();
        EXPECT_EQ(calls.find("adduser --system --group") != std::string::npos, made) << calls;
        EXPECT_NE(calls.find("chown root:quarnelle /etc/quarnelle"), std::string::npos) << calls;
        return;
    }
    // A refusal must exit 1, begin with the server's prefix, contain the case's text and the dpkg
    // command to run afterwards. An empty calls.txt shows the refusal came before any change.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said.rfind("quarnelle-server: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(said.find("\n  then: dpkg --configure quarnelle-server\n"), std::string::npos)
        << said;
    EXPECT_EQ(calls, "") << "nothing is changed before the refusal";
}

// Names each instance after its case, such as …/LoginShell, so a failure shows which system was
// made up.
INSTANTIATE_TEST_SUITE_P(Packaging, PostinstAccountTest, ::testing::ValuesIn(kAccountCases),
                         [](const ::testing::TestParamInfo<AccountCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarnelle::testing
