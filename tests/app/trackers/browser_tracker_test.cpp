#include "app/trackers/browser_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/standin_session.h"
#include "utils/ascii_case.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::RecordingLogger;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kChromeBar = "Address and search bar";
constexpr const char* kFirefoxBar = "Search with Google or enter address";
constexpr const char* kFirefoxOldBar = "Enter Search or Address";
constexpr const char* kStamp = "2026-03-02T09:15:00Z";

class BrowserTrackerTest : public ::testing::Test {
 protected:
  std::unique_ptr<BrowserTracker> make_tracker(const std::string& process_name,
                                               AppName kind = AppName::CHROME,
                                               std::vector<std::string> excluded_sites = {}) {
    return std::make_unique<BrowserTracker>(TrackerProps{process_name, 4242, kind},
                                            TrackerServices{&clock, 1ms, &publisher, nullptr, &log},
                                            observed, uia, std::move(excluded_sites));
  }
  Seconds searched() const { return clock.now() - start; }

  test::StandinSession session;
  test::FakeClock clock;
  SysTime start = clock.now();
  standin::StandinWindows windows{session.dir()};
  test::ObservedWindows observed{windows};
  standin::StandinUiAutomation uia{session.dir(), clock};
  test::RecordingPublisher publisher{clock};
  RecordingLogger log;
};

// create_entry runs on a thread that track() has prepared; these tests prepare it themselves.
class BrowserSampleTest : public BrowserTrackerTest {
 protected:
  std::unique_ptr<platform::UiaThreadScope> prepared = uia.prepare_thread();
};

struct AddressCase {
  std::string address;
  std::string domain;
  std::string entry_id;
  std::string display_name;
};

TEST_F(BrowserSampleTest, DomainEntryIdAndDisplayNameFromTheAddress) {
  const std::vector<AddressCase> cases = {
      // host and path without a scheme
      {"example.com/path/page.html", "example.com", "example.com", ""},
      // scheme, mixed-case host and port: kept as written, identified lower-cased
      {"HTTPS://Docs.Example.COM:8443/a?b=c", "Docs.Example.COM:8443", "docs.example.com:8443", ""},
      {"https://App.VanTrel.io/time-entries", "App.VanTrel.io", "app.vantrel.io", "Vantrel"},
      {"portal.vantrel.com", "portal.vantrel.com", "portal.vantrel.com", "Vantrel"},
      // a typed search phrase is taken as a host name up to the first "/", "?" or "#"
      {"Best Pizza near me", "Best Pizza near me", "best pizza near me", ""},
      {"what is a/b?", "what is a", "what is a", ""},
      {"x.example#top", "x.example", "x.example", ""},
      {"y.example?q=1", "y.example", "y.example", ""},
      {"localhost:3000/api", "localhost:3000", "localhost:3000", ""},
      {"user:secret@Host.example/x", "user:secret@Host.example", "user:secret@host.example", ""},
      // no scheme, but "://" in the query: parsed unchanged, no authority
      {"google.com/search?q=https://Vantrel.com", "", "google.com/search?q=https://vantrel.com",
       ""},
      {"view-source:https://example.com/", "", "view-source:https://example.com/", ""},
      {"file:///C:/Work/Brief.PDF", "", "file:///c:/work/brief.pdf", ""},
      {"M\u00dcNCHEN.example/\u00c4", "M\u00dcNCHEN.example", "m\u00fcnchen.example", ""},
  };
  auto tracker = make_tracker("chrome.exe");
  auto w = session.open_browser(4242, "chrome.exe", "Page - Google Chrome", kChromeBar, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    session.set_edit(w, kChromeBar, c.address);
    BrowserEntry e = tracker->create_entry(kStamp);
    EXPECT_EQ(e.url, c.address);
    EXPECT_EQ(e.domain, c.domain);
    EXPECT_EQ(e.entry_id, c.entry_id);
    EXPECT_EQ(e.display_name, c.display_name);
    EXPECT_EQ(e.page_title, "Page");
    EXPECT_EQ(e.process_name, "chrome.exe");
    EXPECT_EQ(e.start_time, kStamp);
  }
}

TEST_F(BrowserSampleTest, AnEmptyAddressIsIdentifiedByTheProcessName) {
  auto tracker = make_tracker("Chrome.exe");
  session.open_browser(4242, "Chrome.exe", "New Tab - Google Chrome", kChromeBar, "");
  BrowserEntry e = tracker->create_entry(kStamp);
  EXPECT_EQ(e.url, "");
  EXPECT_EQ(e.domain, "");
  EXPECT_EQ(e.entry_id, "chrome.exe");
  EXPECT_EQ(e.process_name, "Chrome.exe");
  EXPECT_EQ(e.page_title, "New Tab");
}

struct TitleCase {
  std::string title;
  std::string page_title;
};

