#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

// What the installer tests need of Windows beyond the platform layer: running
// a program to its end, the installed program as a user starts and ends it,
// and reading what the installer leaves in the shell, the registry and the
// firewall.
namespace quarnelle::testing {

// Runs `commandLine` with this process's environment and waits for it to end:
// its exit code, or -1 when it did not start or did not end in time.
int RunAndWait(const std::string& commandLine, DWORD milliseconds = 120000);

// A copy of Quarnelle.exe started from `path`. Ends it by force if it still
// runs when the object goes.
class RunningProgram {
  public:
    explicit RunningProgram(const std::string& path);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    // Waits for the program's hidden main window; false on time-out.
    bool WaitForMainWindow();
    // Chooses Exit as the tray menu would and waits for the end: the exit
    // code, or -1 when it did not end in time.
    int Exit();

  private:
    PROCESS_INFORMATION process_{};
    HWND mainWindow_ = nullptr;
};

// Under Wine a shortcut saved in the Start menu also becomes a menu entry of
// the Linux desktop, written into the user's home by Wine's winemenubuilder.
// While this object lives, the prefix does not start that helper. Nothing
// happens on Windows.
class WineMenuBuilderOff {
  public:
    WineMenuBuilderOff();
    ~WineMenuBuilderOff();
    WineMenuBuilderOff(const WineMenuBuilderOff&) = delete;
    WineMenuBuilderOff& operator=(const WineMenuBuilderOff&) = delete;

  private:
    bool switchedOff_ = false;
};

// True when this process runs under Wine rather than Windows.
bool RunningUnderWine();

// A rule of the Windows firewall as the stand-in netsh keeps it: keywords in
// lower case, the profiles in the order domain, private, public.
struct FirewallRule {
    std::string name, program, profile, protocol, dir, action, enable;
    bool operator==(const FirewallRule& other) const;
};
void PrintTo(const FirewallRule& rule, std::ostream* out);

// Under Wine, while this object lives, netsh in the prefix is the stand-in
// `recorderPath` (tests/installer/netsh_recorder.cpp), recording into
// `folder`, instead of Wine's, which keeps no firewall rules. The prefix gets
// its own netsh back at the end. On Windows it stays inactive: the system's
// netsh cannot be replaced there.
class NetshRecorder {
  public:
    NetshRecorder(const std::string& recorderPath, const std::string& folder);
    ~NetshRecorder();
    NetshRecorder(const NetshRecorder&) = delete;
    NetshRecorder& operator=(const NetshRecorder&) = delete;

    // True once a run of netsh from this process reached the stand-in.
    bool active() const { return active_; }
    // From now on every firewall change fails, as when the firewall service
    // does not run.
    void RefuseChanges();

    std::vector<FirewallRule> Rules() const;
    // The runs of netsh so far, one line each with its arguments.
    std::string Calls() const;

  private:
    std::string folder_;
    std::string systemNetsh_;
    std::string savedNetsh_;
    std::string savedOverride_;
    bool hadOverride_ = false;
    bool overrideSet_ = false;
    bool active_ = false;
};

// A shell folder (CSIDL_...) as this process sees it, or empty.
std::string ShellFolder(int csidl);

// The program a shell link points at, or empty when it cannot be read.
std::string ShortcutTarget(const std::string& linkPath);

// A text value of the registry; false when the key or the value is missing.
bool ReadRegistryText(HKEY root, const std::string& key, const std::string& name,
                      std::string& value);
bool RegistryKeyExists(HKEY root, const std::string& key);

}  // namespace quarnelle::testing
