#pragma once

// The stand-in PowerPoint ("PowerPoint.Application", model "powerpoint").
//
// Instance state: {"id", "visible" (default -1: PowerPoint reports its visibility as a number),
//                  "name" (default "Microsoft PowerPoint"),
//                  "presentations": [...],
//                  "active_presentation" (a presentation id; null: none; absent: the first
//                                         presentation that is not in Protected View),
//                  "active_protected_view_window" (id of a presentation in Protected View)}
// Presentation state: {"id" (default: the full name), "full_name" (a path, a cloud URL, or the
//                      bare name of an unsaved presentation), "name" (default: the last segment
//                      of the full name), "properties" (as in office_common.h),
//                      "protected_view", "rot", "rot_name", "faults",
//                      "slides": [{"shapes": [shape, ...], "faults"}]}
// A shape is a text (a shape whose text frame holds that text) or a node {"name",
// "has_text_frame" (default true), "text" (default empty; TextFrame.HasText is whether it is not
// empty), "faults"}. As in PowerPoint, ActivePresentation fails when no presentation is active,
// and HasTextFrame / HasText answer -1 (true) or 0 (false).

#include <memory>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* POWERPOINT_APP_MODEL = "powerpoint";
inline constexpr const char* POWERPOINT_PROG_ID = "PowerPoint.Application";

std::shared_ptr<const AppModel> make_powerpoint_app_model();

}  // namespace orvane::standin
