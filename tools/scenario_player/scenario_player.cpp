#include "scenario_player.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "utils/time_stamps.h"

namespace orvane::scenario {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAddressBar = "Address and search bar";
constexpr double kDefaultTimeout = 30;

// Every step the player knows, with the members it needs.
const std::map<std::string, std::vector<std::string>>& step_kinds() {
  static const std::map<std::string, std::vector<std::string>> kinds = {
      {"open_window", {"window", "pid", "exe", "title"}},
      {"focus", {"window"}},
      {"title", {"window", "title"}},
      {"address", {"window", "value"}},
      {"close_window", {"window"}},
      {"desktop", {}},
      {"input", {}},
      {"app_state", {"prog_id", "state"}},
      {"write_file", {"path"}},
      {"wait", {"seconds"}},
      {"network_down", {"seconds"}},
      {"network_up", {}},
      {"click", {"item"}},
      {"click_icon", {}},
      {"wait_tray", {"title"}},
      {"wait_queue", {}},
      {"wait_events", {"at_least"}},
      {"wait_browser", {"urls"}},
  };
  return kinds;
}

std::string text(const Json& step, const char* name) {
  const auto it = step.find(name);
  if (it == step.end() || !it->is_string())
    throw ScenarioError(std::string("\"") + name + "\" must be a text");
  return it->get<std::string>();
}

double number(const Json& step, const char* name, double fallback) {
  const auto it = step.find(name);
  if (it == step.end()) return fallback;
  if (!it->is_number()) throw ScenarioError(std::string("\"") + name + "\" must be a number");
  return it->get<double>();
}

std::chrono::milliseconds unscaled(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::string describe(const Json& step) {
  return step.value("do", std::string("?"));
}

constexpr const char* kToday = "$today";

bool is_today_placeholder(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kToday);
}

// Throws unless the value is a time of day "HH:MM" from 00:00 to 23:59.
void check_time_of_day(const Json& value) {
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (!value.is_string() || text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) ||
      !digit(3) || !digit(4) || text.substr(0, 2) > "23" || text.substr(3, 2) > "59")
    throw ScenarioError(std::string("\"") + kToday + "\" needs a time of day HH:MM, not " + text);
}

// Today's date on this computer's wall clock.
std::chrono::local_days local_today() {
  return std::chrono::floor<std::chrono::days>(local_wall_time(std::chrono::system_clock::now()));
}

}  // namespace

Json load_scenario(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ScenarioError("cannot read the scenario " + file.string());
  Json scenario;
  try {
    scenario = Json::parse(in);
  } catch (const std::exception& e) {
    throw ScenarioError("the scenario " + file.string() + " is not JSON: " + e.what());
  }
  if (!scenario.is_object() || !scenario.contains("steps") || !scenario["steps"].is_array())
    throw ScenarioError("the scenario " + file.string() + " has no \"steps\" array");
  return scenario;
}

Json with_today(const Json& state, std::chrono::local_days today) {
  if (is_today_placeholder(state)) {
    const std::string time = state[kToday].is_string() ? state[kToday].get<std::string>() : "";
    check_time_of_day(state[kToday]);
    const std::chrono::year_month_day date{today};
    char day[64];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return Json{{"$datetime", std::string(day) + "T" + time + ":00"}};
  }
  if (!state.is_structured()) return state;
  Json out = state;
  for (auto& member : out) member = with_today(member, today);
  return out;
}

ScenarioPlayer::ScenarioPlayer(PlayerOptions options)
    : options_(std::move(options)),
      session_(options_.session),
      platform_(options_.platform_url),
      browser_(options_.session, [this](const std::string& line) { say(line); }) {
  if (options_.wine)
    wine_ = std::make_unique<WineDesktop>(*options_.wine,
                                          [this](const std::string& line) { say(line); });
}

ScenarioPlayer::~ScenarioPlayer() {
  browser_.stop();
}

void ScenarioPlayer::say(const std::string& line) {
  if (options_.report) options_.report(line);
}

