// The channel on Windows: an anonymous pipe carrying framed records (platform/channel_record.h).
// Anonymous pipes cannot wait with a limit, so nothing here ever blocks in the pipe: a taker reads
// only what PeekNamedPipe says has arrived, and a putter writes only what fits, by a count of the
// pipe's unread bytes kept in a small shared memory section beside it. Several processes may hold
// the same end, so every take and every put also holds the end's mutex; the system abandons a
// mutex whose holder died, and the next waiter gets it, so a killed worker never leaves the
// channel locked. The three handles (pipe end, mutex, count) are what a child inherits.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/channel.h"
#include "platform/channel_record.h"
#include "platform/timed_lock.h"

namespace orvane {
namespace win32 {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

// The pipe's buffer, and how much of it the putters fill: the rest is margin for the system's own
// accounting, so that a write never waits for the taker.
constexpr DWORD kPipeCapacity = 1 << 20;
constexpr LONG kMostUnread = 1 << 19;

[[noreturn]] void throw_system(const char* what) {
  throw ChannelError(std::string(what) + " failed (error " + std::to_string(::GetLastError()) +
                     ")");
}

Deadline deadline_after(ChannelLimit limit) {
  if (!limit) return std::nullopt;
  return SteadyClock::now() + *limit;
}

bool passed(const Deadline& until) {
  return until && SteadyClock::now() >= *until;
}

DWORD wait_ms(const Deadline& until) {
  if (!until) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - SteadyClock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), 1'000'000));
}

// Between two looks at the pipe: at once a few times, then a millisecond at a time.
void pause(int& looks) {
  if (++looks < 16) {
    ::SwitchToThread();
  } else {
    ::Sleep(1);
  }
}

void close_handle(HANDLE& h) {
  if (h) ::CloseHandle(h);
  h = nullptr;
}

HANDLE inheritable_mutex() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  return ::CreateMutexW(&sa, FALSE, nullptr);
}

class PipeChannel final : public Channel {
 public:
  // Takes ownership of the handles; null for an end this process does not hold. `take_mutex` and
  // `put_mutex` likewise.
  PipeChannel(HANDLE read_pipe, HANDLE write_pipe, HANDLE take_mutex, HANDLE put_mutex,
              HANDLE section, std::chrono::milliseconds progress_limit)
      : read_pipe_(read_pipe),
        write_pipe_(write_pipe),
        take_mutex_(take_mutex),
        put_mutex_(put_mutex),
        section_(section),
        wake_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        progress_limit_(progress_limit) {
    unread_ = static_cast<std::atomic<LONG>*>(
        ::MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (!unread_ || !wake_) {
      const DWORD error = ::GetLastError();
      release_handles();
      ::SetLastError(error);
      throw_system("map channel count");
    }
  }
  ~PipeChannel() override {
    close();
    if (wake_) ::CloseHandle(wake_);
  }
  PipeChannel(const PipeChannel&) = delete;
  PipeChannel& operator=(const PipeChannel&) = delete;

  void put(std::string_view record, ChannelLimit limit) override {
    const Deadline until = deadline_after(limit);
    if (!write_pipe_ && !closed_) throw ChannelError("channel end not open for put");
    if (record.size() > MAX_RECORD_BYTES) throw ChannelError("record too large for a channel");
    const std::string frame = channel_record::frame(record);

    std::unique_lock guard(put_lock_, std::defer_lock);
    if (!platform::lock_in_time(guard, until))
      throw ChannelFull("channel full: the record could not be put");
    if (closed_) throw ChannelError("channel closed");
    if (broken_) throw ChannelError("channel broken by a record cut short");
    SystemMutexHold held(put_mutex_, wake_, until);
    if (!held.acquired()) {
      if (closed_) throw ChannelError("channel closed");
      throw ChannelFull("channel full: the record could not be put");
    }

    std::size_t done = 0;
    auto last_progress = SteadyClock::now();
    int looks = 0;
    while (done < frame.size()) {
      if (closed_) {
        if (done > 0) broken_ = true;
        throw ChannelError("channel closed");
      }
      const LONG unread = unread_->load();
      const std::size_t room =
          unread < kMostUnread ? static_cast<std::size_t>(kMostUnread - unread) : 0;
      // A record starts only when all of it fits (or, when it is longer than the pipe, a whole
      // pipe's worth): a put that gives up as full has written nothing.
      const bool started = done > 0;
      const std::size_t needed =
          started ? 1 : std::min(frame.size(), static_cast<std::size_t>(kMostUnread));
      if (room < needed) {
        if (passed(started ? Deadline(last_progress + progress_limit_) : until)) {
          if (!started) throw ChannelFull("channel full: the record could not be put");
          broken_ = true;
          throw ChannelError("channel broken: the taker stopped in the middle of a record");
        }
        pause(looks);
        continue;
      }
      const DWORD chunk = static_cast<DWORD>(std::min(room, frame.size() - done));
      // Counted before it is written, so that the taker's count never goes below zero.
      unread_->fetch_add(static_cast<LONG>(chunk));
      DWORD written = 0;
      if (!::WriteFile(write_pipe_, frame.data() + done, chunk, &written, nullptr)) {
        const DWORD error = ::GetLastError();
        unread_->fetch_sub(static_cast<LONG>(chunk));
        if (done > 0) broken_ = true;
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)
          throw ChannelError("channel closed by the other side");
        ::SetLastError(error);
        throw_system("write to channel");
      }
      unread_->fetch_sub(static_cast<LONG>(chunk - written));
      done += written;
      last_progress = SteadyClock::now();
      looks = 0;
    }
  }

