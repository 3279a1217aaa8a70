#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One fuzzing case for the session: a sequence of frames, each arriving as
// one receive call, played against a real session with a real tool.
namespace quarnelle::fuzzing {

// The frames an input stands for. Each frame starts with a length byte b and
// takes the next b % 128 + 1 bytes (fewer where the input ends): from one
// byte to a whole frame, never an empty receive, which would read as the
// client leaving.
std::vector<std::string> FramesOfInput(const std::uint8_t* data, std::size_t size);

// The input that stands for these frames (each at most one frame long).
std::string InputOfFrames(const std::vector<std::string>& frames);

// Serves one session whose client sends `frames`, one message each, then
// leaves; replies are read as they come. Empty when everything the protocol
// promises held, else what broke: the replies up to "MOGUL_EXECUTE" as the
// keywords and modes call for, the job's report and result framed as
// defined, the session's end, and a work folder with nothing but the log.
std::string CheckSession(const std::vector<std::string>& frames, const std::string& toolPath,
                         const std::string& workFolder);

}  // namespace quarnelle::fuzzing
