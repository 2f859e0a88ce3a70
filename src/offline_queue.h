#pragma once

// The offline queue: activity events that could not reach the activity service, kept in a JSON
// file so that they survive a restart, and re-sent by the dispatcher's flushes.
//
// The file is the queue's only state. Every operation reads it afresh and writes it back, so the
// file can be inspected or removed between operations while the program runs.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "logs/custom_logger.h"
#include "utils/clock.h"
#include "utils/json_text.h"

namespace orvane {

// Most records the file holds; an event arriving at a full queue is dropped.
inline constexpr std::size_t QUEUE_CAP = 500;
inline constexpr const char* OFFLINE_QUEUE_FOLDER = "Orvane";
inline constexpr const char* OFFLINE_QUEUE_FILE = "offline_queue.json";

// Re-sends one stored request: called with the record's method, endpoint and body. Returns
// normally on success and throws RequestError on failure.
using QueueSendFn =
    std::function<void(const std::string& method, const std::string& endpoint, const Json& body)>;

class OfflineQueue {
 public:
  // The queue file of this user (_resolve_path). Creates its folder when missing.
  OfflineQueue(const Clock& clock, Logger& log);
  // A queue kept in `path` (tests, tools). Creates its folder when missing.
  OfflineQueue(std::filesystem::path path, const Clock& clock, Logger& log);
  OfflineQueue(const OfflineQueue&) = delete;
  OfflineQueue& operator=(const OfflineQueue&) = delete;

  // Stores one record {id, endpoint, method, body, queued_at}. The id is the body's "event_id"
  // when it has one, else a fresh UUID. A full queue drops the event with a warning. A failure to
  // write the file escapes to the caller; the file then keeps its previous content.
  void enqueue(const std::string& endpoint, const std::string& method, const Json& body);

  // Sends every record, oldest first, through `send_fn`, holding the queue's lock throughout.
  // Delivered records leave the queue. The first record that meets a network failure, a server
  // error (500 or above) or a rate limit (429) stays, with every record after it, untried and in
  // order, for the next flush; every other failure drops its record. The file is rewritten once,
  // at the end, and only when there was something to send.
  void flush(const QueueSendFn& send_fn);

  const std::filesystem::path& path() const { return path_; }
  // The path with its extension replaced by ".tmp": written first, then moved over the queue file.
  std::filesystem::path temporary_path() const;

  // %APPDATA%\Orvane\offline_queue.json. Without APPDATA (unset or empty) the queue file lies in
  // the folder of the running executable, the program's own installation folder.
  static std::filesystem::path _resolve_path();
  static std::filesystem::path _resolve_path(const std::optional<std::string>& appdata,
                                             const std::filesystem::path& install_dir);

  // The stored records, a JSON array of objects. A missing file is an empty queue; a file that
  // cannot be read or is not an array of objects is logged as corrupt and counts as empty (the file
  // stays untouched until the next write).
  Json _load();
  // Writes the records to the temporary file (flushed to the disk) and moves it over the queue
  // file in one step, so the queue file always holds either the old or the new content.
  void _save(const Json& records);

  // The record's "queued_at" text: ISO 8601 UTC with microseconds and "+00:00"; the fraction is
  // left out when the microseconds are zero.
  static std::string queued_at_text(SysTime t);

 private:
  std::filesystem::path path_;
  const Clock& clock_;
  Logger& log_;
  // Not re-entrant; held across a whole enqueue and a whole flush, network calls included.
  std::mutex lock_;
};

// The process-wide queue, on the path of _resolve_path, built by the program (app/program.cpp) at
// the first call.
OfflineQueue& offline_queue();

}  // namespace orvane