  std::string take(ChannelLimit limit) override {
    const Deadline until = deadline_after(limit);
    if (!read_pipe_ && !closed_) throw ChannelError("channel end not open for take");

    std::unique_lock guard(take_lock_, std::defer_lock);
    if (!platform::lock_in_time(guard, until))
      throw ChannelEmpty("no record within the time limit");
    if (closed_) throw ChannelError("channel closed");
    if (broken_) throw ChannelError("channel broken by a record cut short");
    SystemMutexHold held(take_mutex_, wake_, until);
    if (!held.acquired()) {
      if (closed_) throw ChannelError("channel closed");
      throw ChannelEmpty("no record within the time limit");
    }

    // Reads exactly `n` bytes. Before the record's first byte the caller's limit applies; after
    // it the record must keep flowing.
    bool started = false;
    auto read_exact = [&](char* out, std::size_t n) {
      std::size_t done = 0;
      auto last_progress = SteadyClock::now();
      int looks = 0;
      while (done < n) {
        if (closed_) {
          if (started) broken_ = true;
          throw ChannelError("channel closed");
        }
        DWORD available = 0;
        if (!::PeekNamedPipe(read_pipe_, nullptr, 0, nullptr, &available, nullptr)) {
          const DWORD error = ::GetLastError();
          if (started) broken_ = true;
          if (error == ERROR_BROKEN_PIPE) throw ChannelError("channel closed by the other side");
          ::SetLastError(error);
          throw_system("look into channel");
        }
        if (available == 0) {
          if (passed(started ? Deadline(last_progress + progress_limit_) : until)) {
            if (!started) throw ChannelEmpty("no record within the time limit");
            broken_ = true;
            throw ChannelError("channel broken: a record stopped arriving part-way");
          }
          pause(looks);
          continue;
        }
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, n - done));
        DWORD got = 0;
        if (!::ReadFile(read_pipe_, out + done, want, &got, nullptr)) {
          const DWORD error = ::GetLastError();
          if (started) broken_ = true;
          if (error == ERROR_BROKEN_PIPE) throw ChannelError("channel closed by the other side");
          ::SetLastError(error);
          throw_system("read from channel");
        }
        unread_->fetch_sub(static_cast<LONG>(got));
        done += got;
        started = started || got > 0;
        last_progress = SteadyClock::now();
        looks = 0;
      }
    };

    char header[channel_record::HEADER_BYTES];
    read_exact(header, sizeof header);
    const auto length = channel_record::record_length(header);
    if (!length) {
      broken_ = true;
      throw ChannelError("channel broken: not a record header, or a length out of range");
    }
    // The buffer grows with what has arrived, not with what the header claims.
    std::string record;
    while (record.size() < *length) {
      const std::size_t have = record.size();
      record.resize(std::min(*length, std::max(RECORD_BUFFER_START, 2 * have)));
      read_exact(record.data() + have, record.size() - have);
    }
    return record;
  }

  void close() override {
    bool expected = false;
    if (!closed_.compare_exchange_strong(expected, true)) return;
    ::SetEvent(wake_);
    // Waiting operations wake and give their lock back; then no thread is using a handle.
    std::scoped_lock quiet(take_lock_, put_lock_);
    release_handles();
  }

  ChannelEnd end_for_child(ChannelSide side) const override {
    if (closed_) throw ChannelError("channel closed");
    const HANDLE pipe = side == ChannelSide::take ? read_pipe_ : write_pipe_;
    const HANDLE mutex = side == ChannelSide::take ? take_mutex_ : put_mutex_;
    if (!pipe) throw ChannelError("channel end not held by this process");
    auto value = [](HANDLE h) { return reinterpret_cast<std::intptr_t>(h); };
    return {std::to_string(value(pipe)) + "," + std::to_string(value(mutex)) + "," +
                std::to_string(value(section_)),
            {value(pipe), value(mutex), value(section_)}};
  }

  // The pipe's own write handle, for tests that write raw bytes.
  HANDLE write_pipe() const { return write_pipe_; }

 private:
  // Holds a mutex shared with other processes for one operation; an abandoned one (its holder
  // died) is as good as a free one: the record it was in the middle of shows as a broken stream.
  class SystemMutexHold {
   public:
    SystemMutexHold(HANDLE mutex, HANDLE wake, const Deadline& until) : mutex_(mutex) {
      const HANDLE both[2] = {mutex, wake};
      const DWORD r = ::WaitForMultipleObjects(2, both, FALSE, wait_ms(until));
      acquired_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0;
    }
    ~SystemMutexHold() {
      if (acquired_) ::ReleaseMutex(mutex_);
    }
    bool acquired() const { return acquired_; }

   private:
    HANDLE mutex_;
    bool acquired_ = false;
  };

  void release_handles() {
    if (unread_) ::UnmapViewOfFile(unread_);
    unread_ = nullptr;
    close_handle(read_pipe_);
    close_handle(write_pipe_);
    close_handle(take_mutex_);
    close_handle(put_mutex_);
    close_handle(section_);
  }

  HANDLE read_pipe_;
  HANDLE write_pipe_;
  HANDLE take_mutex_;
  HANDLE put_mutex_;
  HANDLE section_;
  HANDLE wake_;  // set at close(), waking every wait for a mutex
  std::atomic<LONG>* unread_ = nullptr;
  std::chrono::milliseconds progress_limit_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> broken_{false};
  platform::TimedLock take_lock_;
  platform::TimedLock put_lock_;
};

