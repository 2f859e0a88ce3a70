#include "platform/http_client.h"

#include <utility>

#include "utils/form_encoding.h"

namespace orvane::platform {

std::string url_with_query(const std::string& url, const QueryParams& params) {
  if (params.empty()) return url;
  const FormFields fields(params.begin(), params.end());
  return url + (url.find('?') == std::string::npos ? '?' : '&') + form_urlencode(fields);
}

HttpTransportError answer_too_long() {
  return HttpTransportError("answer longer than " + std::to_string(MAX_RESPONSE_BYTES) +
                            " bytes, not read further");
}

}  // namespace orvane::platform
