#include "offline_queue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "auth_request.h"
#include "build_config.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "utils/exception_text.h"
#include "utils/ids.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

// An id as text: a JSON text as it stands, any other value in its JSON form.
std::string id_text(const Json& id) {
  return id.is_string() ? id.get<std::string>() : to_json_text(id);
}

// The record's id as it stands in the file, for log lines.
std::string record_id_text(const Json& record) {
  if (!record.is_object()) return "null";
  const auto it = record.find("id");
  if (it == record.end()) return "null";
  return id_text(*it);
}

// A re-send that failed because the service could not take it now: kept for the next flush, like
// a network failure. A 5xx or a 429 has already been retried by the request handler.
bool is_transient(const RequestError& e) {
  if (e.is_network_error) return true;
  return e.status_code && (*e.status_code >= 500 || *e.status_code == 429);
}

[[noreturn]] void throw_io_error(std::error_code error, const std::string& what,
                                 const fs::path& path) {
  throw std::system_error(error, "Offline queue: " + what + " " + path.string());
}

std::optional<std::string> appdata_value() {
  auto value = platform::environment_variable("APPDATA");
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

OfflineQueue::OfflineQueue(const Clock& clock, Logger& log)
    : OfflineQueue(_resolve_path(), clock, log) {}

OfflineQueue::OfflineQueue(fs::path path, const Clock& clock, Logger& log)
    : path_(std::move(path)), clock_(clock), log_(log) {
  std::error_code ec;
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
  // A folder that cannot be made shows itself at the first write, which reports to its caller.
  if (ec) log_.warning("Offline queue folder cannot be created: %s", ec.message());
}

fs::path OfflineQueue::temporary_path() const {
  fs::path tmp = path_;
  tmp.replace_extension(".tmp");
  return tmp;
}

fs::path OfflineQueue::_resolve_path() {
  return _resolve_path(appdata_value(), program_directory());
}

fs::path OfflineQueue::_resolve_path(const std::optional<std::string>& appdata,
                                     const fs::path& install_dir) {
  if (appdata && !appdata->empty()) {
    const std::u8string folder(appdata->begin(), appdata->end());
    return fs::path(folder) / OFFLINE_QUEUE_FOLDER / OFFLINE_QUEUE_FILE;
  }
  return install_dir / OFFLINE_QUEUE_FILE;
}

std::string OfflineQueue::queued_at_text(SysTime t) {
  using namespace std::chrono;
  const auto us = floor<microseconds>(t);
  const auto secs = floor<seconds>(us);
  std::string stamp = utc_stamp(secs);  // "YYYY-MM-DDTHH:MM:SSZ"
  stamp.pop_back();
  const long long fraction = (us - secs).count();
  if (fraction != 0) {
    // 0 < fraction < 1 000 000: always six digits after the point.
    char digits[6];
    long long rest = fraction;
    for (int i = 5; i >= 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
    stamp += '.';
    stamp.append(digits, sizeof digits);
  }
  return stamp + "+00:00";
}

Json OfflineQueue::_load() {
  std::error_code ec;
  if (!fs::exists(path_, ec) && !ec) return Json::array();
  try {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the file");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read the file");
    Json records = Json::parse(text);
    if (!records.is_array()) throw std::runtime_error("not an array");
    for (const auto& record : records) {
      if (!record.is_object()) throw std::runtime_error("not an array of objects");
    }
    return records;
  } catch (...) {
    log_.warning("Offline queue file corrupted — starting fresh");
    return Json::array();
  }
}

void OfflineQueue::_save(const Json& records) {
  const fs::path tmp = temporary_path();
  // The records carry what the user worked on: readable by the user only.
  if (const auto ec = platform::write_private_file(tmp, to_json_text(records)))
    throw_io_error(ec, "cannot write", tmp);
  if (const auto ec = platform::replace_file(tmp, path_))
    throw_io_error(ec, "cannot replace", path_);
}

void OfflineQueue::enqueue(const std::string& endpoint, const std::string& method,
                           const Json& body) {
  std::lock_guard lock(lock_);
  Json records = _load();
  log_.debug("Offline queue: enqueue %s %s (depth=%d)", method, endpoint, records.size());
  if (records.size() >= QUEUE_CAP) {
    log_.warning("Offline queue full (%d entries) — dropping entry", QUEUE_CAP);
    return;
  }

  const auto event_id = body.is_object() ? body.find("event_id") : body.end();
  const std::string id =
      event_id != body.end() && !event_id->is_null() ? id_text(*event_id) : uuid4();

  Json record = Json::object();
  record["id"] = id;
  record["endpoint"] = endpoint;
  record["method"] = method;
  record["body"] = body;
  record["queued_at"] = queued_at_text(clock_.now());
  records.push_back(std::move(record));
  _save(records);
}

void OfflineQueue::flush(const QueueSendFn& send_fn) {
  std::lock_guard lock(lock_);
  Json records = _load();
  if (records.empty()) {
    log_.debug("Offline queue: flush — nothing queued");
    return;
  }
  log_.debug("Offline queue: flushing %d entries", records.size());

  Json kept = Json::array();
  std::size_t i = 0;
  for (; i < records.size(); ++i) {
    const Json& record = records[i];
    const std::string id = record_id_text(record);
    try {
      const std::string method = record.at("method").get<std::string>();
      const std::string endpoint = record.at("endpoint").get<std::string>();
      send_fn(method, endpoint, record.at("body"));
      log_.info("Synced queued entry %s", id);
    } catch (const RequestError& e) {
      if (is_transient(e)) break;
      log_.error("Dropping queued entry %s (non-retryable: %s)", id, e.what());
    } catch (...) {
      log_.error("Dropping queued entry %s (unexpected error: %s)", id,
                 exception_text(std::current_exception()));
    }
  }
  if (i < records.size()) {
    log_.debug("Offline queue: service unavailable — keeping %d entries for the next flush",
               records.size() - i);
    for (; i < records.size(); ++i) kept.push_back(records[i]);
  }
  _save(kept);
}

}  // namespace orvane
