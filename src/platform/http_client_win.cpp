#include <algorithm>
#include <chrono>
#include <climits>
#include <cwchar>
#include <memory>
#include <vector>

#include "platform/http_client.h"
#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/winhttp_proxy_win.h"

namespace orvane::platform {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

struct InternetCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// WinHTTP's own codes (12002 time-out, 12029 no connection, ...) have their texts in winhttp.dll.
[[noreturn]] void fail(DWORD code) {
  throw HttpTransportError(win32::system_message(code, false, ::GetModuleHandleW(L"winhttp.dll")));
}

[[noreturn]] void fail_last_error() {
  fail(::GetLastError());
}

// One session for the process, never closed: its connections and its proxy findings are reused
// by every exchange. Windows 8.1 and later resolve the user's proxy settings in the session (WPAD
// and PAC included) with the automatic access type. A system that refuses it gets a session with
// the machine's WinHTTP proxy, and each request is given the user's settings (user_proxy_for).
// Wine 8 accepts the automatic type and then connects directly, whatever the user's settings.
struct Session {
  HINTERNET handle = nullptr;
  bool automatic_proxy = false;
  DWORD error = 0;  // why there is no handle
};

const Session& session() {
  static const Session opened = [] {
    // No agent name: no User-Agent header, as the program has always sent.
    Session s;
    s.handle = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    s.automatic_proxy = s.handle != nullptr;
    if (!s.handle) {
      s.handle = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
      if (!s.handle) s.error = ::GetLastError();
    }
    return s;
  }();
  return opened;
}

// What is left of the exchange's time, in whole milliseconds (at least 1); fails with WinHTTP's
// own time-out once nothing is left.
int remaining_ms(SteadyTime deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) fail(ERROR_WINHTTP_TIMEOUT);
  return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

// Every wait of the next step ends by the deadline: name resolution, connection, sending, the
// wait for the answer's headers (a limit of its own, which WinHttpSetTimeouts leaves alone) and
// each receive. WinHTTP's own limits apply per step; set anew before each, they bound the whole
// exchange the way one overall time-out does.
void limit_to(HINTERNET request, SteadyTime deadline) {
  const int ms = remaining_ms(deadline);
  DWORD response_ms = static_cast<DWORD>(ms);
  if (!::WinHttpSetTimeouts(request, ms, ms, ms, ms) ||
      !::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                          sizeof response_ms))
    fail_last_error();
}

// The answer's announced length is above the limit: refused before any of the body is read.
bool announces_too_long(HINTERNET request) {
  wchar_t text[64];
  DWORD size = sizeof text;
  if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            text, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::wcstoull(text, nullptr, 10) > MAX_RESPONSE_BYTES;
  }
  // A number that does not even fit the buffer is far above the limit.
  return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

HttpResponse http_exchange(const std::string& method, const std::string& url,
                           const HttpHeaders& headers, const std::optional<std::string>& data,
                           const QueryParams& params, Seconds timeout, ResponseBody body) {
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Seconds(0.001)));

  const std::wstring full_url = win32::to_wide(url_with_query(url, params));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(full_url.c_str(), static_cast<DWORD>(full_url.size()), 0, &parts))
    fail_last_error();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty() || target.front() != L'/') target.insert(0, L"/");

  if (data && data->size() > MAXDWORD) throw HttpTransportError("request body too long");
  const Session& s = session();
  if (!s.handle) fail(s.error);
  InternetHandle connection(::WinHttpConnect(s.handle, host.c_str(), parts.nPort, 0));
  if (!connection) fail_last_error();
  // The target goes out as the caller wrote it: the query is encoded already.
  const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                      (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  InternetHandle request(::WinHttpOpenRequest(connection.get(), win32::to_wide(method).c_str(),
                                              target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) fail_last_error();
  HINTERNET r = request.get();

  // Neither redirects (a bearer token goes to no other place) nor cookies (no answer changes what
  // the next request sends).
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (!::WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled))
    fail_last_error();
  if (!s.automatic_proxy) {
    if (const auto proxy = win32::user_proxy_for(s.handle, full_url)) {
      if (!win32::use_proxy(r, *proxy)) fail_last_error();
    }
  }

  std::wstring header_block;
  for (const auto& [name, value] : headers) {
    header_block += win32::to_wide(name) + L": " + win32::to_wide(value) + L"\r\n";
  }
  if (!header_block.empty() &&
      !::WinHttpAddRequestHeaders(r, header_block.c_str(), static_cast<DWORD>(header_block.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    fail_last_error();

  // WinHTTP sends the body with its length and without asking for "100 Continue" first.
  const DWORD length = data ? static_cast<DWORD>(data->size()) : 0;
  void* const content = data ? const_cast<char*>(data->data()) : WINHTTP_NO_REQUEST_DATA;
  limit_to(r, deadline);
  if (!::WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, content, length, length, 0))
    fail_last_error();
  limit_to(r, deadline);
  if (!::WinHttpReceiveResponse(r, nullptr)) fail_last_error();

  HttpResponse response;
  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!::WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX))
    fail_last_error();
  response.status = static_cast<long>(status);

  const bool keep = body == ResponseBody::kept;
  if (keep && announces_too_long(r)) throw answer_too_long();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    // What has arrived, read at once: a read of more than that waits until its buffer is full,
    // and a server that trickles its answer would never let the deadline be looked at.
    limit_to(r, deadline);
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(r, &available)) fail_last_error();
    if (available == 0) break;
    DWORD got = 0;
    if (!::WinHttpReadData(r, buffer.data(), std::min(available, static_cast<DWORD>(buffer.size())),
                           &got))
      fail_last_error();
    if (got == 0) break;
    if (!keep) continue;
    if (got > MAX_RESPONSE_BYTES - response.body.size()) throw answer_too_long();
    response.body.append(buffer.data(), got);
  }
  return response;
}

}  // namespace orvane::platform
