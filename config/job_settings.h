#pragma once

#include <string>

// What a job lets the tool do, shared by both programs: a time limit for the
// tool and whether instructions that point it outside its job are refused.
// Each is a one-line file in the settings folder; a missing file means the
// default. The console server's config command writes them; on Windows an
// administrator writes them by hand.
namespace quarnelle {

constexpr const char* kToolTimeoutFileName = "tool-timeout.txt";
constexpr const char* kInstructionsFileName = "instructions.txt";

constexpr int kHighestToolTimeoutSeconds = 7 * 86400;
// The words instructions.txt may hold.
constexpr const char* kInstructionsGuarded = "guard";
constexpr const char* kInstructionsAny = "any";

struct JobSettings {
    int toolTimeoutSeconds = 0;     // 0: no limit
    bool guardInstructions = true;  // false only where "any" is stored
};

// Each reads one value. On failure it leaves its output alone and sets
// `error` to one sentence that quotes the value at fault.
// Whole seconds from 0 (no limit) to kHighestToolTimeoutSeconds.
bool ParseToolTimeout(const std::string& text, int& seconds, std::string& error);
// "guard" or "any".
bool ParseInstructionRule(const std::string& text, bool& guard, std::string& error);

// "guard" or "any", as stored.
const char* InstructionRuleName(bool guard);

// Reads both files of `folder` for a program that cannot ask anybody: a
// file that is missing, unreadable or holds something else gives the
// default, so that a mistake never lets instructions through.
JobSettings ReadJobSettings(const std::string& folder);

}  // namespace quarnelle
