// What the program's end-to-end test (tests/win32/e2e/program_e2e.sh, on the Linux side) needs
// done by a Windows process on the Wine desktop. Each command prints one line and ends with status
// 0 (done, or what was asked for holds), 1 (not done, or it does not hold) or 2 (bad usage). The
// waits are bounded by --wait SECONDS (default 10) and look again every 0.2 s.
//
//   front --title TITLE | --process NAME      brings the visible window of that title, or of a
//                                             process of that executable name, to the front
//   foreground                                the window in front, its title and process
//   screenshot FILE                           the screen as a 24-bit BMP file
//   tray-icon NAME ICON-FILE                  whether the notification area shows the icon file's
//                                             image (the icon NAME must exist)
//   tray-menu NAME ITEM...                    whether the icon's menu, as a right click opens it,
//                                             shows those items, in its order (greyed, default)
//   tray-pick NAME ITEM                       picks the item of that text from that menu
//   tray-menu-screenshot NAME FILE            the screen with that icon's menu open, as a BMP
//                                             file (the menu is closed again)
//   retitle TITLE NEW-TITLE                   gives the visible window of that title another one
//   close TITLE                               closes the visible window of that title as its
//                                             close box does, and waits until it has gone
//   credential SERVICE ACCOUNT                whether the Credential Manager holds that entry
//   processes NAME [--none]                   the processes of that executable name; with --none
//                                             waits until there is none
//   open-url URL                              opens the URL as the program does (ShellExecuteW)
//   automation PROGID PATH                    walks PATH (ActiveDocument.FullName,
//                                             GetActiveDoc().GetPDDoc()) from the ProgID's active
//                                             object and prints what it gives
//   windows                                   every visible top-level window (for a look at the
//                                             desktop when a step failed)
//   process-stats NAME                        for each process of that executable name: its id,
//                                             its parent's, threads, CPU times, private bytes and
//                                             working set, as the process APIs report them, and
//                                             the privately committed memory of its map (for
//                                             tests/win32/e2e/footprint.sh)
#include <windows.h>
// After windows.h:
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"
#include "win32/support/tray_support.h"

namespace {

using namespace orvane;
using namespace orvane::win32;
using namespace std::chrono_literals;

// One line of output, then the status.
int say(int status, const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return status;
}

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "desktop_driver: %s\n"
               "usage: desktop_driver.exe front --title TITLE | --process NAME [--wait S]\n"
               "       desktop_driver.exe foreground\n"
               "       desktop_driver.exe screenshot FILE\n"
               "       desktop_driver.exe tray-icon NAME ICON-FILE [--wait S]\n"
               "       desktop_driver.exe tray-menu NAME ITEM... [--wait S]\n"
               "       desktop_driver.exe tray-pick NAME ITEM [--wait S]\n"
               "       desktop_driver.exe tray-menu-screenshot NAME FILE [--wait S]\n"
               "       desktop_driver.exe retitle TITLE NEW-TITLE [--wait S]\n"
               "       desktop_driver.exe close TITLE [--wait S]\n"
               "       desktop_driver.exe credential SERVICE ACCOUNT [--wait S]\n"
               "       desktop_driver.exe processes NAME [--none] [--wait S]\n"
               "       desktop_driver.exe open-url URL\n"
               "       desktop_driver.exe automation PROGID PATH [--wait S]\n"
               "       desktop_driver.exe windows\n"
               "       desktop_driver.exe process-stats NAME\n",
               problem.c_str());
  return 2;
}

bool same_text(const std::wstring& a, const std::wstring& b) {
  return ::lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

std::wstring title_of(HWND window) {
  wchar_t text[1024];
  const int n = ::GetWindowTextW(window, text, 1024);
  return std::wstring(text, static_cast<std::size_t>(std::max(n, 0)));
}

// The executable name of the window's process as the windows port reports it, and its id.
std::string process_of(HWND window, DWORD& pid) {
  pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  try {
    return make_windows_port()->process_executable_name(pid);
  } catch (const std::exception& e) {
    return std::string("(") + e.what() + ")";
  }
}

std::string describe(HWND window) {
  if (!window) return "none";
  DWORD pid = 0;
  const std::string exe = process_of(window, pid);
  return "\"" + to_utf8(title_of(window)) + "\" (" + exe + ", pid " + std::to_string(pid) + ")";
}

// The first visible top-level window with that title, or of a process of that executable name.
HWND find_window(const std::wstring& title, const std::wstring& process) {
  struct Search {
    const std::wstring& title;
    const std::wstring& process;
    HWND found = nullptr;
  } search{title, process};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER)) return TRUE;
        bool match = false;
        if (!s.title.empty()) {
          match = title_of(window) == s.title;
        } else {
          DWORD pid = 0;
          match = same_text(to_wide(process_of(window, pid)), s.process);
        }
        if (!match) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int front(const std::wstring& title, const std::wstring& process, std::chrono::milliseconds wait) {
  const HWND window = test::wait_for_window([&] { return find_window(title, process); }, wait);
  if (!window)
    return say(1, "front: no visible window " + (title.empty() ? "of a process " + to_utf8(process)
                                                               : "\"" + to_utf8(title) + "\""));
  if (!test::bring_to_front(window, std::max<std::chrono::milliseconds>(wait, 5s)))
    return say(1, "front: " + describe(window) +
                      " did not come to the front; in front: " + describe(::GetForegroundWindow()));
  return say(0, "front: " + describe(window));
}

