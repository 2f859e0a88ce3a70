#include "http_answers.h"

#include <httplib.h>

namespace orvane::standin_platform {

void answer_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', true), "application/json");
}

void answer_error(httplib::Response& res, int status, const std::string& error,
                  const std::string& description) {
  Json body{{"error", error}};
  if (!description.empty()) body["error_description"] = description;
  answer_json(res, status, body);
}
}  // namespace orvane::standin_platform
