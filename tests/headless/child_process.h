#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarnelle::testing {

// A program run as a separate process with exactly the environment given,
// its standard output and error going to files. Killed if still running
// when the object goes.
class ChildProcess {
  public:
    // `environment` holds "NAME=value" entries; `outputFolder` receives the
    // two output files. With `passedSocket`, the program gets it as
    // descriptor 3 and LISTEN_PID naming itself, as the service manager
    // passes a socket; LISTEN_FDS is up to `environment`, and so is a
    // LISTEN_PID naming another process, which then stays.
    // `secondPassedSocket` becomes descriptor 4 likewise.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& outputFolder,
                 int passedSocket = -1, int secondPassedSocket = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // The process id while it has not been seen to end.
    pid_t Id() const { return pid_; }
    bool Running();
    void Signal(int number);

    // The exit status once the process has ended; -1 when it was ended by a
    // signal or had to be killed because it did not end within a deadline
    // far beyond any normal wait.
    int WaitForExit();

    // Waits until standard error holds `text`; false when the process ended
    // or the deadline passed first.
    bool WaitForError(const std::string& text);

    std::string StandardOutput() const;
    std::string StandardError() const;

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outputPath_;
    std::string errorPath_;
};

}  // namespace quarnelle::testing