int foreground() {
  const auto windows = make_windows_port();
  const auto window = windows->foreground_window();
  if (!window) return say(1, "foreground: none");
  return say(0, "foreground: " + describe(reinterpret_cast<HWND>(*window)));
}

int screenshot(const std::wstring& file) {
  const auto shot = test::capture_screen();
  shot.save_bmp(file);
  return say(0, "screenshot: " + to_utf8(file) + " (" + std::to_string(shot.width) + "x" +
                    std::to_string(shot.height) + ")");
}

HWND wait_for_tray(const std::string& name, std::chrono::milliseconds wait) {
  return test::wait_for_window([&] { return test::tray_window(name); }, wait);
}

int tray_icon(const std::string& name, const std::wstring& icon, std::chrono::milliseconds wait) {
  if (!wait_for_tray(name, wait)) return say(1, "tray-icon: no tray icon \"" + name + "\"");
  test::ScreenMatch best;
  const bool shown = test::wait_until(
      [&] {
        // Wine's notification area draws a changed icon over the one before it (a check mark
        // over a cross) until the area is painted anew: paint it before looking.
        test::repaint_notification_area();
        const auto shot = test::capture_screen();
        const RECT area = test::notification_area();
        best = test::find_drawn(shot, area,
                                test::drawn_icon(icon, test::background_colour(shot, area)));
        return best.score >= 0.9;
      },
      wait);
  const std::string file = std::filesystem::path(icon).filename().string();
  const std::string at = "(" + std::to_string(best.x) + "," + std::to_string(best.y) + ")";
  const std::string score = std::to_string(static_cast<int>(best.score * 100)) + "%";
  if (!shown)
    return say(1, "tray-icon: " + file + " is not shown; best match " + score + " at " + at);
  return say(0, "tray-icon: " + file + " is shown at " + at + ", " + score + " of its pixels");
}

int tray_menu(const std::string& name, const std::vector<std::string>& texts,
              std::chrono::milliseconds wait) {
  const HWND tray = wait_for_tray(name, wait);
  if (!tray) return say(1, "tray-menu: no tray icon \"" + name + "\"");
  const auto items = test::find_drawn_menu_items(tray, texts);
  std::string line = "tray-menu:";
  for (std::size_t i = 0; i < items.size(); ++i) {
    line += (i ? " | \"" : " \"") + items[i].text + "\"";
    if (!items[i].enabled) line += " greyed";
    if (items[i].is_default) line += " default";
  }
  if (items.size() == texts.size()) return say(0, line);
  for (const auto& text : texts) {
    if (std::none_of(items.begin(), items.end(),
                     [&](const auto& item) { return item.text == text; }))
      line += "; not shown: \"" + text + "\"";
  }
  return say(1, line);
}

int tray_pick(const std::string& name, const std::string& item, std::chrono::milliseconds wait) {
  const HWND tray = wait_for_tray(name, wait);
  if (!tray) return say(1, "tray-pick: no tray icon \"" + name + "\"");
  const std::string failure = test::pick_tray_menu_item(tray, item);
  if (!failure.empty()) return say(1, "tray-pick: " + failure);
  return say(0, "tray-pick: picked \"" + item + "\"");
}

int tray_menu_screenshot(const std::string& name, const std::wstring& file,
                         std::chrono::milliseconds wait) {
  const HWND tray = wait_for_tray(name, wait);
  if (!tray) return say(1, "tray-menu-screenshot: no tray icon \"" + name + "\"");
  const HWND popup = test::open_tray_menu(tray, 10s);
  if (!popup) return say(1, "tray-menu-screenshot: no menu opened");
  // The menu is drawn once it shows; give it the time to be painted whole.
  ::Sleep(500);
  const auto shot = test::capture_screen();
  test::close_tray_menu(popup);
  shot.save_bmp(file);
  return say(0, "tray-menu-screenshot: " + to_utf8(file) + " (" + std::to_string(shot.width) + "x" +
                    std::to_string(shot.height) + ")");
}

