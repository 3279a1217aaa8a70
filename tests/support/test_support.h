#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

// Small helpers shared by the tests: scratch folders, whole-file reads and
// writes, free and taken ports, and the locations of the stand-in tool and
// the CIF fixtures.
namespace quarnelle::testing {

// A fresh, empty folder below the temporary folder, removed with everything in
// it when the object goes. `hint` becomes part of its name (spaces allowed).
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& hint = "scratch");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // path(), one separator, name.
    std::string File(const std::string& name) const;

  private:
    std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Names of the entries of a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// A port no one listens on right now (the caller's networking is started).
int FreePort();
// True when something accepts connections on the port.
bool Listening(int port);

// Listens on a port itself, on every IPv4 address, so that a server cannot.
class PortSquatter {
  public:
    // False when the port could not be taken.
    bool Take(int port);
    void Release() { socket_.reset(); }

  private:
    platform::Socket socket_;
};

// Another program on this machine that wants a port a server holds: from
// its start until Finish it binds the port in a tight loop, on every IPv4
// address and on the loopback one, with and without the option a restarting
// server sets, and counts the times it got it.
class PortThief {
  public:
    explicit PortThief(int port);
    ~PortThief() { Finish(); }
    PortThief(const PortThief&) = delete;
    PortThief& operator=(const PortThief&) = delete;

    // Stops trying; the number of times it had the port.
    int Finish();
    int attempts() const { return attempts_; }

  private:
    void Run(int port);

    std::atomic<bool> done_{false};
    std::atomic<int> taken_{0};
    std::atomic<int> attempts_{0};
    std::thread thread_;
};

// Polls `condition` until it holds or a deadline far beyond any normal wait
// has passed; the result is whether it held. A wait for something that
// follows a short limit of the code under test may give a bound of its own,
// so that a fault shows in seconds instead of at the test's time-out.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds most = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + most;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The stand-in for the external tool, and a CIF fixture by file name.
std::string StandInToolPath();
std::string FixturePath(const std::string& name);

// Whether the process with this id has ended (a zombie counts as ended),
// whoever its parent is.
bool ProcessHasEnded(long processId);

// Kills the process with this id, whoever its parent is, so that a process
// a test expected to be gone does not outlive the test (and hold its output
// open).
void KillProcess(long processId);

// What a text-mode write of `bytes` leaves in the file on this platform.
std::string AsWrittenInTextMode(const std::string& bytes);

}  // namespace quarnelle::testing