std::chrono::milliseconds ScenarioPlayer::scaled(double seconds) const {
  return unscaled(seconds * options_.time_scale);
}

bool ScenarioPlayer::wait_until(const std::function<bool()>& ready,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

void ScenarioPlayer::check_step(const Json& step) {
  if (!step.is_object() || !step.contains("do") || !step["do"].is_string())
    throw ScenarioError("a step must be an object with \"do\"");
  const auto kind = step_kinds().find(step["do"].get<std::string>());
  if (kind == step_kinds().end())
    throw ScenarioError("unknown step \"" + step["do"].get<std::string>() + "\"");
  for (const auto& member : kind->second) {
    if (!step.contains(member))
      throw ScenarioError("step \"" + kind->first + "\" needs \"" + member + "\"");
  }
  // A bad time of day shows before any step runs, not when its step comes.
  if (kind->first == "app_state") with_today(step["state"], std::chrono::local_days{});
}

void ScenarioPlayer::play(const Json& scenario) {
  const Json& steps = scenario.at("steps");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    try {
      check_step(steps[i]);
    } catch (const ScenarioError& e) {
      throw ScenarioError("step " + std::to_string(i + 1) + ": " + e.what());
    }
  }
  if (scenario.contains("name") && scenario["name"].is_string())
    say("scenario: " + scenario["name"].get<std::string>());
  // On Wine the program's URLs reach the browser through Wine's own hand-off.
  if (!wine_) browser_.start();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    try {
      run_step(steps[i]);
    } catch (const std::exception& e) {
      throw ScenarioError("step " + std::to_string(i + 1) + " (" + describe(steps[i]) +
                          "): " + e.what());
    }
  }
}

