#include "platform/standin/tray_standin.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/standin/journal.h"
#include "platform/standin/session.h"
#include "platform/tray_changes.h"
#include "utils/json_text.h"

namespace orvane::standin {
namespace {

using platform::TrayChange;
using platform::TrayImagePtr;
using platform::TrayMenuItem;

class FileImage final : public platform::TrayImage {
 public:
  explicit FileImage(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
};

// The click requests waiting in the inbox, oldest (smallest name) first. Writers rename finished
// files into place, so a name ending in ".json" is a whole request; dot files are in the making.
std::vector<std::filesystem::path> pending_requests(const std::filesystem::path& inbox) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(inbox, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.starts_with('.') || !name.ends_with(".json")) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class StandinTrayIcon final : public platform::TrayIcon {
 public:
  StandinTrayIcon(std::filesystem::path session, std::chrono::milliseconds input_poll,
                  std::string name, TrayImagePtr image)
      : session_(std::move(session)),
        input_poll_(input_poll),
        name_(std::move(name)),
        image_(std::move(image)),
        title_(name_) {
    write("created");
  }

  void run() override {
    {
      std::lock_guard lock(mutex_);
      if (ran_) throw std::logic_error("a tray icon's loop runs once");
      ran_ = true;
    }
    // What was posted before the loop is in place when the icon first shows.
    bool stop = false;
    for (auto& posted : changes_.take()) {
      if (!posted) {
        stop = true;
        break;
      }
      platform::apply_tray_change(std::move(*posted), image_, title_, menu_);
    }
    if (stop) return;
    visible_ = true;
    write("shown");
    for (;;) {
      for (auto& posted : changes_.take()) {
        if (!posted) {
          visible_ = false;
          write("hidden");
          return;
        }
        platform::apply_tray_change(std::move(*posted), image_, title_, menu_);
        write("changed");
      }
      // One click at a time, so that what its action posts is applied before the next click.
      if (take_one_click()) continue;
      changes_.wait_for(input_poll_);
    }
  }

  void stop() override { changes_.post(std::nullopt); }

  void update(TrayChange change) override { changes_.post(std::move(change)); }

 private:
  Json state_json() const {
    Json menu = Json::array();
    for (const auto& item : menu_) {
      menu.push_back(
          {{"text", item.text}, {"enabled", item.enabled}, {"default", item.is_default}});
    }
    return Json{{"version", TRAY_FORMAT_VERSION},
                {"name", name_},
                {"pid", ::getpid()},
                {"visible", visible_},
                {"image", image_ ? Json(image_->path()) : Json(nullptr)},
                {"title", title_},
                {"menu", std::move(menu)},
                {"seq", seq_}};
  }

  // Only the tray's thread writes, after construction. The history line goes first: whoever sees
  // a state in tray.json finds it, and every state before it, in the history.
  void write(const char* event) {
    ++seq_;
    const auto state = state_json();
    Json line{{"version", TRAY_FORMAT_VERSION}, {"event", event}};
    line.update(state);  // the state's version is the line's: it stays first
    append_journal_line(session_ / TRAY_HISTORY_FILE, line);
    write_state(session_ / TRAY_FILE, state);
  }

  void record_click(const Json& request, const std::string& result) {
    Json line{{"version", TRAY_FORMAT_VERSION}, {"event", "click"}};
    line["target"] = request.value("target", Json(nullptr));
    if (request.contains("text")) line["text"] = request["text"];
    line["result"] = result;
    append_journal_line(session_ / TRAY_HISTORY_FILE, line);
  }

  // Takes the oldest click request, if any, and handles it on this thread. The request is removed
  // before its action runs: a click happens once, even when its action ends the process.
  bool take_one_click() {
    const auto requests = pending_requests(session_ / TRAY_INPUT_DIR);
    if (requests.empty()) return false;
    const auto& file = requests.front();
    Json request;
    try {
      auto read = read_state(file);
      if (read && read->is_object()) request = std::move(*read);
    } catch (const std::exception&) {
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!request.is_object() || request.value("version", 0) != TRAY_FORMAT_VERSION) {
      record_click(Json::object(), "unreadable request " + file.filename().string());
      return true;
    }
    const TrayMenuItem* item = find_target(request);
    if (!item) {
      record_click(request,
                   request.value("target", "") == "icon" ? "no default item" : "no such item");
      return true;
    }
    if (!item->enabled) {
      record_click(request, "disabled");
      return true;
    }
    if (!item->action) {
      record_click(request, "no action");
      return true;
    }
    record_click(request, "ran");
    const auto action = item->action;
    try {
      action();
    } catch (const std::exception& e) {
      record_click(request, std::string("action failed: ") + e.what());
    } catch (...) {
      record_click(request, "action failed");
    }
    return true;
  }

  const TrayMenuItem* find_target(const Json& request) const {
    const std::string target = request.value("target", "");
    for (const auto& item : menu_) {
      if (target == "icon" && item.is_default) return &item;
      if (target == "menu_item" && request.value("text", "") == item.text) return &item;
    }
    return nullptr;
  }

  const std::filesystem::path session_;
  const std::chrono::milliseconds input_poll_;
  const std::string name_;

  std::mutex mutex_;  // ran_
  platform::TrayChangeQueue changes_;
  bool ran_ = false;

  // The tray thread's own state.
  TrayImagePtr image_;
  std::string title_;
  std::vector<TrayMenuItem> menu_;
  bool visible_ = false;
  std::uint64_t seq_ = 0;  // number of the state last written, from 1
};

}  // namespace

StandinTray::StandinTray(std::filesystem::path session, std::chrono::milliseconds input_poll)
    : session_(std::move(session)), input_poll_(input_poll) {}

TrayImagePtr StandinTray::load_image(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw std::runtime_error("Cannot load icon file " + path + ": not a file");
  }
  if (!std::ifstream(path, std::ios::binary)) {
    throw std::runtime_error("Cannot load icon file " + path + ": cannot be read");
  }
  return std::make_shared<FileImage>(path);
}

std::unique_ptr<platform::TrayIcon> StandinTray::create_icon(const std::string& name,
                                                             TrayImagePtr image) {
  std::error_code ec;
  for (const auto& stale : pending_requests(session_ / TRAY_INPUT_DIR)) {
    std::filesystem::remove(stale, ec);
  }
  return std::make_unique<StandinTrayIcon>(session_, input_poll_, name, std::move(image));
}

}  // namespace orvane::standin
