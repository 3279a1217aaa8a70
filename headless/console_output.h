#pragma once

#include <string>

#include "config/message_display.h"

namespace quarnelle::headless {

// Writes "quarnelle-server: <text>" and a line end to standard error in one
// write, so that lines from the server threads never run into each other.
// These operational lines are English; the numbered texts come through the
// message display in the user's language.
void LogLine(const std::string& text);

// Tells the operator how to give the server its tool.
void PrintToolHint();

// Shows every message as the platform does (a line on standard error) and
// remembers whether one of them said that the tool is not configured. It is
// installed as the message display while it exists. Main thread only.
class ConsoleMessages : public MessageDisplay {
  public:
    ConsoleMessages();
    ~ConsoleMessages() override;
    ConsoleMessages(const ConsoleMessages&) = delete;
    ConsoleMessages& operator=(const ConsoleMessages&) = delete;

    void Show(int textNumber, const std::string& text, const std::string& suffix) override;

    // Whether such a message was shown since the last call.
    bool TakeToolNotConfigured();

  private:
    bool toolNotConfigured_ = false;
};

}  // namespace quarnelle::headless
