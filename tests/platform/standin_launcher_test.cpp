// The launcher of a stand-in session records every program start and every opened URL, in order,
// for the scenario's browser and for tests; faults written to the session make it fail.
#include "platform/standin/launcher_standin.h"

#include <gtest/gtest.h>

#include "platform/standin/journal.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using Start = test::StandinSession::ProgramStart;

TEST(StandinLauncher, RecordsStartsAndUrlsInOrderAcrossProcesses) {
  test::StandinSession session;
  standin::StandinLauncher launcher(session.dir()), other_process(session.dir());
  launcher.start_program("/opt/orvane/OrvaneUpdater.exe", {"/silentall"});
  other_process.open_url("https://auth.example.com/authorize?state=a b&x=\xc3\xa9");
  launcher.start_program("C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe",
                         {"https://auth.example.com/authorize?state=2"});
  launcher.open_url("https://second.example.com/");

  EXPECT_EQ(session.programs_started(),
            (std::vector<Start>{{"/opt/orvane/OrvaneUpdater.exe", {"/silentall"}},
                                {"C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe",
                                 {"https://auth.example.com/authorize?state=2"}}}));
  EXPECT_EQ(session.urls_opened(),
            (std::vector<std::string>{"https://auth.example.com/authorize?state=a b&x=\xc3\xa9",
                                      "https://second.example.com/"}));
  const auto lines = standin::read_journal(session.dir() / standin::LAUNCHER_FILE);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].value("kind", ""), "url");
  EXPECT_EQ(lines[1].value("version", 0), standin::LAUNCHER_FORMAT_VERSION);
}

TEST(StandinLauncher, AFaultFailsTheOperationWithItsMessageAndRecordsNothing) {
  test::StandinSession session;
  standin::StandinLauncher launcher(session.dir());
  session.set_launcher_fault("open_url", "No application is associated with this URL.");
  try {
    launcher.open_url("https://x.example.com/");
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No application is associated with this URL.");
  }
  launcher.start_program("/bin/tool", {});  // the other operation still works
  session.set_launcher_fault("start_program", "The system cannot find the file specified.");
  EXPECT_THROW(launcher.start_program("/bin/tool", {}), std::runtime_error);

  session.set_launcher_fault("open_url", std::nullopt);
  launcher.open_url("https://y.example.com/");
  EXPECT_EQ(session.urls_opened(), std::vector<std::string>{"https://y.example.com/"});
  EXPECT_EQ(session.programs_started(), (std::vector<Start>{{"/bin/tool", {}}}));
}

// Files of the session exist (the contract's case); a Windows path does not on this system.
TEST(StandinLauncher, FilesExistOnTheRealFileSystemOnly) {
  test::StandinSession session;
  standin::StandinLauncher launcher(session.dir());
  EXPECT_FALSE(
      launcher.file_exists("C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"));
}

TEST(StandinJournal, ALineStillBeingWrittenIsNotRead) {
  test::StandinSession session;
  const auto file =
      session.write_file("j.jsonl", "{\"version\": 1, \"kind\": \"url\"}\n\n{\"version\": 1, \"ki");
  const auto lines = standin::read_journal(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value("kind", ""), "url");
  EXPECT_THROW(standin::read_journal(session.write_file("bad.jsonl", "{oops}\n")),
               std::runtime_error);
  EXPECT_TRUE(standin::read_journal(session.dir() / "none.jsonl").empty());
}

}  // namespace
}  // namespace orvane
