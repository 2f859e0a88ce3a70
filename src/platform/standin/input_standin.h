#pragma once

#include <filesystem>

#include "platform/input_port.h"

namespace orvane::standin {

// The user's input in a stand-in session: the moment desktop.json gives as the last input,
// against the wall clock of this computer.
class StandinInput final : public platform::InputPort {
 public:
  explicit StandinInput(std::filesystem::path session);

  std::optional<std::chrono::milliseconds> time_since_last_input() override;

 private:
  std::filesystem::path session_;
};

}  // namespace orvane::standin
