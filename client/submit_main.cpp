// quarnelle-submit: sends one job to a Quarnelle server and writes the result.
#include <cstdio>
#include <string>
#include <vector>

#include "client/submit_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return quarnelle::client::RunSubmit(arguments, stdout, stderr);
}
