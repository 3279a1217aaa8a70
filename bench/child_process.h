#pragma once

#include <string>
#include <vector>

// The benchmark's own servers, each a process of its own. (The tool, run
// directly as the yardstick of a job, is started the way a job starts it.)
namespace quarnelle::bench {

// A running child process, ended by Stop or by the destructor.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments[0]` with the rest as its arguments; false when it
    // could not be started.
    bool Start(const std::vector<std::string>& arguments);

    // Ends the process (it is killed, not asked) and waits for it.
    void Stop();

  private:
    long long id_ = 0;  // POSIX: the process id; Windows: the process handle
};

// Ends this process, from a thread of its own, as soon as the process that
// started it has ended: a benchmark that crashes or is killed leaves none of
// its servers behind (nor a test runner waiting for their output pipes).
void EndWithParent();

}  // namespace quarnelle::bench