void ScenarioPlayer::run_step(const Json& step) {
  check_step(step);
  // What the browser did meanwhile, through Wine's hand-off.
  if (wine_) wine_->urls_handed_over();
  if (step.contains("say") && step["say"].is_string())
    say("now: " + step["say"].get<std::string>());
  const std::string kind = step["do"].get<std::string>();
  const auto timeout = unscaled(number(step, "timeout", kDefaultTimeout));

  if (kind == "open_window") {
    std::optional<standin::EditControl> address_bar;
    if (step.contains("address")) {
      address_bar = standin::EditControl{step.value("address_bar", std::string(kAddressBar)),
                                         text(step, "address")};
    }
    session_.open_window(text(step, "window"), step["pid"].get<platform::ProcessId>(),
                         text(step, "exe"), text(step, "title"), address_bar);
    if (wine_) {
      wine_->open_window(text(step, "window"), text(step, "exe"), text(step, "title"));
      if (address_bar) note_no_address_bar();
    }
  } else if (kind == "focus") {
    session_.focus(text(step, "window"));
    if (wine_) wine_->focus(text(step, "window"));
  } else if (kind == "title") {
    session_.set_title(text(step, "window"), text(step, "title"));
    if (wine_) wine_->set_title(text(step, "window"), text(step, "title"));
  } else if (kind == "address") {
    session_.set_edit(text(step, "window"), step.value("address_bar", std::string(kAddressBar)),
                      text(step, "value"));
    if (step.contains("title")) session_.set_title(text(step, "window"), text(step, "title"));
    if (wine_) {
      note_no_address_bar();
      if (step.contains("title")) wine_->set_title(text(step, "window"), text(step, "title"));
    }
  } else if (kind == "close_window") {
    session_.close_window(text(step, "window"));
    if (wine_) wine_->close_window(text(step, "window"));
  } else if (kind == "desktop") {
    session_.clear_foreground();
    if (wine_) say("windows: the Wine desktop keeps its window in front (nothing to bring there)");
  } else if (kind == "input") {
    // The user's last key press or mouse movement, now or as long ago as given (unscaled: the
    // program compares it with its own settings, in real seconds).
    session_.give_input(unscaled(number(step, "seconds_ago", 0)));
  } else if (kind == "app_state") {
    session_.set_app_state(text(step, "prog_id"), with_today(step["state"], local_today()));
  } else if (kind == "write_file") {
    std::string bytes;
    if (step.contains("from")) {
      const fs::path from = options_.base_dir / text(step, "from");
      std::ifstream in(from, std::ios::binary);
      if (!in) throw ScenarioError("cannot read " + from.string());
      std::ostringstream all;
      all << in.rdbuf();
      bytes = all.str();
    } else {
      bytes = text(step, "text");
    }
    session_.write_file(text(step, "path"), bytes);
  } else if (kind == "wait") {
    std::this_thread::sleep_for(scaled(number(step, "seconds", 0)));
  } else if (kind == "network_down") {
    const auto length = scaled(number(step, "seconds", 0));
    platform_.go_down(length);
    say("network: down for " + std::to_string(length.count() / 1000) + " s");
  } else if (kind == "network_up") {
    if (!wait_until([&] { return platform_.healthy(); }, timeout))
      throw ScenarioError("the platform did not come back");
    say("network: up again");
  } else if (kind == "click") {
    say("tray: clicking \"" + text(step, "item") + "\"");
    if (wine_) {
      // The desktop as it is at the click, with the menu open, once.
      if (!tray_shot_) tray_shot_ = wine_->screenshot_tray_menu("tray-menu");
      wine_->click_menu_item(text(step, "item"));
    } else
      session_.click_menu_item(text(step, "item"));
  } else if (kind == "click_icon") {
    if (wine_) throw ScenarioError("a click on the icon is not played on the Wine desktop");
    say("tray: clicking the icon");
    session_.click_icon();
  } else if (kind == "wait_tray") {
    const std::string title = text(step, "title");
    std::string seen;
    const bool shown = wait_until(
        [&] {
          if (wine_) return wine_->tray_shows(title);
          const auto tray = session_.tray();
          if (!tray) return false;
          seen = tray->value("title", "");
          return tray->value("visible", false) && seen == title;
        },
        timeout);
    if (!shown)
      throw ScenarioError("the tray did not show \"" + title + "\" (it shows \"" + seen + "\")");
    if (wine_) wine_->urls_handed_over();
    say("tray: " + title + (wine_ ? " (its icon)" : ""));
  } else if (kind == "wait_queue") {
    const auto at_least = static_cast<std::size_t>(number(step, "at_least", 0));
    const bool empty = step.value("empty", false);
    std::size_t waiting = 0;
    const bool reached = wait_until(
        [&] {
          waiting = read_offline_queue(options_.appdata).size();
          return empty ? waiting == 0 : waiting >= at_least;
        },
        timeout);
    if (!reached)
      throw ScenarioError("the offline queue holds " + std::to_string(waiting) + " events");
    say("queue: " + std::to_string(waiting) + " events waiting in offline_queue.json");
  } else if (kind == "wait_events") {
    const auto at_least = static_cast<std::size_t>(number(step, "at_least", 0));
    std::size_t received = 0;
    const bool reached = wait_until(
        [&] {
          try {
            received = platform_.events().size();
          } catch (const std::exception&) {
            return false;  // down right now
          }
          return received >= at_least;
        },
        timeout);
    if (!reached)
      throw ScenarioError("the platform received " + std::to_string(received) + " events");
    say("platform: " + std::to_string(received) + " events received");
  } else if (kind == "wait_browser") {
    const int urls = static_cast<int>(number(step, "urls", 1));
    const auto followed = [&] {
      return (wine_ ? wine_->urls_handed_over() : browser_.urls_followed()) >= urls;
    };
    if (!wait_until(followed, timeout))
      throw ScenarioError("the program opened no page for the browser to follow");
  }
}

void ScenarioPlayer::note_no_address_bar() {
  if (address_note_) return;
  address_note_ = true;
  say("windows: Wine has no UI Automation: the program cannot read Chrome's address bar here and "
      "records the site by the window's title (on Windows it reads the address)");
}

}  // namespace orvane::scenario
