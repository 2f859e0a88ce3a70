#pragma once

#include <chrono>
#include <iostream>
#include <regex>
#include <string>
#include <string_view>

#include "logs/datadog_defaults.h"
#include "logs/log_record.h"
#include "utils/json_text.h"

namespace orvane {

// The start of a Windows profile path: drive letter, colon, "\Users\" (exact case). Never
// destroyed: the listener threads may still mask records while the process ends.
// Known in the system as _WIN_PATH_RE (reserved spelling in C++).
extern const std::regex& WIN_PATH_RE;

// Replaces the user-name segment of every Windows profile path ("C:\Users\jane\Documents\x" ->
// "C:\Users\***\Documents\x"). Only a segment that is followed by a backslash is masked.
std::string _sanitize(std::string_view text);

// Datadog's HTTP log intake of a site: "https://http-intake.logs.<site>/api/v2/logs".
std::string datadog_intake_url(std::string_view site);

// The computer's host name, as the remote records name it.
std::string read_host_name();

// The remote log handler: turns a record into Datadog's JSON form and posts it. Used from one
// listener thread; a failed post is reported on the error stream and the record is dropped.
// Known in the system as _DatadogHandler (reserved spelling in C++).
class DatadogHandler {
 public:
  struct IntakeUrl {
    std::string value;
  };

  DatadogHandler(std::string api_key, std::string site, std::string service, std::string env,
                 std::ostream& errors = std::cerr);
  // Posts to the given URL instead of a site's intake (a loopback intake in tests).
  DatadogHandler(IntakeUrl intake_url, std::string api_key, std::string service, std::string env,
                 std::ostream& errors = std::cerr);
  ~DatadogHandler();

  DatadogHandler(const DatadogHandler&) = delete;
  DatadogHandler& operator=(const DatadogHandler&) = delete;

  const std::string& intake_url() const { return intake_url_; }
  const std::string& hostname() const { return hostname_; }

  // The remote record of one log record, members in their fixed order.
  Json build_record(const LogRecord& record) const;

  // Posts one record; throws std::runtime_error when there was no response.
  void emit(const LogRecord& record);

  // emit, with any failure reported on the error stream instead of thrown. Never throws.
  void handle(const LogRecord& record) noexcept;

 private:
  void handle_error(const LogRecord& record, std::string_view reason) noexcept;

  std::string intake_url_;
  std::string api_key_;
  std::string service_;
  std::string env_;
  std::string hostname_;
  std::ostream& errors_;
};

}  // namespace orvane
