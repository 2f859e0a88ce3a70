#pragma once

// The stand-in Word ("Word.Application", model "word").
//
// Instance state: {"id", "visible" (default true), "name" (default "Microsoft Word"),
//                  "documents": [...],
//                  "active_document" (a document id; null: none; absent: the first document that
//                                     is not in Protected View),
//                  "active_protected_view_window" (id of a document in Protected View; absent or
//                                                  null: none)}
// Document state: {"id" (default: the full name), "full_name", "name" (default: the last segment
//                  of the full name), "text" (the main story; positions are UTF-16 code units),
//                  "properties": {...} (office_common.h),
//                  "sections": [{"headers": [text, ...], "footers": [text, ...]}] (default one
//                              section; each collection has Word's three members: primary, first
//                              page, even pages; missing texts are empty),
//                  "protected_view" (true: shown in a Protected View window, not in Documents),
//                  "rot", "rot_name", "faults"}

#include <memory>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* WORD_APP_MODEL = "word";
inline constexpr const char* WORD_PROG_ID = "Word.Application";

std::shared_ptr<const AppModel> make_word_app_model();

}  // namespace orvane::standin