std::optional<HANDLE> parse_handle(std::string_view text) {
  std::uintptr_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value == 0) return std::nullopt;
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace
}  // namespace win32

std::shared_ptr<Channel> create_channel(std::chrono::milliseconds record_progress_limit) {
  // Not inheritable: a child gets only the handles it is handed (start_child_process).
  HANDLE read_pipe = nullptr;
  HANDLE write_pipe = nullptr;
  if (!::CreatePipe(&read_pipe, &write_pipe, nullptr, win32::kPipeCapacity))
    win32::throw_system("create channel pipe");
  const HANDLE take_mutex = win32::inheritable_mutex();
  const HANDLE put_mutex = win32::inheritable_mutex();
  const HANDLE section =
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), nullptr);
  if (!take_mutex || !put_mutex || !section) {
    const DWORD error = ::GetLastError();
    for (HANDLE h : {read_pipe, write_pipe, take_mutex, put_mutex, section})
      if (h) ::CloseHandle(h);
    ::SetLastError(error);
    win32::throw_system("create channel lock");
  }
  return std::make_shared<win32::PipeChannel>(read_pipe, write_pipe, take_mutex, put_mutex, section,
                                              record_progress_limit);
}

std::unique_ptr<Channel> open_channel_end(const std::string& argument, ChannelSide side) {
  const auto first = argument.find(',');
  const auto second = first == std::string::npos ? first : argument.find(',', first + 1);
  if (second == std::string::npos) throw ChannelError("not a channel argument: " + argument);
  const std::string_view text(argument);
  const auto pipe = win32::parse_handle(text.substr(0, first));
  const auto mutex = win32::parse_handle(text.substr(first + 1, second - first - 1));
  const auto section = win32::parse_handle(text.substr(second + 1));
  if (!pipe || !mutex || !section) throw ChannelError("not a channel argument: " + argument);

  // Each handle must be what the argument says it is: a pipe, a mutex, a section.
  if (::GetFileType(*pipe) != FILE_TYPE_PIPE)
    throw ChannelError("channel argument names no pipe: " + argument);
  DWORD available = 0;
  const bool readable = ::PeekNamedPipe(*pipe, nullptr, 0, nullptr, &available, nullptr) ||
                        ::GetLastError() == ERROR_BROKEN_PIPE;
  if (readable != (side == ChannelSide::take))
    throw ChannelError("channel argument names the wrong end of a pipe: " + argument);
  if (::WaitForSingleObject(*mutex, 0) == WAIT_FAILED)
    throw ChannelError("channel argument names no mutex: " + argument);
  ::ReleaseMutex(*mutex);  // taken by the check above, when it was free
  void* view = ::MapViewOfFile(*section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG));
  if (!view) throw ChannelError("channel argument names no shared count: " + argument);
  ::UnmapViewOfFile(view);

  // Our own children get only what they are handed.
  for (HANDLE h : {*pipe, *mutex, *section}) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  if (side == ChannelSide::take)
    return std::make_unique<win32::PipeChannel>(*pipe, nullptr, *mutex, nullptr, *section,
                                                RECORD_PROGRESS_LIMIT);
  return std::make_unique<win32::PipeChannel>(nullptr, *pipe, nullptr, *mutex, *section,
                                              RECORD_PROGRESS_LIMIT);
}

}  // namespace orvane
