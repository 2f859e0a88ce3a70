#include "wine_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace orvane::scenario {
namespace {

namespace fs = std::filesystem;

// Starts argv with standard input from /dev/null, standard output to `out_fd` (or to the log),
// standard error to the log; its pid.
pid_t spawn(const std::vector<std::string>& args, int out_fd, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log_file = log.empty() ? std::string("/dev/null") : log.string();
  posix_spawn_file_actions_addopen(&actions, 2, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start " + args.front());
  return pid;
}

std::string trimmed(std::string s) {
  std::erase(s, '\r');
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(trimmed(line));
  return lines;
}

}  // namespace

std::string wine_path(const fs::path& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

WineDesktop::WineDesktop(WineOptions options, Report report)
    : options_(std::move(options)), report_(std::move(report)) {
  fs::create_directories(options_.applications);
}

WineDesktop::~WineDesktop() {
  // The window hosts still open end with the scenario; the prefix's server ends the rest.
  for (const int pid : hosts_) ::kill(pid, SIGTERM);
  for (const int pid : hosts_) ::waitpid(pid, nullptr, 0);
}

std::string WineDesktop::driver(const std::vector<std::string>& args, int& status) {
  std::vector<std::string> argv = {options_.wine, (options_.programs / "desktop_driver.exe")};
  argv.insert(argv.end(), args.begin(), args.end());
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("no pipe for the desktop driver");
  pid_t pid = 0;
  try {
    pid = spawn(argv, pipe_fds[1], options_.log);
  } catch (...) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw;
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128;
  return trimmed(out);
}

std::string WineDesktop::expect(const std::vector<std::string>& args) {
  int status = 0;
  std::string line = driver(args, status);
  if (status != 0)
    throw std::runtime_error("desktop_driver " + args.front() + ": " +
                             (line.empty() ? "status " + std::to_string(status) : line));
  return line;
}

const std::string& WineDesktop::title_of(const std::string& id) const {
  const auto it = titles_.find(id);
  if (it == titles_.end()) throw std::runtime_error("no window \"" + id + "\" on the Wine desktop");
  return it->second;
}

void WineDesktop::open_window(const std::string& id, const std::string& exe_name,
                              const std::string& title) {
  if (titles_.contains(id)) throw std::runtime_error("window \"" + id + "\" is open already");
  const fs::path copy = options_.applications / exe_name;
  if (!fs::exists(copy))
    fs::copy_file(options_.programs / "window_host.exe", copy, fs::copy_options::skip_existing);
  hosts_.push_back(spawn({options_.wine, copy.string(), title}, -1, options_.log));
  titles_[id] = title;
  report_("windows: " + expect({"front", "--title", title, "--wait", "30"}));
}

void WineDesktop::focus(const std::string& id) {
  report_("windows: " + expect({"front", "--title", title_of(id), "--wait", "10"}));
}

void WineDesktop::set_title(const std::string& id, const std::string& title) {
  expect({"retitle", title_of(id), title, "--wait", "10"});
  titles_[id] = title;
  report_("windows: retitled \"" + title + "\"");
}

void WineDesktop::close_window(const std::string& id) {
  report_("windows: " + expect({"close", title_of(id), "--wait", "10"}));
  titles_.erase(id);
}

void WineDesktop::click_menu_item(const std::string& text) {
  expect({"tray-pick", "Orvane", text, "--wait", "10"});
}

bool WineDesktop::tray_shows(const std::string& title) {
  // The tip is held by Wine's notification area, out of another process's reach; the icon's
  // image tells the state: the check mark while tracking, the cross otherwise.
  const char* icon = title.ends_with("Tracking") ? "Check.ico" : "Cross.ico";
  int status = 0;
  driver({"tray-icon", "Orvane", wine_path(options_.icons / icon), "--wait", "0"}, status);
  return status == 0;
}

bool WineDesktop::screenshot_tray_menu(const std::string& name) {
  if (options_.screenshots.empty()) return false;
  fs::create_directories(options_.screenshots);
  int status = 0;
  const std::string line =
      driver({"tray-menu-screenshot", "Orvane", wine_path(options_.screenshots / (name + ".bmp")),
              "--wait", "10"},
             status);
  report_("screenshot: " + line);
  return status == 0;
}

int WineDesktop::urls_handed_over() {
  const auto lines = lines_of(options_.browser_output);
  for (; browser_lines_seen_ < lines.size(); ++browser_lines_seen_)
    if (!lines[browser_lines_seen_].empty()) report_(lines[browser_lines_seen_]);
  return static_cast<int>(lines_of(options_.browser_urls).size());
}

}  // namespace orvane::scenario
