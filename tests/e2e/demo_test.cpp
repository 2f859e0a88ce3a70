// The main job as scripts/demo.sh runs it: the real program binary on a stand-in session, against
// the stand-in platform as its own process, driven by the scenario player. The sign-in goes
// through the browser follower, a few applications come to the front (Outlook with a mail sent
// today and a meeting today, which its first sample sweeps), the network goes down and an entry
// waits in the queue file, Quit ends the program with status 0 and takes its worker with
// it; the next start, with the stored tokens, tracks at once and its first flush delivers what
// waited. (The scenario here avoids the production intervals: every entry here ends when the
// foreground changes, and the queue is flushed at the start of a run.)
//
// Until the program entry runs the tray, the binary shows no tray within a few seconds: the test
// then skips itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "app/trackers/outlook_tracker.h"
#include "auth_request.h"
#include "scenario_player.h"
#include "support/loopback_socket.h"
#include "support/pdf_builder.h"
#include "support/program_process.h"
#include "support/scoped_env.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

// The files a running process maps (its program image, the shared objects and modules it loaded).
std::set<std::string> mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) files.insert(line.substr(slash));
  }
  return files;
}

// The mapped files whose name holds one of `parts`.
std::vector<std::string> files_named(const std::set<std::string>& files,
                                     const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const auto& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    for (const auto& part : parts) {
      if (name.find(part) != std::string::npos) {
        out.push_back(file);
        break;
      }
    }
  }
  return out;
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::process_gone;
using test::ProgramProcess;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr auto kTrayAppears = 10s;
// The program and the player (in this process) read "today" in this zone.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Outlook as the user has it: the main window on a mail of the inbox, a mail sent today and a
// single meeting today, the mail library installed.
constexpr const char* kOutlookSteps = R"([
  {"do": "app_state", "prog_id": "Outlook.Application", "state": {"instances": [{"id": "main",
    "active_window": {"class": 34, "selection": ["in-1"]},
    "folders": [
      {"id": "inbox", "name": "Inbox", "default": 6, "items": [
        {"entry_id": "in-1", "subject": "Lease questions", "conversation_id": "conv-in",
         "sent_on": {"$today": "08:40"}, "sender": {"name": "Sam Ortiz", "smtp_address": "sam@x"}}]},
      {"id": "sent", "name": "Sent Items", "default": 5, "items": [
        {"entry_id": "sent-1", "subject": "Rates memo", "conversation_id": "conv-rates",
         "conversation_topic": "Rates memo", "sent_on": {"$today": "09:12"}, "body": "See the memo.",
         "sender": {"name": "Dana W", "smtp_address": "dana@firm"},
         "recipients": [{"type": 1, "name": "Partners", "smtp_address": "partners@firm"}],
         "attachments": ["Memo.docx"]}]},
      {"id": "cal", "name": "Calendar", "default": 9, "items": [
        {"entry_id": "mtg", "class": 26, "subject": "Lease review", "conversation_id": "conv-mtg",
         "conversation_topic": "Lease review", "start": {"$today": "11:00"},
         "end": {"$today": "11:30"}, "duration": 30, "location": "Room 2", "meeting_status": 1,
         "response_status": 1, "organizer": "Dana W", "required_attendees": "Dana W; Sam Ortiz",
         "body": "Agenda \u2014 d\u00e9p\u00f4t"}]}]}]}},
  {"do": "app_state", "prog_id": "Redemption.RDOSession", "state": {"on_create": "active_instance"}},
  {"do": "open_window", "window": "outlook", "pid": 2505, "exe": "OUTLOOK.EXE",
   "title": "Inbox - dana@firm - Outlook"},
  {"do": "wait", "seconds": 3}
])";

// A first start: the program opens the platform's sign-in page, which the stand-in browser passes,
// and tracks.
constexpr const char* kSignIn = R"([
  {"do": "wait_browser", "urls": 1, "timeout": 30},
  {"do": "wait_tray", "title": "Orvane — Tracking", "timeout": 30}
])";

class DemoTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {
        {"ORVANE_DESKTOP", session.dir().string()},
        {"APPDATA", appdata.path().string()},
        {"HOME", appdata.path().string()},
        {"PATH", "/usr/bin:/bin"},
        {"VANTREL_CLIENT_ID", platform.options().client_id},
        {"VANTREL_CLIENT_SECRET", platform.options().client_secret},
        {"VANTREL_AUTH_URL", platform.authorize_url()},
        {"VANTREL_TOKEN_URL", platform.token_url()},
        {"ACTIVITY_GATEWAY_URL", platform.base_url()},
        {"TZ", kZone},
        // A port of this test's own: programs of tests that run side by side would otherwise
        // race for the first free port of the default range, and the sign-in redirect of one
        // could reach the other's server.
        {"SERVER_PORT_MIN", std::to_string(server_port)},
        {"SERVER_PORT_MAX", std::to_string(server_port + 1)},
    };
    // The sanitizers of a development build report to the test's output, not the program's.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env[name] = v;
    }
    return env;
  }
  // No tray, no program: a program that shows none fails the test.
  void expect_tray() const {
    ASSERT_TRUE(test::wait_until([&] { return session.tray().has_value(); }, kTrayAppears))
        << "the program shows no tray icon within " << std::chrono::seconds(kTrayAppears).count()
        << " s";
  }
  scenario::PlayerOptions options() {
    scenario::PlayerOptions o;
    o.session = session.dir();
    o.platform_url = platform.base_url();
    o.appdata = appdata.path();
    o.report = [](const std::string& line) { std::cout << "  [scenario] " << line << std::endl; };
    return o;
  }
  void play(scenario::ScenarioPlayer& player, const char* steps) {
    player.play(Json{{"steps", Json::parse(steps)}});
  }
  // Consecutive tray titles, without repeats.
  std::vector<std::string> titles_shown() const {
    std::vector<std::string> titles;
    for (const auto& state : session.tray_history()) {
      if (!state.visible) continue;
      if (titles.empty() || titles.back() != state.title) titles.push_back(state.title);
    }
    return titles;
  }
  // A moment of today on the local wall clock.
  static SysTime today_at(int hour, int minute) {
    const auto today = std::chrono::floor<std::chrono::days>(local_wall_time(system_clock().now()));
    return local_wall_to_utc(today + std::chrono::hours(hour) + std::chrono::minutes(minute));
  }
  // The event the Outlook tracker posts for a swept record, as the platform stores it.
  static Json swept_event(const Json& record, bool meeting, const Json& received) {
    return AuthenticatedRequestHandler::_camel_dict(OutlookTracker::build_swept_event(
        record, meeting, received.value("eventId", std::string()), "unused"));
  }
  // What the content worker reads for the sent mail and for the meeting of kOutlookSteps.
  static Json sent_mail_record() {
    const SysTime sent = today_at(9, 12);
    OutlookEntry e;
    e.email_subject = "Rates memo";
    e.email_id = "sent-1";
    e.conversation_id = "conv-rates";
    e.conversation_topic = "Rates memo";
    e.content = "See the memo.";
    e.sender = {"Dana W", "dana@firm"};
    e.recipients = {{1, "Partners", "partners@firm"}};
    e.folder = "Sent Items";
    e.sent_on = utc_stamp(sent);
    e.attachments = {"Memo.docx"};
    e.from_sent_inbox = true;
    e.entry_id = "conv-rates";
    e.date = utc_stamp(sent).substr(0, 10);
    e.start_time = utc_stamp(sent - 30s);
    e.captured_at = utc_stamp(sent);
    e.duration = 0.1;
    e.second_duration = 30;
    return e.to_json();
  }
  static Json meeting_record() {
    MeetingProps m;
    m.entry_id = "mtg";
    m.date = utc_stamp(today_at(11, 30)).substr(0, 10);
    m.start_time = utc_stamp(today_at(11, 0));
    m.captured_at = std::nullopt;
    m.duration = 0.5;
    m.second_duration = 1800;
    m.end_time = utc_stamp(today_at(11, 30));
    m.content = "Agenda  depot";
    m.conversation_id = "conv-mtg";
    m.conversation_topic = "Lease review";
    m.meeting_subject = "Lease review";
    m.meeting_id = "mtg";
    m.organizer = "Dana W";
    m.required_attendees = "Dana W; Sam Ortiz";
    m.location = "Room 2";
    m.meeting_status = 1;
    m.response_status = 1;
    return m.to_json();
  }
  // The stored events of that entry id.
  Json events_of_entry(const std::string& entry_id) {
    Json out = Json::array();
    for (const auto& stored : platform.events()) {
      if (stored["event"].value("entryId", "") == entry_id) out.push_back(stored["event"]);
    }
    return out;
  }
  Json events_of_kind(const std::string& kind) {
    Json out = Json::array();
    for (const auto& stored : platform.events()) {
      if (stored["event"].value("eventSourceKind", "") == kind) out.push_back(stored["event"]);
    }
    return out;
  }

  // A port the system has just handed out and taken back: free, and not one another test of this
  // run is handed at the same time.
  static int free_port() {
    int port = 0;
    const auto socket = test::loopback::open_socket(false, port);
    test::loopback::close_socket(socket);
    return port;
  }

  const int server_port = free_port();
  test::LocalZone zone{kZone};
  test::StandinPlatformProcess platform;
  test::StandinSession session;
  test::TempDir appdata{"orvane-appdata"};
};

