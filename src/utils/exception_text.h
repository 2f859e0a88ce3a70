#pragma once

#include <exception>
#include <string>

namespace orvane {

// The text a log line gives for a caught failure: what() of a std::exception, "unknown error" for
// anything else thrown.
inline std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace orvane
