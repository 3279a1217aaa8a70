/*
 * Turns the program's arguments into a CommandLine that says whether to serve, run config, print
 * help or the version, or refuse, along with the settings folder and, for config, each option's
 * text as typed. ParseCommandLine scans the whole line for --help first, then picks the command
 * from the first word. It hands the remaining words to ParseConfigOptions, which both the config
 * command and the bare --settings server form use. The kTextOptions table ties each value option
 * to its ConfigRequest member, so the same entries drive both parsing and ChangesSomething. Only
 * --language and --settings values are checked here; a refusal carries just its message in error.
 */
#include "headless/command_line.h"

#include <vector>

#include "config/texts.h"

namespace quarnelle::headless {

// Printed for kHelp. The config options it lists are exactly those that kTextOptions, --language,
// --settings and --show accept below, so an option added to one belongs in the other.
const char kUsage[] =
    "usage: quarnelle-server [--settings DIR]\n"
    "       quarnelle-server config [--settings DIR] [--language ja|en] [--port N]\n"
    "                               [--tool PATH] [--listen ADDRESS] [--allow LIST]\n"
    "                               [--idle-timeout SECONDS] [--sessions N]\n"
    "                               [--tool-timeout SECONDS] [--instructions guard|any]\n"
    "                               [--stop-timeout SECONDS] [--upload-timeout SECONDS]\n"
    "                               [--max-job-size MB] [--result-timeout SECONDS]\n"
    "                               [--per-address N]\n"
    "       quarnelle-server config [--settings DIR] --show\n"
    "       quarnelle-server --version | --help\n"
    "\n"
    "Without arguments it runs the server in the foreground: it listens on the\n"
    "stored address and port and runs the Mogul tool for each client's job.\n"
    "Messages, a line when it listens and a line per session go to standard\n"
    "error; each session is also logged to TarnisLog.txt in\n"
    "$TMPDIR/VELDAN_MOGUL_TEMP ($TMPDIR: /tmp when unset). That work folder\n"
    "must be this user's own with no access for anyone else (mode 0700); the\n"
    "server creates it so, and refuses a link or a folder others may enter.\n"
    "With --sessions N above 1, session slot k (2 to N) works in\n"
    "VELDAN_MOGUL_TEMP/k inside it, made and checked the same way, with a\n"
    "TarnisLog.txt of its own.\n"
    "\n"
    "The settings folder is the first of: the folder --settings DIR names;\n"
    "Veldan/Quarnelle below the folder $ALLUSERSPROFILE names, when it exists;\n"
    "the folder chosen when the program was built (/etc/quarnelle in the Debian\n"
    "package); Veldan/Quarnelle below the program's own folder. config --show\n"
    "names it. It holds one value per file: language.txt, port.txt and\n"
    "Mogul.txt, which the Windows program reads too; tool-timeout.txt and\n"
    "instructions.txt, which it reads when they are there; and listen.txt,\n"
    "allow.txt, idle-timeout.txt, sessions.txt, stop-timeout.txt,\n"
    "upload-timeout.txt, max-job-size.txt, result-timeout.txt and\n"
    "per-address.txt, which only this server reads. A missing file means the\n"
    "default.\n"
    "\n"
    "config stores the settings given; the others keep their stored values. It\n"
    "writes each file anew and renames it into place, never through a symbolic\n"
    "link, and refuses a folder or a file that belongs to another account: run\n"
    "it as the folder's owner (sudo for /etc/quarnelle). The files it makes are\n"
    "readable by the folder's group when the folder is (0640), else by their\n"
    "owner alone (0600); a folder it makes is its owner's alone (0700).\n"
    "  --settings DIR     the settings folder, for the server and for config\n"
    "  --show             print every setting, its value, whether it comes from\n"
    "                     its file or is the default, and what is wrong with it;\n"
    "                     nothing is changed. Also what config alone does.\n"
    "  --language ja|en   language of the messages (Japanese or English)\n"
    "  --port N           listening port, 1 to 65535 (default 58466); ports\n"
    "                     below 1024 need privileges the server should not have\n"
    "  --tool PATH        path of the mogul program (stored as a full path). It\n"
    "                     must exist, be a regular file this account may\n"
    "                     execute, be at most 258 characters long, and contain\n"
    "                     \"mogul\": name a wrapper script run-mogul, say. The\n"
    "                     server checks the stored path the same way.\n"
    "  --listen ADDRESS   the local address to listen on, IPv4 or IPv6: one of the\n"
    "                     machine's own addresses, 0.0.0.0 (every IPv4 address)\n"
    "                     or :: (every address, IPv4 included); or loopback, the\n"
    "                     default: 127.0.0.1 and ::1 (where the machine has\n"
    "                     IPv6), this machine only. --listen loopback goes back\n"
    "                     to it. Moving to another address lets the old one go.\n"
    "  --allow LIST       clients that may connect, as IPv4 and IPv6 addresses and\n"
    "                     networks separated by commas, such as\n"
    "                     127.0.0.1,10.1.0.0/16,::1,fd00::/8; the connections of\n"
    "                     others are closed unread and named on standard error.\n"
    "                     Default everyone: --allow all goes back to it.\n"
    "  --idle-timeout SECONDS\n"
    "                     how long a session waits for its client before it ends,\n"
    "                     0 (no limit) to 86400; default 120\n"
    "  --sessions N       how many sessions run at once, each in its own work\n"
    "                     folder, 1 to 64; default 1. Further clients wait until\n"
    "                     a session ends.\n"
    "  --tool-timeout SECONDS\n"
    "                     how long the tool may run for one job, 0 (no limit) to\n"
    "                     604800; default 3600. A tool that runs longer is stopped\n"
    "                     with everything it started, and its job fails.\n"
    "  --instructions guard|any\n"
    "                     guard (the default) refuses a job with an instruction\n"
    "                     line other than those clients send: printable ASCII\n"
    "                     and tabs only, each line blank, a # comment, or\n"
    "                     beginning with BOND, ANGLE, TORSION, RING, CONFIG,\n"
    "                     MOGUL OUTPUT DISTRIBUTION or MOGUL EDIT, none indented\n"
    "                     or ending with \\ or &. Others, such as MOGUL OUTPUT\n"
    "                     FILE or MOGUL GUI, would let a client make the tool\n"
    "                     read or write any file this account may, or open its\n"
    "                     window. any lets every line through: unsafe unless\n"
    "                     every allowed client is trusted with this account's\n"
    "                     files.\n"
    "  --stop-timeout SECONDS\n"
    "                     on SIGTERM or SIGINT, how long sessions in progress\n"
    "                     may take to finish, 0 to 3600; default 30\n"
    "  --upload-timeout SECONDS\n"
    "                     how long a client may take from connecting to asking\n"
    "                     for its job to run, 0 (no limit) to 86400; default 600.\n"
    "                     The time it waits for a free session counts.\n"
    "  --max-job-size MB  the most megabytes of instruction and CIF lines one\n"
    "                     job may hold, 0 (no limit) to 65536; default 256. A\n"
    "                     larger job is not run. They count as the session log\n"
    "                     holds them, with its few bytes per line and request.\n"
    "  --result-timeout SECONDS\n"
    "                     how long a client may take to receive its result, plus\n"
    "                     0.1 s for each 128-byte frame of it, 0 (no limit but\n"
    "                     the idle timeout) to 86400; default 60\n"
    "  --per-address N    while every session is busy, how many connections one\n"
    "                     address may hold (sessions and waiting ones); further\n"
    "                     ones are closed at once and named on standard error.\n"
    "                     0 (no limit) to 128; default 4. Clients that reach the\n"
    "                     server through an SSH tunnel all come from its end.\n"
    "\n"
    "signals:\n"
    "  SIGTERM, SIGINT    stop listening at once, let the sessions in progress\n"
    "                     finish for up to the stop timeout, then stop their\n"
    "                     tools and exit with status 0. A second SIGTERM or\n"
    "                     SIGINT ends at once.\n"
    "  SIGHUP             read the settings again and restart the server on the\n"
    "                     stored address and port; sessions in progress run to\n"
    "                     their end, and none of the new run shares a work\n"
    "                     folder with them.\n"
    "                     When the restart fails, the message is printed and the\n"
    "                     process keeps running without a server until the next\n"
    "                     SIGHUP.\n"
    "\n"
    "exit status: 0 normal end, or config saved everything it was given (a\n"
    "problem with another stored setting is printed after what it saved);\n"
    "1 the server could not start, config could not save everything, or\n"
    "config --show found a setting that is not valid; 2 bad arguments or a\n"
    "value config refuses, such as a tool that fails a check (nothing saved)\n";

namespace {

// A refused line keeps the defaults in every other field, so callers should read only error once
// command is kRefused.
CommandLine Refuse(const std::string& why) {
    CommandLine refused;
    refused.command = Command::kRefused;
    refused.error = why;
    return refused;
}

// The options whose value is kept as typed, for the config command to judge.
struct TextOption {
    const char* name;
    // A pointer to the ConfigRequest member that receives the option's text. This lets
    // ParseConfigOptions store it and ChangesSomething test it through the same entry.
    std::optional<std::string> ConfigRequest::*field;
};

// --language, --settings and --show are not listed: the first is checked into a number, the second
// goes to CommandLine rather than ConfigRequest, and the third takes no value. An option added
// here is parsed and counted by ChangesSomething with no further code.
constexpr TextOption kTextOptions[] = {
    {"--port", &ConfigRequest::port},
    {"--tool", &ConfigRequest::toolPath},
    {"--listen", &ConfigRequest::listenAddress},
    {"--allow", &ConfigRequest::allowList},
    {"--idle-timeout", &ConfigRequest::idleTimeout},
    {"--sessions", &ConfigRequest::sessions},
    {"--tool-timeout", &ConfigRequest::toolTimeout},
    {"--instructions", &ConfigRequest::instructions},
    {"--stop-timeout", &ConfigRequest::stopTimeout},
    {"--upload-timeout", &ConfigRequest::uploadTimeout},
    {"--max-job-size", &ConfigRequest::maxJobSize},
    {"--result-timeout", &ConfigRequest::resultTimeout},
    {"--per-address", &ConfigRequest::perAddress},
};

// Exact, case-sensitive match. Returns null for --language, --settings, --show and anything
// unknown, which the caller tells apart by name.
const TextOption* FindTextOption(const std::string& name) {
    for (const TextOption& option : kTextOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// Options of the config command, as "--name value" or "--name=value".
bool ParseConfigOptions(const std::vector<std::string>& words, ConfigRequest& request,
                        std::string& settingsFolder, std::string& error) {
    // The index is advanced inside the loop too, when an option takes the following word as its
    // value.
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string name = words[i];
        std::optional<std::string> value;
        // Only the first '=' splits, so "--allow=a,b" gives name "--allow" and value "a,b", and
        // "--tool=x=y" gives value "x=y". A word not starting with "--", such as "x=y", stays
        // whole and is refused below as an unexpected argument.
        const std::size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        // --show takes no value. "--show=1" fails this test, is not in kTextOptions, and so is
        // reported as an unknown option.
        if (name == "--show" && !value) {
            request.show = true;
            continue;
        }
        const TextOption* text = FindTextOption(name);
        // The message depends on the leading dash: "-p" is an unknown option, while "port" is an
        // unexpected argument.
        if (name != "--language" && name != "--settings" && text == nullptr) {
            error = name.compare(0, 1, "-") == 0 ? "unknown option " + name + " (see --help)"
                                                 : "unexpected argument " + name + " (see --help)";
            return false;
        }
        // With no "=", the next word is the value whatever it looks like. For example, "--port
        // --tool" stores "--tool" as the port text, for config to judge.
        if (!value) {
            if (i + 1 >= words.size()) {
                error = name + " needs a value (see --help)";
                return false;
            }
            value = words[++i];
        }
        if (name == "--settings") {
            // Only --settings refuses an empty value here; "--port=" stores an empty string, which
            // is present and so counts as a change for config to judge.
            if (value->empty()) {
                error = "--settings needs a folder (see --help)";
                return false;
            }
            // A repeated --settings, like any repeated option, keeps the last value given.
            settingsFolder = *value;
        } else if (name == "--language") {
            if (*value == "ja") {
                request.languageOffset = kLanguageJapanese;
            } else if (*value == "en") {
                request.languageOffset = kLanguageEnglish;
            } else {
                error = "--language takes ja or en, not \"" + *value + "\" (see --help)";
                return false;
            }
        } else {
            // The text is stored unchecked; RunConfigCommand judges it against its range.
            request.*(text->field) = *value;
        }
    }
    return true;
}

}  // namespace

// Neither show nor the settings folder counts as a change: only values that would be written to a
// settings file do.
bool ConfigRequest::ChangesSomething() const {
    if (languageOffset) return true;
    for (const TextOption& option : kTextOptions) {
        if (this->*(option.field)) return true;
    }
    return false;
}

// The returned line is kServe with no folder when there are no arguments, otherwise the command
// that the first word selects. Every refusal comes back as kRefused from Refuse, never as a
// partial result.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    // argv[0], the program name, is skipped. With argc 0 both ends are argv itself, giving an
    // empty list instead of reading past the array.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    CommandLine line;
    // Help wins over everything, even a malformed line or "-h" given as an option's value: "config
    // --port -h" prints help.
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            line.command = Command::kHelp;
            return line;
        }
    }
    // No arguments means serve with the settings folder found by the usual search.
    if (words.empty()) return line;
    if (words[0] == "--version") {
        // "--version --help" never reaches here, since the help scan above already returned.
        if (words.size() > 1) return Refuse("--version takes no arguments (see --help)");
        line.command = Command::kVersion;
        return line;
    }
    if (words[0] == "config") {
        line.command = Command::kConfig;
        std::string error;
        // Dropping "config" leaves only options, so ParseConfigOptions sees "--port 80" from
        // "config --port 80".
        words.erase(words.begin());
        if (!ParseConfigOptions(words, line.config, line.settingsFolder, error)) {
            return Refuse(error);
        }
        // "config --show --settings DIR" is allowed, since the folder is not a change, but "config
        // --show --port 80" is refused.
        if (line.config.show && line.config.ChangesSomething()) {
            return Refuse("--show changes nothing: give it alone (see --help)");
        }
        return line;
    }
    // The server form reuses the config parser over all words, so "--settings A --settings B" is
    // accepted and B is used. Any other option it takes is refused just below.
    if (words[0] == "--settings" || words[0].compare(0, 11, "--settings=") == 0) {
        // The server's only option.
        std::string error;
        if (!ParseConfigOptions(words, line.config, line.settingsFolder, error)) {
            return Refuse(error);
        }
        // A --language or any kTextOptions entry parses cleanly above but is turned away here,
        // pointing the user to config.
        if (line.config.show || line.config.ChangesSomething()) {
            return Refuse(
                "the server takes no option but --settings: config changes settings "
                "(see --help)");
        }
        return line;
    }
    // The dash decides the message: "--port 80" alone is an unknown option, while "start" is an
    // unknown command.
    if (words[0].compare(0, 1, "-") == 0) {
        return Refuse("unknown option " + words[0] + " (see --help)");
    }
    return Refuse("unknown command " + words[0] + " (see --help)");
}

}  // namespace quarnelle::headless
