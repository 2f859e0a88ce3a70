// scenario_player: plays a scenario on a stand-in session, follows the program's sign-in as a
// browser, and lists what the stand-in platform received. See README.md.
#include <csignal>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform_control.h"
#include "scenario_player.h"
#include "standin_platform.h"

namespace {

namespace fs = std::filesystem;
using orvane::scenario::ScenarioError;

constexpr const char* kUsage =
    "usage:\n"
    "  scenario_player play --scenario FILE --session DIR --platform URL [--appdata DIR]\n"
    "                       [--time-scale X] [--windows-programs DIR --windows-apps DIR\n"
    "                       --tray-icons DIR --browser-urls FILE --browser-output FILE\n"
    "                       [--screenshots DIR] [--wine-log FILE]]\n"
    "  scenario_player follow --session DIR     follow the URLs the program opens, until ^C\n"
    "  scenario_player follow-url URL           follow one URL as the browser does\n"
    "  scenario_player entries --platform URL   print the time entries the platform received\n";

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "scenario_player: " << problem << "\n" << kUsage;
  std::exit(2);
}

std::mutex print_mutex;
void print(const std::string& line) {
  std::lock_guard lock(print_mutex);
  std::cout << line << std::endl;
}

std::map<std::string, std::string> options_of(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (!name.starts_with("--") || i + 1 >= argc) usage("bad option " + name);
    options[name.substr(2)] = argv[++i];
  }
  return options;
}

std::string need(const std::map<std::string, std::string>& options, const std::string& name) {
  const auto it = options.find(name);
  if (it == options.end()) usage("--" + name + " is required");
  return it->second;
}

void pad(std::string& s, std::size_t width) {
  // Widths count characters, not bytes, so that "—" or "ë" do not shift the columns.
  std::size_t chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars < width) s.append(width - chars, ' ');
}

int print_entries(const std::string& platform_url) {
  const auto entries = orvane::standin_platform::time_entries(
      orvane::scenario::PlatformControl(platform_url).events());
  if (entries.empty()) {
    print("The platform received no time entries.");
    return 0;
  }
  std::size_t widths[3] = {11, 16, 20};
  for (const auto& e : entries) {
    widths[0] = std::max(widths[0], e.application.size());
    widths[1] = std::max(widths[1], std::min<std::size_t>(e.what.size(), 48));
  }
  auto row = [&](std::string a, std::string b, std::string c, const std::string& d,
                 const std::string& f) {
    if (b.size() > 48) b = b.substr(0, 45) + "...";
    pad(a, widths[0]);
    pad(b, widths[1]);
    pad(c, widths[2]);
    std::string hours = d;
    pad(hours, 6);
    print("  " + a + "  " + b + "  " + c + "  " + hours + "  " + f);
  };
  print("Time entries the platform received (" + std::to_string(entries.size()) + "):");
  row("Application", "Document or site", "Start (UTC)", "Hours", "Seconds");
  for (const auto& e : entries) {
    row(e.application, e.what, e.start, e.hours, e.seconds + (e.duplicate ? " (duplicate)" : ""));
  }
  return 0;
}

volatile std::sig_atomic_t stop_requested = 0;

int follow(const fs::path& session) {
  std::signal(SIGINT, [](int) { stop_requested = 1; });
  std::signal(SIGTERM, [](int) { stop_requested = 1; });
  orvane::scenario::BrowserFollower browser(session, print);
  browser.start();
  print("browser: following the URLs opened on " + session.string() + " (^C ends)");
  while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

// One URL handed over by a real browser hand-off (Wine's winebrowser): status 0 when its first
// stop answered.
int follow_one(const std::string& url) {
  const auto stops = orvane::scenario::follow_and_report(url, print);
  return !stops.empty() && stops.front().status != 0 ? 0 : 1;
}

int play(const std::map<std::string, std::string>& options) {
  const fs::path scenario_file = need(options, "scenario");
  orvane::scenario::PlayerOptions player;
  player.session = need(options, "session");
  player.platform_url = need(options, "platform");
  if (const auto it = options.find("appdata"); it != options.end()) {
    player.appdata = it->second;
  } else if (const char* appdata = std::getenv("APPDATA")) {
    player.appdata = appdata;
  }
  if (const auto it = options.find("time-scale"); it != options.end()) {
    try {
      player.time_scale = std::stod(it->second);
    } catch (const std::exception&) {
      usage("--time-scale needs a number");
    }
    if (!(player.time_scale > 0)) usage("--time-scale must be above 0");
  }
  if (options.contains("windows-programs")) {
    // The program runs under Wine (WINEPREFIX, DISPLAY of the environment).
    orvane::scenario::WineOptions wine;
    if (const char* loader = std::getenv("ORVANE_WINE")) wine.wine = loader;
    wine.programs = need(options, "windows-programs");
    wine.applications = need(options, "windows-apps");
    wine.icons = need(options, "tray-icons");
    wine.browser_urls = need(options, "browser-urls");
    wine.browser_output = need(options, "browser-output");
    if (const auto it = options.find("screenshots"); it != options.end())
      wine.screenshots = it->second;
    if (const auto it = options.find("wine-log"); it != options.end()) wine.log = it->second;
    player.wine = std::move(wine);
  }
  player.base_dir = scenario_file.parent_path();
  player.report = print;
  orvane::scenario::ScenarioPlayer p(player);
  p.play(orvane::scenario::load_scenario(scenario_file));
  print("scenario: done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("a command is required");
  const std::string command = argv[1];
  if (command == "follow-url") {
    if (argc != 3) usage("follow-url takes one URL");
    try {
      return follow_one(argv[2]);
    } catch (const std::exception& e) {
      std::cerr << "scenario_player: " << e.what() << std::endl;
      return 1;
    }
  }
  const auto options = options_of(argc, argv);
  try {
    if (command == "play") return play(options);
    if (command == "follow") return follow(need(options, "session"));
    if (command == "entries") return print_entries(need(options, "platform"));
  } catch (const std::exception& e) {
    std::cerr << "scenario_player: " << e.what() << std::endl;
    return 1;
  }
  usage("unknown command " + command);
}
