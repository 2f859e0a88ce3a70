#include "platform/standin/windows_standin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/standin/desktop_state.h"
#include "platform/standin/session.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

class StandinWindowsTest : public ::testing::Test {
 protected:
  test::StandinSession session;
  standin::StandinWindows windows{session.dir()};
};

// The port's promises are checked on every backend by tests/contract/windows_contract.h; these are
// the session's own rules.

TEST_F(StandinWindowsTest, NoWindowIsInFrontUntilTheSessionNamesOne) {
  EXPECT_EQ(windows.foreground_window(), std::nullopt);
  auto word = session.open_window(100, "WINWORD.EXE", "Brief.docx - Word");
  EXPECT_THAT(windows.foreground_window(), Optional(word));
  session.set_foreground(std::nullopt);
  EXPECT_EQ(windows.foreground_window(), std::nullopt);
}

TEST_F(StandinWindowsTest, ReportsExecutableNamesExactlyAsGiven) {
  session.add_process(300, "Chrome.exe");
  session.add_process(301, "NOTEPAD.EXE");
  EXPECT_EQ(windows.process_executable_name(300), "Chrome.exe");
  EXPECT_EQ(windows.process_executable_name(301), "NOTEPAD.EXE");
}

TEST_F(StandinWindowsTest, AWindowWhoseProcessIsGone) {
  auto w = session.open_window(400, "notepad.exe", "notes.txt - Notepad");

  // Exited but still known (a handle is held somewhere): the name can still be had.
  session.set_process_running(400, false);
  EXPECT_EQ(windows.process_executable_name(400), "notepad.exe");

  // Gone from the process table: the window still names it, the process cannot be asked.
  session.remove_process(400);
  EXPECT_EQ(windows.window_process_id(w), 400u);
  EXPECT_THROW(windows.process_executable_name(400), std::runtime_error);
}

TEST_F(StandinWindowsTest, TheForegroundMayNameAClosedWindow) {
  auto w = session.open_window(500, "calc.exe", "Calculator");
  session.remove_window(w);
  // As it can on Windows for a moment; asking the window fails (the contract's case).
  EXPECT_THAT(windows.foreground_window(), Optional(w));
  EXPECT_THROW(windows.window_title(w), std::runtime_error);
}

TEST_F(StandinWindowsTest, ATitleThatCannotBeRead) {
  standin::DesktopWindow w;
  w.pid = 600;
  w.title = "hidden";
  w.title_error = "Access is denied.";
  auto handle = session.add_window(w);
  try {
    windows.window_title(handle);
    FAIL() << "the title was read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Access is denied.");
  }
}

TEST_F(StandinWindowsTest, AMissingDesktopFileIsAnEmptyDesktop) {
  session.open_window(700, "slack.exe", "Slack");
  std::filesystem::remove(session.dir() / standin::DESKTOP_FILE);
  EXPECT_EQ(windows.foreground_window(), std::nullopt);
  EXPECT_FALSE(windows.process_running(700));
  EXPECT_THROW(windows.process_executable_name(700), std::runtime_error);

  standin::StandinWindows nowhere(session.dir() / "no-such-folder");
  EXPECT_EQ(nowhere.foreground_window(), std::nullopt);
}

TEST_F(StandinWindowsTest, DamagedOrForeignFilesFailLoudly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"version\": 1, \"foreground\": ", "cannot parse"},
      {"{\"version\": 2, \"windows\": []}", "version"},
      {"{\"windows\": []}", "version"},
      {"[1, 2]", "object"},
      {"{\"version\": 1, \"windows\": [{\"pid\": 5}]}", "windows[0]: missing \"handle\""},
      {"{\"version\": 1, \"windows\": [{\"handle\": 7, \"pid\": -1}]}", "\"pid\""},
      {"{\"version\": 1, \"processes\": [{\"pid\": 5, \"running\": \"yes\"}]}", "\"running\""},
      {"{\"version\": 1, \"foreground\": \"0x1\"}", "\"foreground\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    session.write_file(standin::DESKTOP_FILE, text);
    try {
      windows.foreground_window();
      FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
}

TEST_F(StandinWindowsTest, AFileRewrittenByAnotherWriterIsPickedUpAtTheNextCall) {
  session.open_window(800, "zoom.exe", "Zoom Meeting");
  // The scenario player writes its own JSON text, not through the fixture.
  standin::write_state(session.dir() / standin::DESKTOP_FILE, Json::parse(R"({
    "version": 1, "foreground": 4096,
    "windows": [{"handle": 4096, "pid": 900, "title": "Budget.xlsx - Excel"}],
    "processes": [{"pid": 900, "exe_name": "EXCEL.EXE"}]})"));
  EXPECT_THAT(windows.foreground_window(), Optional(platform::WindowHandle{4096}));
  EXPECT_EQ(windows.window_title(4096), "Budget.xlsx - Excel");
  EXPECT_EQ(windows.process_executable_name(900), "EXCEL.EXE");
  EXPECT_TRUE(windows.process_running(900));  // "running" defaults to true
  EXPECT_FALSE(windows.process_running(800));
}

TEST_F(StandinWindowsTest, AReaderNeverSeesAHalfWrittenFile) {
  auto a = session.open_window(1, "a.exe", std::string(4000, 'a'));
  auto b = session.open_window(2, "b.exe", std::string(4000, 'b'));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) session.set_foreground(i % 2 ? a : b);
    done = true;
  });
  int reads = 0;
  while (!done) {
    auto fg = windows.foreground_window();
    ASSERT_TRUE(fg == a || fg == b);
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
}

TEST(DesktopState, JsonFormRoundTrips) {
  standin::DesktopState state;
  state.foreground = 42;
  standin::DesktopWindow w;
  w.handle = 42;
  w.pid = 7;
  w.title = "Notes \u2014 caf\u00e9";
  w.title_error = "denied";
  w.uia_element = false;
  w.edits = {{"Address and search bar", "example.com"}, {"Find", ""}};
  w.uia_delay_ms = 250;
  w.uia_error = "The operation timed out.";
  state.windows.push_back(w);
  state.processes.push_back({7, "chrome.exe", false});

  auto back = standin::parse_desktop(standin::desktop_to_json(state));
  EXPECT_EQ(back.foreground, state.foreground);
  ASSERT_EQ(back.windows.size(), 1u);
  const auto& bw = back.windows[0];
  EXPECT_EQ(bw.handle, 42u);
  EXPECT_EQ(bw.pid, 7u);
  EXPECT_EQ(bw.title, w.title);
  EXPECT_EQ(bw.title_error, w.title_error);
  EXPECT_FALSE(bw.uia_element);
  ASSERT_EQ(bw.edits.size(), 2u);
  EXPECT_EQ(bw.edits[0].name, "Address and search bar");
  EXPECT_EQ(bw.edits[0].value, "example.com");
  EXPECT_EQ(bw.uia_delay_ms, 250);
  EXPECT_EQ(bw.uia_error, w.uia_error);
  ASSERT_EQ(back.processes.size(), 1u);
  EXPECT_EQ(back.processes[0].exe_name, "chrome.exe");
  EXPECT_FALSE(back.processes[0].running);
}

}  // namespace
}  // namespace orvane