TEST_F(BrowserSampleTest, TitlesLoseOneKnownBrowserSuffix) {
  const std::vector<TitleCase> cases = {
      {"Inbox (3) - Google Chrome", "Inbox (3)"},
      {"Start - Microsoft\u200b Edge", "Start"},
      {"Start - Microsoft Edge", "Start"},
      {"Mozilla Support - Mozilla Firefox", "Mozilla Support"},
      {"Docs - Google Chrome - Google Chrome", "Docs - Google Chrome"},
      {" - Google Chrome", ""},
      {"Lower case - google chrome", "Lower case - google chrome"},
      {"Google Chrome", "Google Chrome"},
      {"Plain title", "Plain title"},
      {"", ""},
  };
  auto tracker = make_tracker("msedge.exe", AppName::EDGE);
  auto w = session.open_browser(4242, "msedge.exe", "", kChromeBar, "example.com");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    session.set_title(w, c.title);
    EXPECT_EQ(tracker->create_entry(kStamp).page_title, c.page_title);
  }
}

struct AddressBarCase {
  std::string process_name;
  std::vector<std::string> bars;  // names of the Edit controls in the window, in tree order
  std::string url;                // expected address
  double seconds;                 // searching time spent
};

TEST_F(BrowserSampleTest, EachBrowserIsSearchedForItsAddressBarNamesInOrder) {
  const std::vector<AddressBarCase> cases = {
      {"chrome.exe", {kChromeBar}, "found.example", 0},
      {"msedge.exe", {kChromeBar}, "found.example", 0},
      {"MSEDGE.EXE", {kChromeBar}, "found.example", 0},
      {"brave.exe", {kChromeBar}, "found.example", 0},
      {"firefox.exe", {kFirefoxBar}, "found.example", 0},
      {"Firefox.exe", {kFirefoxOldBar}, "found.example", 1},
      {"firefox.exe", {kFirefoxOldBar, kFirefoxBar}, "found.example", 0},
      // bounded at one second per name
      {"firefox.exe", {kChromeBar}, "", 2},
      {"chrome.exe", {kFirefoxBar}, "", 1},
      {"chrome.exe", {}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.process_name + " with " + ::testing::PrintToString(c.bars));
    std::vector<standin::EditControl> edits;
    for (const auto& name : c.bars) edits.push_back({name, "found.example"});
    session.open_window(4242, c.process_name, "t", edits);
    auto tracker = make_tracker(c.process_name);
    start = clock.now();
    BrowserEntry e = tracker->create_entry(kStamp);
    EXPECT_EQ(e.url, c.url);
    EXPECT_EQ(searched(), Seconds(c.seconds));
  }
}

TEST_F(BrowserSampleTest, AnAddressBarFoundEmptyEndsTheSearch) {
  auto tracker = make_tracker("firefox.exe", AppName::FIREFOX);
  session.open_window(4242, "firefox.exe", "New Tab - Mozilla Firefox",
                      {{kFirefoxBar, ""}, {kFirefoxOldBar, "other.example"}});
  BrowserEntry e = tracker->create_entry(kStamp);
  EXPECT_EQ(e.url, "");
  EXPECT_EQ(e.entry_id, "firefox.exe");
  EXPECT_EQ(e.page_title, "New Tab");
}

TEST_F(BrowserSampleTest, AutomationFailuresAndTimeOutsGiveAnEmptyAddress) {
  auto tracker = make_tracker("chrome.exe");
  auto w = session.open_browser(4242, "chrome.exe", "Slow - Google Chrome", kChromeBar,
                                "slow.example/x");

  // A tree that answers within the limit is still read.
  session.window(w).uia_delay_ms = 400;
  session.save();
  EXPECT_EQ(tracker->create_entry(kStamp).url, "slow.example/x");

  // One that does not answer within a second is given up.
  session.window(w).uia_delay_ms = 30000;
  session.save();
  start = clock.now();
  BrowserEntry timed_out = tracker->create_entry(kStamp);
  EXPECT_EQ(timed_out.url, "");
  EXPECT_EQ(timed_out.entry_id, "chrome.exe");
  EXPECT_EQ(timed_out.page_title, "Slow");
  EXPECT_EQ(searched(), Seconds(1));
  EXPECT_THAT(log.lines_at(LogLevel::error), IsEmpty());  // not finding the bar is no error

  session.window(w).uia_delay_ms = 0;
  session.window(w).uia_error = "The operation timed out.";
  session.save();
  BrowserEntry failed = tracker->create_entry(kStamp);
  EXPECT_EQ(failed.url, "");
  EXPECT_EQ(failed.entry_id, "chrome.exe");
  EXPECT_EQ(failed.page_title, "Slow");
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error reading browser URL via UIA: The operation timed out."));

  session.window(w).uia_error.reset();
  session.window(w).uia_element = false;
  session.save();
  EXPECT_EQ(tracker->create_entry(kStamp).url, "");
}