TEST_F(DemoTest, SignInWorkdayOutageAndQuitAsTheDemoRunsThem) {
  ProgramProcess program(environment());
  ASSERT_NO_FATAL_FAILURE(expect_tray());

  scenario::ScenarioPlayer player(options());
  play(player, kSignIn);
  play(player, R"([
    {"do": "app_state", "prog_id": "Word.Application", "state": {"instances": [{"id": "main",
      "documents": [{"id": "memo", "full_name": "C:\\Users\\Dana\\Documents\\Memo.docx", "text": "Rates."}]}]}},
    {"do": "open_window", "window": "word", "pid": 2101, "exe": "WINWORD.EXE", "title": "Memo.docx - Word"},
    {"do": "wait", "seconds": 3}
  ])");
  play(player, kOutlookSteps);
  play(player, R"([
    {"do": "open_window", "window": "notepad", "pid": 2606, "exe": "notepad.exe", "title": "todo.txt - Notepad"},
    {"do": "wait_events", "at_least": 4, "timeout": 20},
    {"do": "wait", "seconds": 2},
    {"do": "network_down", "seconds": 15},
    {"do": "open_window", "window": "chrome", "pid": 2404, "exe": "chrome.exe",
     "title": "Markets - Example News - Google Chrome", "address": "news.example.org/markets"},
    {"do": "wait_queue", "at_least": 1, "timeout": 20}
  ])");
  // The notepad entry ended during the outage: it waits in the queue file, without images.
  const Json queued = scenario::read_offline_queue(appdata.path());
  ASSERT_EQ(queued.size(), 1u) << queued.dump();
  EXPECT_EQ(queued[0]["body"].value("event_source_kind", ""), "generic");
  EXPECT_EQ(queued[0]["body"]["images"], Json::array());
  EXPECT_EQ(queued[0]["id"], queued[0]["body"]["event_id"]);

  const auto workers = program.children();
  EXPECT_FALSE(workers.empty()) << "no content worker while Word was tracked";
  play(player, R"([
    {"do": "network_up", "timeout": 30},
    {"do": "click", "item": "Quit"}
  ])");
  EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));
  for (const pid_t worker : workers) {
    EXPECT_TRUE(test::wait_until([&] { return process_gone(worker); }, 5s))
        << "content worker " << worker << " outlived the program";
  }

  // The tray: signing in, tracking, then gone with Quit. The icon may show the signed-out state
  // for a moment before the login thread has marked the sign-in as started, and the paused state
  // for a moment when the login thread refreshes the tray after the callback, before the action
  // thread has started tracking.
  auto titles = titles_shown();
  if (!titles.empty() && titles.front() == "Orvane — Not tracking") titles.erase(titles.begin());
  if (titles.size() == 3 && titles[1] == "Orvane — Not tracking") titles.erase(titles.begin() + 1);
  EXPECT_THAT(titles, ElementsAre("Orvane — Logging in...", "Orvane — Tracking"));
  EXPECT_EQ(session.tray_history().back().event, "hidden");
  EXPECT_THAT(session.tray_clicks(),
              Contains(::testing::Field(&test::StandinSession::TrayClick::text, "Quit")));
  // The browser went through the platform's page to the program's callback.
  ASSERT_EQ(session.urls_opened().size(), 1u);
  const auto visits = player.browser().visits();
  ASSERT_GE(visits.size(), 2u);
  EXPECT_EQ(visits[0].status, 302);
  EXPECT_EQ(visits[1].url.rfind("http://127.0.0.1:", 0), 0u) << visits[1].url;
  EXPECT_EQ(visits[1].status, 302);

  // What the platform received before the outage; nothing of Notepad yet.
  const Json word = events_of_kind("WINWORD.EXE");
  ASSERT_EQ(word.size(), 1u) << platform.events().dump();
  EXPECT_EQ(word[0]["eventSourceContext"], "Memo.docx");
  EXPECT_GE(word[0]["secondDuration"].get<double>(), 2);
  EXPECT_EQ(word[0]["rawPayload"]["duration"]["N"], "0.1");
  EXPECT_THAT(events_of_kind("generic"), IsEmpty());

  // Outlook: the mail the user read, and what its first sample swept: the mail sent today and
  // the meeting of today, each once, with the bodies the tracker builds from the worker's records.
  const Json conversation = events_of_entry("conv-in");
  ASSERT_EQ(conversation.size(), 1u) << platform.events().dump(2);
  EXPECT_EQ(conversation[0]["eventSourceKind"], "OUTLOOK.EXE");
  EXPECT_EQ(conversation[0]["eventSourceContext"], "Lease questions");
  EXPECT_EQ(conversation[0]["rawPayload"]["folder"]["S"], "Inbox");
  EXPECT_EQ(conversation[0]["rawPayload"]["sender"]["M"]["email"]["S"], "sam@x");
  const Json mail = events_of_entry("conv-rates");
  ASSERT_EQ(mail.size(), 1u) << platform.events().dump(2);
  EXPECT_EQ(mail[0], swept_event(sent_mail_record(), false, mail[0])) << mail[0].dump(2);
  EXPECT_EQ(mail[0]["eventSourceContext"], "Rates memo");
  EXPECT_EQ(mail[0]["rawPayload"]["fromSentInbox"], true);
  const Json meeting = events_of_entry("mtg");
  ASSERT_EQ(meeting.size(), 1u) << platform.events().dump(2);
  EXPECT_EQ(meeting[0], swept_event(meeting_record(), true, meeting[0])) << meeting[0].dump(2);
  EXPECT_EQ(meeting[0]["eventSourceKind"], "OutlookCalendar.exe");
  EXPECT_EQ(meeting[0]["duration"], 1800);
  EXPECT_EQ(meeting[0]["startTime"], utc_stamp(today_at(11, 0)));

  // The next start has the stored tokens: Tracking without a browser, and the first flush of the
  // run delivers what waited.
  ProgramProcess second(environment());
  scenario::ScenarioPlayer again(options());
  play(again, R"([
    {"do": "wait_tray", "title": "Orvane — Tracking", "timeout": 30},
    {"do": "wait_queue", "empty": true, "timeout": 30},
    {"do": "click", "item": "Quit"}
  ])");
  EXPECT_EQ(second.wait_exit(20s), std::optional<int>(0));
  EXPECT_EQ(session.urls_opened().size(), 1u);
  const Json notepad = events_of_kind("generic");
  ASSERT_EQ(notepad.size(), 1u) << platform.events().dump();
  EXPECT_EQ(notepad[0]["eventId"], queued[0]["id"]);
  EXPECT_EQ(notepad[0]["eventSourceContext"], queued[0]["body"].value("event_source_context", ""));
}

