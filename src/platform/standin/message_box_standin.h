#pragma once

#include <chrono>
#include <filesystem>

#include "platform/message_box.h"
#include "utils/clock.h"

namespace orvane::standin {

// Every box shown in a session is one file message_boxes/<id>.json, written "open" by the program
// and rewritten "closed" by whoever plays the user.
inline constexpr const char* MESSAGE_BOX_DIR = "message_boxes";
inline constexpr int MESSAGE_BOX_FORMAT_VERSION = 1;

// The file name of box `id` ("000007.json"): numbers in a fixed width sort in the order shown.
std::string message_box_file_name(int id);

// Message boxes of a stand-in session. show() records the box and then looks every `poll`, waiting
// on `clock`, until its file says "closed" or is gone.
class StandinMessageBoxes final : public platform::MessageBoxPort {
 public:
  static constexpr std::chrono::milliseconds POLL_INTERVAL{50};

  explicit StandinMessageBoxes(std::filesystem::path session, Clock& clock = system_clock(),
                               std::chrono::milliseconds poll = POLL_INTERVAL);

  void show(platform::MessageBoxKind kind, const std::string& title,
            const std::string& text) override;

 private:
  // Writes the open box under a new id, unique in the session, and returns its file.
  std::filesystem::path record_open_box(platform::MessageBoxKind kind, const std::string& title,
                                        const std::string& text);
  bool closed(const std::filesystem::path& file) const;

  std::filesystem::path folder_;
  Clock& clock_;
  std::chrono::milliseconds poll_;
};

}  // namespace orvane::standin
