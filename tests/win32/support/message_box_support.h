#pragma once

// Message boxes as the user sees them: found by their title, read from their controls, and
// closed with OK.

#include <windows.h>

#include <chrono>
#include <string>

namespace orvane::win32::test {

// The visible message box of that title once it appears; null when none does within `limit`.
HWND wait_for_message_box(const std::string& title, std::chrono::milliseconds limit);
// The box's title and its message text.
std::string message_box_title(HWND box);
std::string message_box_text(HWND box);
// "error" or "warning": the system icon that the box's icon looks most like; empty when the box
// shows no icon.
std::string message_box_kind(HWND box);
// What a click on OK sends.
void press_ok(HWND box);

}  // namespace orvane::win32::test