// Time away from the keyboard and what is never recorded. The first sample of each window comes
// at once, so no step waits for a 15-second sample.
TEST_F(DemoTest, NoEventCoversTimeAwayAnExcludedAppOrSiteOrAPrivateWindow) {
  auto env = environment();
  env["EXCLUDED_APPS"] = "Bank.exe";
  env["EXCLUDED_SITES"] = "*.bank.example";
  const auto output = appdata.path() / "program-output.txt";
  ProgramProcess program(env, output);
  ASSERT_NO_FATAL_FAILURE(expect_tray());
  scenario::ScenarioPlayer player(options());
  play(player, kSignIn);
  play(player, R"([
    {"do": "input"},
    {"do": "open_window", "window": "notes", "pid": 2606, "exe": "notepad.exe", "title": "todo.txt - Notepad"},
    {"do": "wait", "seconds": 2},
    {"do": "input", "seconds_ago": 700, "say": "the user has been away for a while"},
    {"do": "open_window", "window": "reminder", "pid": 2707, "exe": "reminder.exe", "title": "Reminder"},
    {"do": "wait_events", "at_least": 1, "timeout": 20},
    {"do": "wait", "seconds": 3},
    {"do": "network_down", "seconds": 15},
    {"do": "input", "say": "back, and on private things"},
    {"do": "open_window", "window": "bank", "pid": 2808, "exe": "BANK.EXE", "title": "Bank - Accounts"},
    {"do": "wait", "seconds": 2},
    {"do": "open_window", "window": "chrome", "pid": 2404, "exe": "chrome.exe",
     "title": "Accounts - Google Chrome", "address": "https://online.bank.example/accounts?iban=DE02"},
    {"do": "wait", "seconds": 3},
    {"do": "open_window", "window": "edge", "pid": 2505, "exe": "msedge.exe",
     "title": "Clinic - [InPrivate] - Microsoft\u200b Edge", "address": "clinic.example/results"},
    {"do": "wait", "seconds": 3}
  ])");
  // Nothing of the time away, the bank or the private window went to the platform, nor did
  // anything wait for it in the queue while the network was down.
  EXPECT_THAT(scenario::read_offline_queue(appdata.path()), IsEmpty());
  play(player, R"([
    {"do": "network_up", "timeout": 30},
    {"do": "focus", "window": "notes"},
    {"do": "wait", "seconds": 3},
    {"do": "click", "item": "Quit"}
  ])");
  EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));

  const Json stored = platform.events();
  std::vector<std::string> kinds;
  for (const auto& e : stored) kinds.push_back(e["event"].value("eventSourceKind", ""));
  // Notepad before the time away, and Notepad again after it; nothing else.
  EXPECT_EQ(kinds, (std::vector<std::string>{"generic", "generic"})) << stored.dump(2);
  const std::string all = stored.dump();
  for (const char* secret : {"bank", "BANK", "iban", "clinic", "Clinic", "reminder"})
    EXPECT_THAT(all, Not(HasSubstr(secret))) << secret;
  EXPECT_THAT(scenario::read_offline_queue(appdata.path()), IsEmpty());

  std::ifstream in(output);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_THAT(log, HasSubstr("s; the entry in progress ends at the last input"));
  EXPECT_THAT(log, HasSubstr("Input again after "));
  for (const char* secret : {"online.bank", "iban", "clinic"})
    EXPECT_THAT(log, Not(HasSubstr(secret))) << secret;
}