int retitle(const std::wstring& title, const std::wstring& next, std::chrono::milliseconds wait) {
  const HWND window = test::wait_for_window([&] { return find_window(title, L""); }, wait);
  if (!window) return say(1, "retitle: no visible window \"" + to_utf8(title) + "\"");
  if (!::SetWindowTextW(window, next.c_str()))
    return say(1, "retitle: " + describe(window) + " kept its title");
  return say(0, "retitle: " + describe(window));
}

int close_window(const std::wstring& title, std::chrono::milliseconds wait) {
  const HWND window = test::wait_for_window([&] { return find_window(title, L""); }, wait);
  if (!window) return say(1, "close: no visible window \"" + to_utf8(title) + "\"");
  const std::string what = describe(window);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  if (!test::wait_until([&] { return !::IsWindow(window); },
                        std::max<std::chrono::milliseconds>(wait, 5s)))
    return say(1, "close: " + what + " is still open");
  return say(0, "close: " + what + " closed");
}

int credential(const std::string& service, const std::string& account,
               std::chrono::milliseconds wait) {
  const auto vault = make_credential_vault();
  std::optional<std::string> secret;
  std::string failure;
  test::wait_until(
      [&] {
        try {
          secret = vault->read(service, account);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        return secret.has_value();
      },
      wait);
  const std::string entry = "credential " + service + "/" + account + ": ";
  if (!secret) return say(1, entry + (failure.empty() ? "absent" : "unreadable: " + failure));
  // Never the secret itself.
  return say(0, entry + "present, " + std::to_string(secret->size()) + " bytes");
}

std::vector<DWORD> processes_named(const std::wstring& name) {
  std::vector<DWORD> out;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry))
    if (same_text(entry.szExeFile, name)) out.push_back(entry.th32ProcessID);
  ::CloseHandle(snapshot);
  return out;
}

int processes(const std::wstring& name, bool none, std::chrono::milliseconds wait) {
  std::vector<DWORD> found;
  test::wait_until(
      [&] {
        found = processes_named(name);
        return none ? found.empty() : !found.empty();
      },
      none ? wait : 0ms);
  std::string line = "processes " + to_utf8(name) + ": " + std::to_string(found.size());
  for (std::size_t i = 0; i < found.size(); ++i)
    line += (i ? ", " : " (pid ") + std::to_string(found[i]);
  if (!found.empty()) line += ")";
  return say(none == found.empty() ? 0 : 1, line);
}

std::uint64_t milliseconds_of(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return ticks.QuadPart / 10000;  // 100-ns units
}

// One process as a footprint measurement sees it from inside the session: what Toolhelp lists
// (parent, threads), GetProcessTimes, its memory map (VirtualQueryEx) and GetProcessMemoryInfo.
// A value the process cannot be asked for is "?".
std::string process_stats_of(const PROCESSENTRY32W& entry) {
  std::string out = "pid=" + std::to_string(entry.th32ProcessID) +
                    " parent=" + std::to_string(entry.th32ParentProcessID) +
                    " threads=" + std::to_string(entry.cntThreads);
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
  if (!process) return out + " user_ms=? kernel_ms=? committed_private=? private=? working_set=?";
  FILETIME created, ended, kernel, user;
  if (::GetProcessTimes(process, &created, &ended, &kernel, &user)) {
    out += " user_ms=" + std::to_string(milliseconds_of(user)) +
           " kernel_ms=" + std::to_string(milliseconds_of(kernel));
  } else {
    out += " user_ms=? kernel_ms=?";
  }
  // Private bytes as Windows counts them, summed from the process's own map: what is committed
  // privately (heaps, stacks, the program's data). A session that does not fill PrivateUsage
  // for another process still answers this.
  std::uint64_t committed_private = 0;
  bool mapped = false;
  MEMORY_BASIC_INFORMATION region{};
  for (auto at = static_cast<const char*>(nullptr);
       ::VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    mapped = true;
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      committed_private += region.RegionSize;
  }
  out += " committed_private=" + (mapped ? std::to_string(committed_private) : std::string("?"));
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
    out += " private=" + std::to_string(memory.PrivateUsage) +
           " working_set=" + std::to_string(memory.WorkingSetSize);
  } else {
    out += " private=? working_set=?";
  }
  ::CloseHandle(process);
  return out;
}

