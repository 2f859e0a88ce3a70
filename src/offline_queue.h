#pragma once

// The offline queue: activity events that could not reach the activity service, kept in a JSON
// file so that they survive a restart, and re-sent by the dispatcher's flushes.
//
// The file is the queue's state. Every operation reads it afresh and writes it back, so the file
// can be inspected or removed between operations while the program runs. Only while the file
// cannot be read (a scanner holding it, an I/O error) do new records wait in memory: the file is
// never replaced by a queue that does not hold what it held.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "logs/custom_logger.h"
#include "utils/clock.h"
#include "utils/json_text.h"

namespace orvane {

// Most records the file holds; an event arriving at a full queue is dropped.
inline constexpr std::size_t QUEUE_CAP = 500;
// A flush stops after this many records in a row were refused with 5xx or 429: the service is
// down, and asking it about every other record would only add to its load.
inline constexpr int FLUSH_FAILURES_IN_A_ROW = 3;
// A record that the service still refuses with 5xx or 429 this long after it was queued is
// dropped: the service will never take it.
inline constexpr std::chrono::hours QUEUED_RECORD_MAX_AGE{24 * 7};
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
  // when it has one, else a fresh UUID. A full queue drops the event with a warning. While the
  // file cannot be read the record waits in memory and is written with the file's records at the
  // next enqueue or flush that can read it. A failure to write the file escapes to the caller; the
  // file then keeps its previous content.
  void enqueue(const std::string& endpoint, const std::string& method, const Json& body);

  // Sends every record, oldest first, through `send_fn`. The queue's lock is not held while
  // sending, so an enqueue never waits for the network; a flush started while another runs returns
  // at once without sending. Delivered records leave the queue. The first record that meets a
  // network failure stays, with every record after it, untried and in order, for the next flush.
  // A record refused with a server error (500 or above) or a rate limit (429) stays, moved behind
  // the untried ones with its queued_at, and the flush goes on with the next one, unless
  // FLUSH_FAILURES_IN_A_ROW records in a row were refused so (then the rest stay untried); such a
  // record queued more than QUEUED_RECORD_MAX_AGE ago is dropped instead. Every other failure
  // drops its record. At the end the file is rewritten once under the lock, from its content at
  // that moment: records enqueued meanwhile stay, in order. A failure to write is logged and does
  // not escape; what the flush learnt is kept in memory and written by the next enqueue or flush.
  // While the file cannot be read nothing is sent.
  void flush(const QueueSendFn& send_fn);

  const std::filesystem::path& path() const { return path_; }

  // %APPDATA%\Orvane\offline_queue.json. Without APPDATA (unset or empty) the queue file lies in
  // the folder of the running executable, the program's own installation folder.
  static std::filesystem::path _resolve_path();
  static std::filesystem::path _resolve_path(const std::optional<std::string>& appdata,
                                             const std::filesystem::path& install_dir);

  // The stored records, a JSON array of objects; a missing file is an empty queue. Absent when the
  // file exists but cannot be read (it stays as it is). A file that was read but is not JSON
  // (nesting beyond OUTSIDE_JSON_MAX_DEPTH included) or not an array of objects is logged as
  // corrupt and moved aside as "<file>.corrupt-<UTC stamp>" for recovery by hand; the queue is
  // then empty. Does not include the records waiting in memory.
  std::optional<Json> _load();
  // Writes the records to a fresh temporary file beside the queue file (flushed to the disk) and
  // moves it over the queue file in one step, so the queue file always holds either the old or
  // the new content.
  void _save(const Json& records);
  // The records that wait in memory for the file to be readable (or writable) again, oldest first.
  std::size_t _waiting() const { return waiting_.size(); }

  // The record's "queued_at" text: ISO 8601 UTC with microseconds and "+00:00"; the fraction is
  // left out when the microseconds are zero.
  static std::string queued_at_text(SysTime t);

 private:
  std::filesystem::path path_;
  const Clock& clock_;
  Logger& log_;
  // Records counted by their JSON text: a record is the same record only if every member is.
  using RecordCounts = std::map<std::string, int>;

  // The queue as it should stand: `stored` (the file's records) followed by the waiting ones,
  // without those in gone_, and with those in `refused` moved to the end in their order.
  Json _compose(Json stored, RecordCounts refused = {}) const;
  // The end of a flush, under lock_: the file as it stands now, without the records the flush
  // delivered or dropped, its refused ones moved behind the rest. Logs a failed write.
  void _rewrite_after_flush(const RecordCounts& gone, const RecordCounts& refused);

  // Not re-entrant; held across a whole enqueue and the reading and writing of a flush, never
  // across its network calls.
  std::mutex lock_;
  // Held for a whole flush: only one sends at a time.
  std::mutex flush_lock_;
  // Records queued while the file could not be read or written; guarded by lock_.
  Json waiting_ = Json::array();
  // Records a flush delivered or dropped while their removal from the file could not be written
  // yet; guarded by lock_.
  RecordCounts gone_;
};

// The process-wide queue, on the path of _resolve_path, built by the program (app/program.cpp) at
// the first call.
OfflineQueue& offline_queue();

}  // namespace orvane
