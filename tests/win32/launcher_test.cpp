// The launcher contract (tests/contract/launcher_contract.h) on the Windows API: argument_probe.exe
// started for real, reading back the arguments it was given; the same probe registered as the
// handler of a URL scheme of the test's own, standing in for the default browser. Beside it, what
// only Windows shows: the program has no console, and a failure names the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "contract/launcher_contract.h"
#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::contract {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* BROWSER_SCHEME_KEY = L"Software\\Classes\\orvane-contract";

void set_registry_text(HKEY root, const std::wstring& key, const wchar_t* name,
                       const std::wstring& text) {
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);
}

// The lines argument_probe.exe wrote to `file`: "console=yes|no", then one per argument; absent
// when it did not write within the limit.
std::optional<std::vector<std::string>> probe_lines(const std::filesystem::path& file) {
  if (!win32::test::wait_until([&] { return std::filesystem::exists(file); }, 20s))
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<std::vector<std::string>> probe_arguments_in(const std::filesystem::path& file) {
  auto lines = probe_lines(file);
  if (!lines || lines->empty()) return std::nullopt;
  lines->erase(lines->begin());
  return lines;
}

struct Win32LauncherBackend {
  win32::test::TempFolder temp;
  const std::filesystem::path probe_output = temp.path() / "arguments.txt";
  const std::filesystem::path browser_output = temp.path() / "browser.txt";

  ~Win32LauncherBackend() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, BROWSER_SCHEME_KEY);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, BROWSER_SCHEME_KEY);
  }

  std::unique_ptr<platform::LauncherPort> make() { return win32::make_launcher(); }
  std::string probe() { return (win32::test::program_folder() / "argument_probe.exe").string(); }
  // The probe's first argument names the file it writes.
  std::vector<std::string> probe_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> all = {probe_output.string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::optional<std::vector<std::string>> probe_received() {
    return probe_arguments_in(probe_output);
  }
  std::string missing_program() { return (temp.path() / "missing.exe").string(); }
  std::string missing_program_reason() { return win32::system_message(ERROR_FILE_NOT_FOUND); }
  std::filesystem::path folder() { return temp.path(); }

  // The probe becomes the handler of the scheme "orvane-contract:", as a browser is of "https:".
  // Under the user's classes, as on Windows without elevation, and the machine's, where Wine's
  // shell looks.
  std::string browser_url(const std::string& path_and_query) {
    const std::wstring command =
        L"\"" + win32::to_wide(probe()) + L"\" \"" + browser_output.wstring() + L"\" \"%1\"";
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      set_registry_text(root, BROWSER_SCHEME_KEY, nullptr, L"URL:Orvane contract test");
      set_registry_text(root, BROWSER_SCHEME_KEY, L"URL Protocol", L"");
      set_registry_text(root, std::wstring(BROWSER_SCHEME_KEY) + L"\\shell\\open\\command", nullptr,
                        command);
    }
    return "orvane-contract://auth.example.com" + path_and_query;
  }
  std::vector<std::string> urls_the_browser_received() {
    return probe_arguments_in(browser_output).value_or(std::vector<std::string>{});
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, LauncherContract, Win32LauncherBackend);

namespace {

class Win32LauncherTest : public testing::Test {
 protected:
  Win32LauncherBackend backend;
  std::unique_ptr<platform::LauncherPort> launcher = backend.make();
};

TEST_F(Win32LauncherTest, TheProgramStartsWithoutAConsole) {
  launcher->start_program(backend.probe(), backend.probe_arguments({"/silentall"}));
  const auto lines = probe_lines(backend.probe_output);
  ASSERT_TRUE(lines.has_value()) << "the program did not run";
  ASSERT_FALSE(lines->empty());
  EXPECT_EQ(lines->front(), "console=no");
}

TEST_F(Win32LauncherTest, AFailureNamesTheProgram) {
  const std::string missing = backend.missing_program();
  try {
    launcher->start_program(missing, {});
    FAIL() << "started a missing program";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr(missing));
  }
}

}  // namespace
}  // namespace orvane::contract
