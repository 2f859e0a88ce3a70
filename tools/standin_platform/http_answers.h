#pragma once

// JSON answers of the platform's routes: a body, or an OAuth-style {"error", "error_description"}.

#include <string>

#include "standin_platform.h"

namespace orvane::standin_platform {

void answer_json(httplib::Response& res, int status, const Json& body);
void answer_error(httplib::Response& res, int status, const std::string& error,
                  const std::string& description = {});

}  // namespace orvane::standin_platform
