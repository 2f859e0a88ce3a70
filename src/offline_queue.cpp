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
#include "utils/json_parse.h"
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

// A record's identity when the file is rewritten: all its members, as written.
std::string record_key(const Json& record) {
  return to_json_text(record);
}

// Takes one count of `key` from `counts`; whether there was one to take.
bool take_one(std::map<std::string, int>& counts, const std::string& key) {
  const auto it = counts.find(key);
  if (it == counts.end()) return false;
  if (--it->second == 0) counts.erase(it);
  return true;
}

// A re-send that the service refused for now: a 5xx or a 429, already retried by the request
// handler. The record is kept, but it says nothing about the records after it.
bool is_refused_for_now(const RequestError& e) {
  return !e.is_network_error && e.status_code && (*e.status_code >= 500 || *e.status_code == 429);
}

// Whether the record was queued more than QUEUED_RECORD_MAX_AGE before `now`. A record whose
// "queued_at" cannot be read is not judged old.
bool is_too_old(const Json& record, SysTime now) {
  try {
    const SysTime queued = parse_iso8601(record.at("queued_at").get<std::string>());
    return now - queued > QUEUED_RECORD_MAX_AGE;
  } catch (...) {
    return false;
  }
}

// The name a damaged queue file is kept under: "<file>.corrupt-<UTC stamp>", the stamp without
// the colons that Windows does not allow in names ("20260302T091500Z"); "-2", "-3", ... after
// it when that name is taken.
fs::path corrupt_copy_path(const fs::path& path, SysTime now) {
  std::string stamp;
  for (const char c : utc_stamp(std::chrono::floor<std::chrono::seconds>(now)))
    if (c != '-' && c != ':') stamp += c;
  fs::path base = path;
  base += ".corrupt-" + stamp;
  fs::path candidate = base;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    candidate = base;
    candidate += "-" + std::to_string(n);
  }
  return candidate;
}

