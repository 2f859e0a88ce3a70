#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/http_client.h"

namespace orvane::platform {
namespace {

void init_curl_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

// The body as it arrives, up to MAX_RESPONSE_BYTES; one byte more ends the transfer. A discarded
// body is only counted off.
struct BodySink {
  bool keep = true;
  std::string body;
  bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (!sink->keep) return n;
  if (n > MAX_RESPONSE_BYTES - sink->body.size()) {
    sink->too_large = true;
    return 0;  // libcurl stops with a write error
  }
  sink->body.append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpResponse http_exchange(const std::string& method, const std::string& url,
                           const HttpHeaders& headers, const std::optional<std::string>& data,
                           const QueryParams& params, Seconds timeout, ResponseBody body) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw HttpTransportError("HTTP client could not be started");
  CURL* h = handle.get();

  const std::string full_url = url_with_query(url, params);

  curl_slist* raw_list = nullptr;
  for (const auto& [name, value] : headers) {
    raw_list = curl_slist_append(raw_list, (name + ": " + value).c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  raw_list = curl_slist_append(raw_list, "Expect:");
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);

  const auto timeout_ms = static_cast<long>(std::max(1.0, std::ceil(timeout.count() * 1000.0)));
  BodySink sink;
  sink.keep = body == ResponseBody::kept;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, full_url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // An announced length above the limit is refused before any of the body is read.
  if (sink.keep) {
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_RESPONSE_BYTES));
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  if (data) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data->size()));
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  } else if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) throw answer_too_long();
  if (rc != CURLE_OK) {
    throw HttpTransportError(error_text[0] ? std::string(error_text) : curl_easy_strerror(rc));
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace orvane::platform
