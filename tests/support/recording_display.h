#pragma once

#include <string>
#include <vector>

#include "config/message_display.h"

namespace quarnelle::testing {

// Records every message instead of showing it, for as long as it lives.
class RecordingDisplay : public MessageDisplay {
  public:
    struct Shown {
        int textNumber;
        std::string text;
        std::string suffix;
    };

    RecordingDisplay() { SetMessageDisplay(this); }
    ~RecordingDisplay() override { SetMessageDisplay(nullptr); }

    void Show(int textNumber, const std::string& text, const std::string& suffix) override {
        shown.push_back({textNumber, text, suffix});
    }

    // The numbers shown, in order.
    std::vector<int> Numbers() const {
        std::vector<int> numbers;
        for (const Shown& message : shown) numbers.push_back(message.textNumber);
        return numbers;
    }

    std::vector<Shown> shown;
};

}  // namespace quarnelle::testing
