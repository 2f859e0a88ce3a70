#pragma once

// The parsed state files of a stand-in session's COM applications, kept while a file stays the
// same. Every member access of a stand-in object needs its application's state; parsing the JSON
// once per version of the file instead of once per call keeps a reader's walk over a document
// cheap, while a rewrite still shows at the very next call.
//
// A version is known by the file's identity and times (device, inode, size, modification and
// change time to the nanosecond). Those alone can miss a rewrite: the file system stamps times
// from a coarse clock, so two writes within one tick that leave the same size (and, after a rename
// over the old file, possibly a recycled inode) look alike. A version whose change time is not
// older than `racy_margin` when it was read is therefore "racy": each call reads the bytes again
// and compares them with the bytes it parsed, until the file has stood still that long. Any later
// write stamps a newer change time, which the identity alone then shows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "utils/json_parse.h"
#include "utils/json_text.h"

namespace orvane::standin {

// Longer than any file system's time stamp granularity that a session folder may sit on (FAT's is
// 2 seconds).
inline constexpr std::chrono::milliseconds STATE_RACY_MARGIN{2500};

class StateFileCache {
 public:
  explicit StateFileCache(std::chrono::nanoseconds racy_margin = STATE_RACY_MARGIN)
      : racy_margin_(racy_margin) {}

  // The parsed content of `file`; null when it does not exist. Throws std::runtime_error when it
  // exists but cannot be read or parsed (nothing stale is served then).
  std::shared_ptr<const Json> read(const std::filesystem::path& file);
  // Forgets every parsed file: the next read of each parses again.
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  // Counters for tests and benchmarks: files parsed, and files whose bytes were read.
  std::uint64_t parses() const {
    std::lock_guard lock(mutex_);
    return parses_;
  }
  std::uint64_t content_reads() const {
    std::lock_guard lock(mutex_);
    return content_reads_;
  }

 private:
  struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileVersion&) const = default;
  };
  struct Entry {
    FileVersion version;
    bool trusted = false;  // the version is not racy: its identity alone tells a rewrite
    std::string content;
    std::shared_ptr<const Json> value;
  };

  // Where every file layer ends a read: `content`, the bytes just read of `file` at `version`,
  // gives the value parsed before when they are the bytes it was parsed from, else is parsed now.
  std::shared_ptr<const Json> remember(const std::filesystem::path& file, std::string content,
                                       const FileVersion& version, bool trusted);

  std::chrono::nanoseconds racy_margin_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t parses_ = 0;
  std::uint64_t content_reads_ = 0;
};

inline std::shared_ptr<const Json> StateFileCache::remember(const std::filesystem::path& file,
                                                            std::string content,
                                                            const FileVersion& version,
                                                            bool trusted) {
  std::lock_guard lock(mutex_);
  ++content_reads_;
  auto it = entries_.find(file);
  if (it != entries_.end() && it->second.content == content) {
    it->second.version = version;
    it->second.trusted = trusted;
    return it->second.value;
  }
  std::shared_ptr<const Json> value;
  try {
    value = std::make_shared<const Json>(parse_outside_json(content, "stand-in application state"));
  } catch (const std::exception& e) {
    entries_.erase(file);
    throw std::runtime_error("cannot parse " + file.string() + ": " + e.what());
  }
  ++parses_;
  entries_[file] = Entry{version, trusted, std::move(content), value};
  return value;
}

}  // namespace orvane::standin
