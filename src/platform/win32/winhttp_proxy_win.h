#pragma once

// The user's proxy settings for a WinHTTP request, for a session that cannot resolve them itself.
// Windows 8.1 and later do it in the session (the automatic access type, which the HTTP client
// asks for first); before that, each request is given them here.

#include <windows.h>
// windows.h first: winhttp.h uses its types.
#include <winhttp.h>

#include <optional>
#include <string>

namespace orvane::win32 {

// A proxy in WinHTTP's notation ("host:port", or per scheme "http=host:port;https=..."), with the
// hosts that bypass it.
struct ProxySetting {
  std::wstring proxy;
  std::wstring bypass;
};

// The proxy that the user's settings name for `url`: the proxy auto-configuration's answer (the
// script found by automatic detection, or the one at the configured address) when it gives one,
// else the configured proxy server with its bypass list. Absent for a direct connection, and when
// the settings cannot be read. `session` fetches and runs the script.
std::optional<ProxySetting> user_proxy_for(HINTERNET session, const std::wstring& url);

// Sends `request` through `proxy`. False when WinHTTP refuses the setting.
bool use_proxy(HINTERNET request, const ProxySetting& proxy);

}  // namespace orvane::win32
