// The HTTP client contract (tests/contract/http_client_contract.h) on WinHTTP, against the raw
// loopback server in the same process. Beside it, what only Windows shows: failures carry
// WinHTTP's codes, and the proxy that the user's settings name, as a session without the automatic
// access type finds it for each request (configured proxy, auto-configuration script).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/http_client_contract.h"
#include "platform/win32/utf16.h"
#include "platform/win32/winhttp_proxy_win.h"

namespace orvane::contract {

struct WinHttpClient {
  platform::HttpResponse exchange(const std::string& method, const std::string& url,
                                  const platform::HttpHeaders& headers,
                                  const std::optional<std::string>& data,
                                  const platform::QueryParams& params, Seconds timeout,
                                  platform::ResponseBody body) {
    return platform::http_exchange(method, url, headers, data, params, timeout, body);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(WinHttp, HttpClientContract, WinHttpClient);

}  // namespace orvane::contract

namespace orvane::win32 {
namespace {

using test::ClosedPort;
using test::RawAnswer;
using test::RawHttpServer;

std::string failure_of(const std::string& url) {
  try {
    platform::http_exchange("GET", url, {}, std::nullopt, {}, Seconds(0.5));
    return "";
  } catch (const platform::HttpTransportError& e) {
    return e.what();
  }
}

TEST(WinHttpFailures, CarryWinHttpsCode) {
  ClosedPort closed;
  RawHttpServer silent({.stall = RawAnswer::Stall::before_status});
  const struct {
    std::string url;
    const char* code;
  } cases[] = {
      {closed.url("/events"), "error 12029"},                                     // cannot connect
      {silent.url("/events"), "error 12002"},                                     // timed out
      {"ftp://127.0.0.1:" + std::to_string(silent.port()) + "/", "error 12006"},  // scheme
  };
  for (const auto& c : cases) {
    EXPECT_THAT(failure_of(c.url), ::testing::HasSubstr(c.code)) << c.url;
  }
}

// The user's connection settings as the browser's settings page writes them: a versioned header,
// the kinds of connection in use, then the proxy, its bypass list and the script's address.
constexpr const wchar_t* CONNECTIONS_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr DWORD DIRECT = 0x1;
constexpr DWORD NAMED_PROXY = 0x2;
constexpr DWORD AUTO_CONFIG_URL = 0x4;

// Where the user's settings send a request. The settings are set for the test and put back after
// it; automatic detection stays off, so no name outside the machine is looked up.
class UserProxy : public ::testing::Test {
 protected:
  UserProxy() {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS_KEY, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (::RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
      saved_.emplace(size);
      ::RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, saved_->data(),
                         &size);
    }
  }
  ~UserProxy() override {
    if (saved_) {
      ::RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, saved_->data(),
                       static_cast<DWORD>(saved_->size()));
    } else {
      ::RegDeleteValueW(key_, L"DefaultConnectionSettings");
    }
    ::RegCloseKey(key_);
  }

  void set_settings(DWORD kinds, const std::string& proxy, const std::string& bypass,
                    const std::string& script_url) {
    std::vector<BYTE> blob;
    const auto number = [&](DWORD n) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(n >> (8 * i)));
    };
    const auto text = [&](const std::string& t) {
      number(static_cast<DWORD>(t.size()));
      blob.insert(blob.end(), t.begin(), t.end());
    };
    number(0x46);  // the layout's version
    number(1);     // a counter of changes
    number(kinds);
    text(proxy);
    text(bypass);
    text(script_url);
    for (int i = 0; i < 8; ++i) number(0);
    ASSERT_EQ(::RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                               static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }

  // What user_proxy_for finds for the request's URL: "proxy | bypass", or "direct".
  std::string found() {
    HINTERNET session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
    const auto proxy = user_proxy_for(session, to_wide(url_));
    ::WinHttpCloseHandle(session);
    if (!proxy) return "direct";
    return to_utf8(proxy->proxy) + " | " + to_utf8(proxy->bypass);
  }

  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> saved_;
  const std::string url_ = "http://activity.example.com/activity-service/activity-events";
};

TEST_F(UserProxy, TheConfiguredProxyWithItsBypassList) {
  set_settings(DIRECT | NAMED_PROXY, "127.0.0.1:3128", "<local>;*.corp", "");
  EXPECT_EQ(found(), "127.0.0.1:3128 | <local>;*.corp");
}

TEST_F(UserProxy, TheAutoConfigurationScriptDecides) {
  const struct {
    const char* answer;
    const char* found;
  } cases[] = {
      {"PROXY 127.0.0.1:8080", "127.0.0.1:8080 | "},
      {"DIRECT", "direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The script sees the URL asked about: only the service's host gets the proxy.
    RawHttpServer script(
        {.headers = {{"Content-Type", "application/x-ns-proxy-autoconfig"}},
         .body = std::string("function FindProxyForURL(url, host) { return host == "
                             "\"activity.example.com\" ? \"") +
                 c.answer + "\" : \"PROXY 127.0.0.1:9\"; }"});
    // The script wins over the configured proxy.
    set_settings(DIRECT | NAMED_PROXY | AUTO_CONFIG_URL, "127.0.0.1:3128", "",
                 script.url("/proxy.pac"));
    EXPECT_EQ(found(), c.found);
    EXPECT_EQ(script.requests().size(), 1u);
  }
}

TEST_F(UserProxy, WithoutItsScriptTheConfiguredProxyStays) {
  ClosedPort no_script;
  set_settings(DIRECT | NAMED_PROXY | AUTO_CONFIG_URL, "127.0.0.1:3128", "",
               no_script.url("/proxy.pac"));
  EXPECT_EQ(found(), "127.0.0.1:3128 | ");
}

TEST_F(UserProxy, DirectSettingsNameNoProxy) {
  set_settings(DIRECT, "", "", "");
  EXPECT_EQ(found(), "direct");
}

}  // namespace
}  // namespace orvane::win32
