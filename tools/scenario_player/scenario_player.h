#pragma once

// Plays a scenario (a JSON file, see README.md) on a stand-in session against the stand-in
// platform: the steps of a workday as a user would take them, with the browser follower running
// the whole time so that a sign-in the program starts reaches its callback.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "browser_follower.h"
#include "platform_control.h"
#include "session_driver.h"
#include "utils/json_text.h"
#include "wine_desktop.h"

namespace orvane::scenario {

// A step that could not be done, or whose wait ran out; names the step.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlayerOptions {
  std::filesystem::path session;
  std::string platform_url;       // "http://127.0.0.1:<port>"
  std::filesystem::path appdata;  // where the program keeps Orvane/offline_queue.json
  // Multiplies every "wait" (and the length of every outage); 1: as written. Time-outs of the
  // waits for a state are not scaled.
  double time_scale = 1.0;
  // Where files named by "from" are found (the scenario file's folder).
  std::filesystem::path base_dir = ".";
  // Receives every progress line ("now: ...", "tray: ...", "browser: ...").
  std::function<void(const std::string&)> report;
  // Set: the program runs on a Wine desktop, and windows, the tray and the browser are those of
  // that desktop (wine_desktop.h); the session folder still holds the applications' state.
  std::optional<WineOptions> wine;
};

// Reads a scenario file: {"name", "steps": [...]}. Throws ScenarioError.
Json load_scenario(const std::filesystem::path& file);

// The state with every {"$today": "HH:MM"} in it, at any depth, replaced by the date-time of that
// wall-clock time on `today`, {"$datetime": "YYYY-MM-DDTHH:MM:00"} (no offset: a local reading,
// as Outlook gives its times). A scenario written once thus holds mail sent and meetings held
// on the day it is played. Throws ScenarioError for a time that is not HH:MM.
Json with_today(const Json& state, std::chrono::local_days today);

class ScenarioPlayer {
 public:
  explicit ScenarioPlayer(PlayerOptions options);
  ~ScenarioPlayer();

  // Plays every step in order (checking the whole scenario first); throws ScenarioError at the
  // first step that fails.
  void play(const Json& scenario);

  // The parts, for a test that drives a session step by step.
  SessionDriver& session() { return session_; }
  PlatformControl& platform() { return platform_; }
  BrowserFollower& browser() { return browser_; }

  // One step; throws ScenarioError.
  void run_step(const Json& step);
  // Throws ScenarioError when a step is not one the player knows or lacks a member.
  static void check_step(const Json& step);

 private:
  void say(const std::string& line);
  void note_no_address_bar();
  std::chrono::milliseconds scaled(double seconds) const;
  // Waits until `ready` holds, looking every 100 ms; false when `timeout` ran out.
  static bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

  PlayerOptions options_;
  SessionDriver session_;
  PlatformControl platform_;
  BrowserFollower browser_;
  std::unique_ptr<WineDesktop> wine_;
  bool tray_shot_ = false;
  bool address_note_ = false;
};

}  // namespace orvane::scenario
