#pragma once

// What every windows-and-processes backend promises (platform/windows_port.h), written once and
// run against each: instantiate WindowsContract with a backend type that has
//   std::unique_ptr<platform::WindowsPort> make();
//   WindowHandle open_window(title);       a window of own_process(), brought to the front
//   void bring_to_front(WindowHandle);
//   void set_title(WindowHandle, title);
//   void close_window(WindowHandle);
//   ProcessId own_process();  std::string own_executable_name();   the name without its folder
//   ProcessId ended_process();            a process that has ended while something still holds it
//   void release_process(ProcessId);      lets go of it, so the system forgets it
//   ProcessId unknown_process();          an id no process has

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/windows_port.h"

namespace orvane::contract {

template <class Backend>
class WindowsContract : public ::testing::Test {
 protected:
  template <class Call>
  static std::string failure_of(Call call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no failure";
  }

  Backend backend;
  std::unique_ptr<platform::WindowsPort> windows = backend.make();
};
TYPED_TEST_SUITE_P(WindowsContract);

TYPED_TEST_P(WindowsContract, TheWindowInFrontWithItsProcessAndTitle) {
  auto& windows = *this->windows;
  const auto window = this->backend.open_window("Brief.docx - Word");
  EXPECT_EQ(windows.foreground_window(), window);
  EXPECT_EQ(windows.window_process_id(window), this->backend.own_process());
  EXPECT_EQ(windows.window_title(window), "Brief.docx - Word");

  std::string accented_long;
  for (int i = 0; i < 1000; ++i) accented_long += "\xC3\xA9";  // 1000 UTF-16 units, 2000 bytes
  const struct {
    const char* what;
    std::string title;
  } titles[] = {
      {"non-ASCII",
       "Bericht \xC3\xBC"
       "ber Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x80\x94 Notepad"},
      // Crosses the system call as a UTF-16 surrogate pair.
      {"outside the Basic Multilingual Plane", "Notes \xF0\x9F\x93\x84 \xF0\x9F\x98\x80"},
      {"empty", ""},
      {"1000 characters", std::string(1000, 'x')},
      {"1000 non-ASCII characters", accented_long},
  };
  for (const auto& [what, title] : titles) {
    SCOPED_TRACE(what);
    this->backend.set_title(window, title);
    EXPECT_EQ(windows.window_title(window), title);
  }
}

TYPED_TEST_P(WindowsContract, TheForegroundFollowsTheWindowBroughtToTheFront) {
  auto& windows = *this->windows;
  const auto first = this->backend.open_window("first");
  const auto second = this->backend.open_window("second");
  ASSERT_NE(first, second);
  EXPECT_EQ(windows.foreground_window(), second);
  this->backend.bring_to_front(first);
  EXPECT_EQ(windows.foreground_window(), first);
  EXPECT_EQ(windows.window_title(second), "second") << "a window behind can be asked as well";
}

TYPED_TEST_P(WindowsContract, AClosedWindowIsAFailureWithTheSystemsMessage) {
  auto& windows = *this->windows;
  const auto window = this->backend.open_window("short-lived");
  this->backend.close_window(window);
  using ::testing::HasSubstr;
  EXPECT_THAT(this->failure_of([&] { windows.window_process_id(window); }),
              HasSubstr("Invalid window handle"));
  EXPECT_THAT(this->failure_of([&] { windows.window_title(window); }),
              HasSubstr("Invalid window handle"));
}

TYPED_TEST_P(WindowsContract, TheExecutableNameOfARunningProcessWithoutItsFolder) {
  auto& windows = *this->windows;
  const auto pid = this->backend.own_process();
  const std::string name = windows.process_executable_name(pid);
  EXPECT_EQ(name, this->backend.own_executable_name());
  EXPECT_EQ(name.find_first_of("\\/"), std::string::npos) << name;
  EXPECT_TRUE(windows.process_running(pid));
}

TYPED_TEST_P(WindowsContract, AProcessThatEndedIsNotRunning) {
  auto& windows = *this->windows;
  const auto pid = this->backend.ended_process();
  // Still held somewhere, the ended process keeps its id; it is not running, though.
  EXPECT_FALSE(windows.process_running(pid));
  this->backend.release_process(pid);
  EXPECT_FALSE(windows.process_running(pid));
}

TYPED_TEST_P(WindowsContract, AnUnknownProcessIsNotRunningAndHasNoName) {
  auto& windows = *this->windows;
  const auto pid = this->backend.unknown_process();
  EXPECT_FALSE(windows.process_running(pid));
  EXPECT_NE(this->failure_of([&] { windows.process_executable_name(pid); }), "no failure");
}

REGISTER_TYPED_TEST_SUITE_P(WindowsContract, TheWindowInFrontWithItsProcessAndTitle,
                            TheForegroundFollowsTheWindowBroughtToTheFront,
                            AClosedWindowIsAFailureWithTheSystemsMessage,
                            TheExecutableNameOfARunningProcessWithoutItsFolder,
                            AProcessThatEndedIsNotRunning,
                            AnUnknownProcessIsNotRunningAndHasNoName);

}  // namespace orvane::contract
