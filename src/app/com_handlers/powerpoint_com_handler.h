#pragma once

// The PowerPoint reader of the content worker: the active presentation (or the one shown in
// Protected View) as a PowerpointProps record whose content holds the texts of the first slides.

#include <optional>
#include <string>

#include "app/com_handlers/base_com_handler.h"

namespace orvane {

// Slides whose texts are read; slide_count still reports them all.
inline constexpr std::int64_t POWERPOINT_SLIDE_LIMIT = 10;

class PowerPointComHandler final : public BaseComHandler {
 public:
  PowerPointComHandler(AutomationRuntime& runtime, Logger& log);

  // "Slide {number}:\n", then the text of each shape with a text frame that has text, each
  // followed by "\n", in the order of the slide's shapes; taken as PowerPoint gives it.
  static std::string slide_text(const AutoValue& slide, std::int64_t number);

 protected:
  AutoObject _get_active_object() override;
  // Every step fails on its own: it is logged and the record keeps that step's defaults.
  std::optional<Json> _read_active_object(const AutoObject& presentation) override;
};

}  // namespace orvane