// The main process never maps the PDF and image libraries: the content worker, the same program
// image, loads the PDF reader's module with the first PDF it reads.
TEST_F(DemoTest, OnlyTheWorkerMapsThePdfReaderAndItsLibraries) {
  const std::vector<std::string> pdf_libraries{"orvane_pdf", "libpoppler", "libqpdf", "libvips"};
  const fs::path lease = session.dir() / "files/C/Users/Dana/Documents/Lease.pdf";
  fs::create_directories(lease.parent_path());
  test::PdfBuilder().text_page({"Lease terms for the depot", "Rent is due monthly"}).write(lease);
  ProgramProcess program(environment());
  ASSERT_NO_FATAL_FAILURE(expect_tray());
  scenario::ScenarioPlayer player(options());
  play(player, kSignIn);
  play(player, R"([
    {"do": "open_window", "window": "notes", "pid": 2606, "exe": "notepad.exe", "title": "todo.txt - Notepad"},
    {"do": "wait", "seconds": 2}
  ])");
  // Tracking, with a worker, before any PDF.
  const auto workers = program.children();
  ASSERT_EQ(workers.size(), 1u);
  EXPECT_THAT(files_named(mapped_files(program.pid()), pdf_libraries), IsEmpty());
  EXPECT_THAT(files_named(mapped_files(workers[0]), pdf_libraries), IsEmpty());

  play(player, R"([
    {"do": "app_state", "prog_id": "AcroExch.App", "state": {
      "instances": [{"id": "main", "active_document": "lease",
        "documents": [{"id": "lease", "path": "/C/Users/Dana/Documents/Lease.pdf", "pages": 1, "page": 1}]}]}},
    {"do": "open_window", "window": "acrobat", "pid": 2303, "exe": "Acrobat.exe", "title": "Lease.pdf - Adobe Acrobat Pro"},
    {"do": "wait", "seconds": 3},
    {"do": "focus", "window": "notes"},
    {"do": "wait_events", "at_least": 2, "timeout": 20}
  ])");
  const Json acrobat = events_of_kind("Acrobat.exe");
  ASSERT_EQ(acrobat.size(), 1u) << platform.events().dump(2);
  EXPECT_THAT(acrobat[0].value("content", ""), HasSubstr("Lease terms for the depot"));

  EXPECT_THAT(files_named(mapped_files(program.pid()), pdf_libraries), IsEmpty())
      << "the main process maps a PDF or image library";
  const auto worker_files = files_named(mapped_files(workers[0]), pdf_libraries);
  EXPECT_THAT(worker_files, Contains(HasSubstr("orvane_pdf.so")));
  EXPECT_THAT(worker_files, Contains(HasSubstr("libpoppler-cpp")));
  EXPECT_THAT(worker_files, Contains(HasSubstr("libvips")));

  play(player, R"([{"do": "click", "item": "Quit"}])");
  EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));
}

}  // namespace
}  // namespace orvane