TEST_F(BrowserSampleTest, EachSampleReadsWhateverWindowIsInFront) {
  auto tracker = make_tracker("chrome.exe");
  session.open_browser(4242, "chrome.exe", "Mail - Google Chrome", kChromeBar, "mail.example");
  auto notepad = session.open_window(77, "notepad.exe", "todo.txt - Notepad");

  BrowserEntry e = tracker->create_entry(kStamp);
  EXPECT_EQ(e.url, "");
  EXPECT_EQ(e.entry_id, "chrome.exe");
  EXPECT_EQ(e.page_title, "todo.txt - Notepad");

  // Nothing in front, or a window that closed: nothing to read, no failure.
  session.set_foreground(std::nullopt);
  EXPECT_EQ(tracker->create_entry(kStamp).page_title, "");
  session.set_foreground(notepad);
  session.remove_window(notepad);
  BrowserEntry gone = tracker->create_entry(kStamp);
  EXPECT_EQ(gone.url, "");
  EXPECT_EQ(gone.page_title, "");
  EXPECT_EQ(gone.entry_id, "chrome.exe");
  // The address read reports the closed window; the title read fails silently.
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error reading browser URL via UIA: The parameter "
                          "is incorrect."));
}

TEST_F(BrowserSampleTest, PrivateWindowsAndExcludedSitesAreSamplesOfNothing) {
  const struct {
    const char* process;
    const char* title;
    const char* address;
    bool excluded;
  } cases[] = {
      {"msedge.exe", "Bing - [InPrivate] - Microsoft\u200b Edge", "bing.example/search", true},
      {"MSEDGE.EXE", "New InPrivate tab - [InPrivate] - Microsoft Edge", "", true},
      {"firefox.exe", "Search \u2014 Mozilla Firefox Private Browsing", "news.example", true},
      {"firefox.exe", "Search - Mozilla Firefox (Private Browsing)", "news.example", true},
      {"chrome.exe", "Accounts - Online Banking - Google Chrome", "https://Bank.example/acc", true},
      {"chrome.exe", "Plan - Google Chrome", "https://my.health.example/plan", true},
      // The marks count only in the browser that makes them; a page may name them.
      {"chrome.exe", "Edge [InPrivate] tips - Google Chrome", "tips.example", false},
      {"msedge.exe", "Private Browsing - Microsoft Edge", "tips.example", false},
      {"firefox.exe", "Private Browsing explained - Mozilla Firefox", "tips.example", false},
      {"firefox.exe", "Private Browsing - Mozilla Firefox", "tips.example", false},
      {"chrome.exe", "Bank news - Google Chrome", "news.example/bank.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.process) + " " + c.title);
    auto tracker = make_tracker(c.process, AppName::CHROME, {"bank.example", "*.health.example"});
    const auto bar = std::string_view(c.process) == "firefox.exe" ? kFirefoxBar : kChromeBar;
    session.open_browser(4242, c.process, c.title, bar, c.address);
    BrowserEntry e = tracker->create_entry(kStamp);
    EXPECT_EQ(e.excluded, c.excluded);
    if (c.excluded) {
      // Nothing of the window is kept: the entry is only the browser's.
      EXPECT_EQ(e.url, "");
      EXPECT_EQ(e.domain, "");
      EXPECT_EQ(e.page_title, "");
      EXPECT_EQ(e.entry_id, to_lower_ascii(c.process));
    } else {
      EXPECT_EQ(e.url, c.address);
    }
  }
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("bank"), std::string::npos) << line;
    EXPECT_EQ(line.find("health"), std::string::npos) << line;
  }
}

TEST_F(BrowserTrackerTest, AnUnpreparedThreadCannotReadTheAddress) {
  auto tracker = make_tracker("chrome.exe");
  session.open_browser(4242, "chrome.exe", "Mail - Google Chrome", kChromeBar, "mail.example");
  BrowserEntry e = tracker->create_entry(kStamp);
  EXPECT_EQ(e.url, "");
  EXPECT_EQ(e.page_title, "Mail");
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error reading browser URL via UIA: CoInitialize "
                          "has not been called."));
}

