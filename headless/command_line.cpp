#include "headless/command_line.h"

#include <vector>

#include "config/texts.h"

namespace quarnelle::headless {

const char kUsage[] =
    "usage: quarnelle-server\n"
    "       quarnelle-server config [--language ja|en] [--port N] [--tool PATH]\n"
    "       quarnelle-server --version | --help\n"
    "\n"
    "Without arguments it runs the server in the foreground: it listens on the\n"
    "stored port and runs the Mogul tool for each client's job. Messages, a line\n"
    "when it listens and a line per session go to standard error; each session is\n"
    "also logged to TarnisLog.txt in $TMPDIR/VELDAN_MOGUL_TEMP ($TMPDIR: /tmp\n"
    "when unset).\n"
    "\n"
    "The settings live in Veldan/Quarnelle below the folder $ALLUSERSPROFILE\n"
    "names, or below the program's own folder when it names nothing that exists.\n"
    "\n"
    "config stores the settings given; the others keep their stored values:\n"
    "  --language ja|en   language of the messages (Japanese or English)\n"
    "  --port N           listening port, 1 to 65535\n"
    "  --tool PATH        path of the mogul program (stored as a full path)\n"
    "\n"
    "signals:\n"
    "  SIGTERM, SIGINT    stop the server and exit with status 0\n"
    "  SIGHUP             read the settings again and restart the server on the\n"
    "                     stored port; a session in progress runs to its end.\n"
    "                     When the restart fails, the message is printed and the\n"
    "                     process keeps running without a server until the next\n"
    "                     SIGHUP.\n"
    "\n"
    "exit status: 0 normal end; 1 the server could not start, or config could not\n"
    "save every setting or the tool it saved does not exist; 2 bad arguments or an\n"
    "invalid port (nothing saved)\n";

namespace {

CommandLine Refuse(const std::string& why) {
    CommandLine refused;
    refused.command = Command::kRefused;
    refused.error = why;
    return refused;
}

// Options of the config command, as "--name value" or "--name=value".
bool ParseConfigOptions(const std::vector<std::string>& words, ConfigRequest& request,
                        std::string& error) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string name = words[i];
        std::optional<std::string> value;
        const std::size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        if (name != "--language" && name != "--port" && name != "--tool") {
            error = name.compare(0, 1, "-") == 0 ? "unknown option " + name + " (see --help)"
                                                 : "unexpected argument " + name + " (see --help)";
            return false;
        }
        if (!value) {
            if (i + 1 >= words.size()) {
                error = name + " needs a value (see --help)";
                return false;
            }
            value = words[++i];
        }
        if (name == "--language") {
            if (*value == "ja") {
                request.languageOffset = kLanguageJapanese;
            } else if (*value == "en") {
                request.languageOffset = kLanguageEnglish;
            } else {
                error = "--language takes ja or en, not \"" + *value + "\" (see --help)";
                return false;
            }
        } else if (name == "--port") {
            request.port = *value;
        } else {
            request.toolPath = *value;
        }
    }
    return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    CommandLine line;
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            line.command = Command::kHelp;
            return line;
        }
    }
    if (words.empty()) return line;
    if (words[0] == "--version") {
        if (words.size() > 1) return Refuse("--version takes no arguments (see --help)");
        line.command = Command::kVersion;
        return line;
    }
    if (words[0] == "config") {
        line.command = Command::kConfig;
        std::string error;
        words.erase(words.begin());
        if (!ParseConfigOptions(words, line.config, error)) return Refuse(error);
        return line;
    }
    if (words[0].compare(0, 1, "-") == 0) {
        return Refuse("unknown option " + words[0] + " (see --help)");
    }
    return Refuse("unknown command " + words[0] + " (see --help)");
}

}  // namespace quarnelle::headless
