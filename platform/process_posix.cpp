#include "platform/process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quarnelle::platform {

bool RunToolAndWait(const std::string& toolPath, const std::string& instructionFile) {
    // No shell: the paths reach the tool as they are, whatever they contain.
    std::string program = toolPath;
    std::string option = "-ins";
    std::string file = instructionFile;
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};

    pid_t child = 0;
    // glibc's posix_spawn reports a program that cannot be executed as an error
    // here, rather than as a child that exits with 127.
    if (toolPath.empty() || ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace quarnelle::platform