TEST_F(BrowserTrackerTest, ChangesAreChangesOfTheAddressTextOnly) {
  auto tracker = make_tracker("chrome.exe");
  auto entry = [](std::string url, std::string title) {
    BrowserEntry e;
    e.url = std::move(url);
    e.page_title = std::move(title);
    return e;
  };
  struct Case {
    BrowserEntry curr, prev;
    bool change;
  };
  std::vector<Case> cases = {
      {entry("a.example/1", "One"), entry("a.example/1", "Two"), false},
      {entry("a.example/2", "One"), entry("a.example/1", "One"), true},
      {entry("A.example/1", "One"), entry("a.example/1", "One"), true},
      {entry("", "One"), entry("", "Two"), false},
      {entry("", ""), entry("a.example", ""), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.curr.url + " after " + c.prev.url);
    EXPECT_EQ(tracker->significant_change(c.curr, c.prev), c.change);
  }
  BrowserEntry same = entry("a.example", "x");
  EXPECT_FALSE(tracker->significant_change(same, same));
}

TEST_F(BrowserTrackerTest, ContentIsNeverRequestedThroughTheWorker) {
  auto tracker = make_tracker("chrome.exe");
  EXPECT_THROW(tracker->get_doc_content<BrowserProps>(), std::logic_error);
}

// Runs the tracker's loop on a thread of its own, as the execution thread does, and reports
// whether that thread was still prepared for UI Automation once track() had returned.
bool run_on_own_thread(BrowserTracker& tracker) {
  bool prepared_after = true;
  std::thread t([&] {
    tracker.track();
    prepared_after = standin::StandinUiAutomation::thread_prepared();
  });
  t.join();
  return prepared_after;
}

TEST_F(BrowserTrackerTest, TrackPreparesItsThreadAndOneAddressIsOneEntry) {
  auto tracker = make_tracker("chrome.exe");
  auto w = session.open_browser(4242, "chrome.exe", "Inbox - Google Chrome", kChromeBar,
                                "mail.example/inbox");
  observed.after_title_read = [&](int n) {
    if (n == 1) session.set_title(w, "Inbox (1) - Google Chrome");
    if (n == 2) tracker->stop();
  };
  EXPECT_FALSE(run_on_own_thread(*tracker));

  auto records = publisher.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source_kind, AppName::CHROME);
  const Json& e = records[0].entry;
  EXPECT_EQ(e["url"], "mail.example/inbox");
  EXPECT_EQ(e["domain"], "mail.example");
  EXPECT_EQ(e["entry_id"], "mail.example");
  EXPECT_EQ(e["page_title"], "Inbox (1)");  // the later title
  EXPECT_EQ(e["process_name"], "chrome.exe");
}

TEST_F(BrowserTrackerTest, AnotherPageOfTheSameSiteStartsANewEntry) {
  auto tracker = make_tracker("msedge.exe", AppName::EDGE);
  auto w = session.open_browser(4242, "msedge.exe", "One - Microsoft\u200b Edge", kChromeBar,
                                "https://site.example/one");
  observed.after_title_read = [&](int n) {
    if (n == 1) {
      session.set_edit(w, kChromeBar, "https://site.example/two");
      session.set_title(w, "Two - Microsoft\u200b Edge");
    }
    if (n == 2) tracker->stop();
  };
  run_on_own_thread(*tracker);

  auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["url"], "https://site.example/one");
  EXPECT_EQ(entries[0]["page_title"], "One");
  EXPECT_EQ(entries[1]["url"], "https://site.example/two");
  EXPECT_EQ(entries[1]["page_title"], "Two");
  EXPECT_EQ(entries[0]["entry_id"], "site.example");
  EXPECT_EQ(entries[1]["entry_id"], "site.example");
}

TEST_F(BrowserTrackerTest, ExcludedSitesAndPrivateWindowsEndTheEntryAndAreNeverPublished) {
  auto tracker = make_tracker("msedge.exe", AppName::EDGE, {"*.bank.example"});
  auto w = session.open_browser(4242, "msedge.exe", "Brief - Microsoft Edge", kChromeBar,
                                "https://court.example/brief");
  // Samples: the brief, the bank twice, a private window, the brief again, then the stop.
  observed.after_title_read = [&](int n) {
    clock.advance(1s);
    if (n == 1) {
      session.set_edit(w, kChromeBar, "https://online.bank.example/accounts?id=4711");
      session.set_title(w, "Accounts - Microsoft Edge");
    }
    if (n == 3) {
      session.set_edit(w, kChromeBar, "https://court.example/other");
      session.set_title(w, "Other - [InPrivate] - Microsoft Edge");
    }
    if (n == 4) {
      session.set_edit(w, kChromeBar, "https://court.example/brief");
      session.set_title(w, "Brief - Microsoft Edge");
    }
    if (n == 5) tracker->stop();
  };
  run_on_own_thread(*tracker);

  auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["url"], "https://court.example/brief");
  EXPECT_EQ(entries[1]["url"], "https://court.example/brief");
  // The first entry ended when the bank came up; the second began with the sample after the
  // private window, not at the first one.
  EXPECT_NE(entries[0]["start_time"], entries[1]["start_time"]);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("bank"), std::string::npos) << line;
    EXPECT_EQ(line.find("other"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace orvane
