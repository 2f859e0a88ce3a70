#include "platform/win32/winhttp_proxy_win.h"

namespace orvane::win32 {
namespace {

// The strings of the user's proxy configuration belong to the caller, who frees them with
// GlobalFree; so do those of a proxy found for a URL.
struct UserProxyConfig : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
  UserProxyConfig() : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG{} {}
  ~UserProxyConfig() {
    for (LPWSTR text : {lpszAutoConfigUrl, lpszProxy, lpszProxyBypass}) {
      if (text) ::GlobalFree(text);
    }
  }
  UserProxyConfig(const UserProxyConfig&) = delete;
  UserProxyConfig& operator=(const UserProxyConfig&) = delete;
};

struct FoundProxy : WINHTTP_PROXY_INFO {
  FoundProxy() : WINHTTP_PROXY_INFO{} {}
  ~FoundProxy() {
    for (LPWSTR text : {lpszProxy, lpszProxyBypass}) {
      if (text) ::GlobalFree(text);
    }
  }
  FoundProxy(const FoundProxy&) = delete;
  FoundProxy& operator=(const FoundProxy&) = delete;
};

std::wstring text_of(LPCWSTR text) {
  return text ? std::wstring(text) : std::wstring();
}

}  // namespace

std::optional<ProxySetting> user_proxy_for(HINTERNET session, const std::wstring& url) {
  UserProxyConfig config;
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  if (config.fAutoDetect || config.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (config.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (config.lpszAutoConfigUrl) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
    }
    // A script behind a proxy that asks who is calling gets the user's logon.
    options.fAutoLogonIfChallenged = TRUE;
    FoundProxy found;
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) {
      if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !found.lpszProxy)
        return std::nullopt;  // the script says DIRECT
      return ProxySetting{found.lpszProxy, text_of(found.lpszProxyBypass)};
    }
    // No script found, or it failed: the configured proxy, if any, as the browser does.
  }
  if (!config.lpszProxy) return std::nullopt;
  return ProxySetting{config.lpszProxy, text_of(config.lpszProxyBypass)};
}

bool use_proxy(HINTERNET request, const ProxySetting& proxy) {
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = const_cast<LPWSTR>(proxy.proxy.c_str());
  info.lpszProxyBypass = proxy.bypass.empty() ? nullptr : const_cast<LPWSTR>(proxy.bypass.c_str());
  return ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
}

}  // namespace orvane::win32
