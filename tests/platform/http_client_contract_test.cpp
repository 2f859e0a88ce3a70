// The HTTP client contract (tests/contract/http_client_contract.h) on libcurl, against the raw
// loopback server.
#include <gtest/gtest.h>

#include "contract/http_client_contract.h"

namespace orvane::contract {

struct CurlHttpClient {
  platform::HttpResponse exchange(const std::string& method, const std::string& url,
                                  const platform::HttpHeaders& headers,
                                  const std::optional<std::string>& data,
                                  const platform::QueryParams& params, Seconds timeout,
                                  platform::ResponseBody body) {
    return platform::http_exchange(method, url, headers, data, params, timeout, body);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Curl, HttpClientContract, CurlHttpClient);

}  // namespace orvane::contract