int process_stats(const std::wstring& name) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return say(1, "process-stats: no process snapshot");
  std::vector<std::string> found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry))
    if (same_text(entry.szExeFile, name)) found.push_back(process_stats_of(entry));
  ::CloseHandle(snapshot);
  // This driver's own times beside them: they show whether the session reports another
  // process's times or the caller's.
  FILETIME created, ended, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
  std::string line = "process-stats " + to_utf8(name) + ": " + std::to_string(found.size()) +
                     " (this driver: user_ms=" + std::to_string(milliseconds_of(user)) +
                     " kernel_ms=" + std::to_string(milliseconds_of(kernel)) + ")";
  for (const auto& process : found) line += " | " + process;
  return say(found.empty() ? 1 : 0, line);
}

// Walks `path` ("ActiveDocument.FullName", "GetActiveDoc().GetPDDoc().GetNumPages()": a member
// with "()" is called, the others read) from the active object of the ProgID, as a reader does;
// asks again until it answers or the wait ends (a server that is starting).
int automation(const std::string& prog_id, const std::string& path,
               std::chrono::milliseconds wait) {
  const auto runtime = make_automation_runtime();
  ComApartment apartment(*runtime);
  std::string answer;
  bool answered = false;
  test::wait_until(
      [&] {
        try {
          AutoValue value = AutoValue(runtime->get_active_object(prog_id));
          std::size_t at = 0;
          while (at < path.size()) {
            std::size_t dot = path.find('.', at);
            if (dot == std::string::npos) dot = path.size();
            std::string member = path.substr(at, dot - at);
            at = dot + 1;
            if (member.ends_with("()")) {
              member.resize(member.size() - 2);
              value = value.call(member);
            } else {
              value = value.get(member);
            }
          }
          answer = value.describe();
          answered = true;
        } catch (const std::exception& e) {
          answer = e.what();
        }
        return answered;
      },
      wait);
  return say(answered ? 0 : 1, "automation " + prog_id + " " + path + ": " + answer);
}

// Every visible top-level window: title, class, rectangle and process; for a look at a desktop
// when a step fails.
int windows_list() {
  std::string line = "windows:";
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        if (!::IsWindowVisible(window)) return TRUE;
        auto& out = *reinterpret_cast<std::string*>(data);
        wchar_t class_name[256];
        const int n = ::GetClassNameW(window, class_name, 256);
        RECT r{};
        ::GetWindowRect(window, &r);
        out += " | " + describe(window) + " class " +
               to_utf8(std::wstring(class_name, static_cast<std::size_t>(std::max(n, 0)))) +
               " at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
               std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&line));
  return say(0, line);
}

int open_url(const std::string& url) {
  try {
    make_launcher()->open_url(url);
  } catch (const std::exception& e) {
    return say(1, std::string("open-url: ") + e.what());
  }
  return say(0, "open-url: opened " + url);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  std::chrono::milliseconds wait = 10s;
  bool none = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--wait" && i + 1 < argc) {
      wait =
          std::chrono::milliseconds(static_cast<long long>(std::wcstod(argv[++i], nullptr) * 1000));
    } else if (arg == L"--none") {
      none = true;
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) return usage("a command is required");
  const std::wstring command = args[0];
  const auto arg = [&](std::size_t i) { return to_utf8(args[i]); };
  try {
    if (command == L"front" && args.size() == 3 && args[1] == L"--title")
      return front(args[2], L"", wait);
    if (command == L"front" && args.size() == 3 && args[1] == L"--process")
      return front(L"", args[2], wait);
    if (command == L"foreground" && args.size() == 1) return foreground();
    if (command == L"screenshot" && args.size() == 2) return screenshot(args[1]);
    if (command == L"tray-icon" && args.size() == 3) return tray_icon(arg(1), args[2], wait);
    if (command == L"tray-menu" && args.size() >= 3) {
      std::vector<std::string> texts;
      for (std::size_t i = 2; i < args.size(); ++i) texts.push_back(arg(i));
      return tray_menu(arg(1), texts, wait);
    }
    if (command == L"tray-pick" && args.size() == 3) return tray_pick(arg(1), arg(2), wait);
    if (command == L"tray-menu-screenshot" && args.size() == 3)
      return tray_menu_screenshot(arg(1), args[2], wait);
    if (command == L"retitle" && args.size() == 3) return retitle(args[1], args[2], wait);
    if (command == L"close" && args.size() == 2) return close_window(args[1], wait);
    if (command == L"credential" && args.size() == 3) return credential(arg(1), arg(2), wait);
    if (command == L"processes" && args.size() == 2) return processes(args[1], none, wait);
    if (command == L"open-url" && args.size() == 2) return open_url(arg(1));
    if (command == L"windows" && args.size() == 1) return windows_list();
    if (command == L"process-stats" && args.size() == 2) return process_stats(args[1]);
    if (command == L"automation" && args.size() == 3) return automation(arg(1), arg(2), wait);
  } catch (const std::exception& e) {
    return say(1, to_utf8(command) + ": " + e.what());
  }
  return usage("bad command line");
}