// Reads the whole file; throws std::system_error when it cannot be read to its end.
std::string read_whole_file(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw std::system_error(ec, "cannot read");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot open");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || text.size() != size)
    throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read");
  return text;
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

std::optional<Json> OfflineQueue::_load() {
  std::error_code ec;
  const auto status = fs::status(path_, ec);
  if (status.type() == fs::file_type::not_found) return Json::array();
  std::string text;
  try {
    if (ec) throw std::system_error(ec, "cannot inspect");
    if (!fs::is_regular_file(status))
      throw std::system_error(std::make_error_code(std::errc::is_a_directory), "not a file");
    text = read_whole_file(path_);
  } catch (const std::system_error& e) {
    // Perhaps only for a moment (a scanner holding the file): what it holds must not be replaced.
    log_.warning("Offline queue file cannot be read (%s: %s) — trying again later", e.what(),
                 e.code().message());
    return std::nullopt;
  }

  std::string damage;
  try {
    Json records = parse_outside_json(text, "offline queue file");
    if (!records.is_array()) throw std::runtime_error("not an array");
    for (const auto& record : records) {
      if (!record.is_object()) throw std::runtime_error("not an array of objects");
    }
    return records;
  } catch (const std::exception& e) {
    damage = e.what();
  }
  log_.warning("Offline queue file corrupted — starting fresh");
  const fs::path kept = corrupt_copy_path(path_, clock_.now());
  fs::rename(path_, kept, ec);
  if (ec) {
    log_.error("Offline queue: the damaged file cannot be moved aside (%s) — trying again later",
               ec.message());
    return std::nullopt;
  }
  log_.error("Offline queue: damaged file (%s) kept as %s", damage, kept.string());
  return Json::array();
}

void OfflineQueue::_save(const Json& records) {
  // The records carry what the user worked on: readable by the user only.
  if (const auto ec = platform::replace_file_contents(path_, to_json_text(records)))
    throw_io_error(ec, "cannot write", path_);
}

Json OfflineQueue::_compose(Json stored, RecordCounts refused) const {
  RecordCounts gone = gone_;
  Json kept = Json::array();
  Json moved = Json::array();
  const auto place = [&](const Json& record) {
    const std::string key = record_key(record);
    if (take_one(gone, key)) return;
    (take_one(refused, key) ? moved : kept).push_back(record);
  };
  for (const auto& record : stored) place(record);
  for (const auto& record : waiting_) place(record);
  for (auto& record : moved) kept.push_back(std::move(record));
  return kept;
}

void OfflineQueue::enqueue(const std::string& endpoint, const std::string& method,
                           const Json& body) {
  std::lock_guard lock(lock_);
  std::optional<Json> stored = _load();
  Json records = _compose(stored ? std::move(*stored) : Json::array());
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
  if (!stored) {
    waiting_.push_back(std::move(record));
    log_.warning("Offline queue: %d entries wait in memory for the queue file", waiting_.size());
    return;
  }
  records.push_back(std::move(record));
  _save(records);
  waiting_ = Json::array();
  gone_.clear();
}

void OfflineQueue::_rewrite_after_flush(const RecordCounts& gone, const RecordCounts& refused) {
  for (const auto& [key, count] : gone) gone_[key] += count;
  std::optional<Json> stored = _load();
  if (!stored) return;  // gone_ and waiting_ are applied by the next enqueue or flush
  const Json records = _compose(std::move(*stored), refused);
  try {
    _save(records);
  } catch (const std::system_error& e) {
    log_.error("Offline queue file cannot be written (%s) — keeping %d entries for the next flush",
               e.what(), records.size());
    return;
  }
  waiting_ = Json::array();
  gone_.clear();
}

void OfflineQueue::flush(const QueueSendFn& send_fn) {
  // A second flush would send the same records again.
  std::unique_lock flushing(flush_lock_, std::try_to_lock);
  if (!flushing.owns_lock()) {
    log_.debug("Offline queue: flush already running — skipped");
    return;
  }
  Json records;
  bool unwritten;
  {
    std::lock_guard lock(lock_);
    std::optional<Json> stored = _load();
    if (!stored) return;  // sending now would put the waiting records before the file's older ones
    records = _compose(std::move(*stored));
    unwritten = !waiting_.empty() || !gone_.empty();
  }
  if (records.empty()) {
    log_.debug("Offline queue: flush — nothing queued");
    if (unwritten) {
      std::lock_guard lock(lock_);
      _rewrite_after_flush({}, {});
    }
    return;
  }
  log_.debug("Offline queue: flushing %d entries", records.size());

  // Sent without the lock: an enqueue meanwhile writes the file and is kept by the rewrite.
  const SysTime now = clock_.now();
  RecordCounts gone;
  RecordCounts refused;
  int refused_in_a_row = 0;
  std::size_t i = 0;
  for (; i < records.size(); ++i) {
    const Json& record = records[i];
    const std::string id = record_id_text(record);
    const std::string key = record_key(record);
    try {
      const std::string method = record.at("method").get<std::string>();
      const std::string endpoint = record.at("endpoint").get<std::string>();
      send_fn(method, endpoint, record.at("body"));
      log_.info("Synced queued entry %s", id);
      ++gone[key];
      refused_in_a_row = 0;
    } catch (const RequestError& e) {
      if (e.is_network_error) break;
      if (!is_refused_for_now(e)) {
        log_.error("Dropping queued entry %s (non-retryable: %s)", id, e.what());
        ++gone[key];
        refused_in_a_row = 0;
        continue;
      }
      if (is_too_old(record, now)) {
        log_.error("Dropping queued entry %s (still refused after %d days: %s)", id,
                   QUEUED_RECORD_MAX_AGE.count() / 24, e.what());
        ++gone[key];
      } else {
        // Behind the untried ones, so that the next flush tries those first.
        ++refused[key];
      }
      if (++refused_in_a_row >= FLUSH_FAILURES_IN_A_ROW) {
        ++i;
        break;
      }
    } catch (...) {
      log_.error("Dropping queued entry %s (unexpected error: %s)", id,
                 exception_text(std::current_exception()));
      ++gone[key];
      refused_in_a_row = 0;
    }
  }
  if (i < records.size()) {
    log_.debug("Offline queue: service unavailable — keeping %d entries for the next flush",
               records.size() - i);
  }
  std::lock_guard lock(lock_);
  _rewrite_after_flush(gone, refused);
}

}  // namespace orvane
