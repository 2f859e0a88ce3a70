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
#include <string>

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
  void clear();

  // Counters for tests and benchmarks: files parsed, and files whose bytes were read.
  std::uint64_t parses() const;
  std::uint64_t content_reads() const;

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

  std::chrono::nanoseconds racy_margin_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t parses_ = 0;
  std::uint64_t content_reads_ = 0;
};

}  // namespace orvane::standin
