#pragma once

// The Word reader of the content worker: the active document (or the one shown in Protected View)
// as a WordProps record.

#include <optional>

#include "app/com_handlers/base_com_handler.h"

namespace orvane {

// Character positions of the main text that are read; content_len still reports the whole length.
inline constexpr std::int64_t WORD_CONTENT_LIMIT = 20000;

class WordComHandler final : public BaseComHandler {
 public:
  WordComHandler(AutomationRuntime& runtime, Logger& log);

 protected:
  AutoObject _get_active_object() override;
  // Every step fails on its own: it is logged and the record keeps that step's defaults.
  std::optional<Json> _read_active_object(const AutoObject& doc) override;
};

}  // namespace orvane
