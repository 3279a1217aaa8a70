#pragma once

#include <sys/types.h>

#include <functional>

// What the tools this process starts leave behind on POSIX systems: the
// helpers still in a tool's process group when it ends, and those that left
// the group (a new session, a double fork) and whose parents have ended.
// Used by the POSIX process file only.
//
// The rule, for a process that has made itself the reaper of its tools'
// orphans (AdoptToolLeftovers): when a job ends, its process group is
// killed, and so is every child of this process that is neither a tool
// still running nor in such a tool's process group. A helper that left its
// tool's group belongs to no job one can tell, and it has outlived the tool
// that started it, so it is ended at the next end of any job. This process
// starts nothing but tools while it has adopted their orphans.
namespace quarnelle::platform {

// Starts a tool through `spawn`, which returns its process id or 0, so that
// no end of another job can take it for a leftover before it is known.
pid_t StartTool(const std::function<pid_t()>& spawn);

// After `tool` has ended, before it is reaped: kills its process group and
// what of it or other tools has come to this process without a running tool
// to belong to, and reaps those.
void EndLeftovers(pid_t tool);

// `tool` has been reaped: its number may now be another process's.
void ForgetTool(pid_t tool);

// For a process about to exit: kills every tool and every child of this
// process, and waits a moment for what they leave to come here, so that
// none of it runs on.
void EndEveryLeftover();

}  // namespace quarnelle::platform
