#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/channel_record.h"
#include "platform/posix/pipe_channel.h"

namespace orvane {
namespace posix {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kHeaderBytes = channel_record::HEADER_BYTES;
// Room for a whole ordinary record, so that a put rarely has to wait for the taker.
constexpr int kPipeCapacity = 1 << 20;
// Byte of the lock file held while taking, and while putting.
constexpr off_t kTakeLockByte = 0;
constexpr off_t kPutLockByte = 1;
// How often a wait for another process's record lock looks again.
constexpr std::chrono::milliseconds kLockRetry{2};

[[noreturn]] void throw_system(const char* what, int err) {
  throw ChannelError(std::string(what) + ": " + std::strerror(err));
}

std::optional<SteadyClock::time_point> deadline_after(ChannelLimit limit) {
  if (!limit) return std::nullopt;
  return SteadyClock::now() + *limit;
}

bool passed(const std::optional<SteadyClock::time_point>& until) {
  return until && SteadyClock::now() >= *until;
}

int poll_timeout_ms(const std::optional<SteadyClock::time_point>& until) {
  if (!until) return -1;
  const auto left = *until - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

enum class Ready { yes, timed_out, woken };

// Waits until `fd` is ready for `events` (or has hung up), the time runs out, or close() wakes us.
Ready wait_ready(int fd, short events, int wake_fd,
                 const std::optional<SteadyClock::time_point>& until) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, poll_timeout_ms(until));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_system("poll on channel", errno);
    }
    if (fds[1].revents != 0) return Ready::woken;
    if (fds[0].revents != 0) return Ready::yes;
    if (passed(until)) return Ready::timed_out;
  }
}

// The record lock of one byte of the lock file, held by this process. A process never conflicts
// with its own locks, so threads are kept apart by the channel's mutexes first.
class ProcessLock {
 public:
  // False when the lock could not be had before `until`.
  static bool acquire(int fd, off_t byte, const std::atomic<bool>& closed,
                      const std::optional<SteadyClock::time_point>& until) {
    for (;;) {
      if (closed) throw ChannelError("channel closed");
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = byte;
      fl.l_len = 1;
      if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) throw_system("lock channel", errno);
      if (passed(until)) return false;
      auto pause = std::chrono::duration_cast<SteadyClock::duration>(kLockRetry);
      if (until) pause = std::min(pause, *until - SteadyClock::now());
      if (pause > SteadyClock::duration::zero()) std::this_thread::sleep_for(pause);
    }
  }
  static void release(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    ::fcntl(fd, F_SETLK, &fl);
  }
};

struct ProcessLockGuard {
  int fd;
  off_t byte;
  ~ProcessLockGuard() { ProcessLock::release(fd, byte); }
};

// Writing to a pipe whose readers are gone raises SIGPIPE, which would end the process; the
// signal is held back on this thread while writing and swallowed if the write raised it.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  void swallow() {
    if (was_pending_) return;
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_;
  bool was_pending_ = false;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PipeChannel::PipeChannel(int read_fd, int write_fd, int lock_fd,
                         std::chrono::milliseconds record_progress_limit)
    : read_fd_(read_fd),
      write_fd_(write_fd),
      lock_fd_(lock_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      progress_limit_(record_progress_limit) {
  if (wake_fd_ < 0) {
    const int err = errno;
    close_fd(read_fd_);
    close_fd(write_fd_);
    close_fd(lock_fd_);
    throw_system("create channel wake-up", err);
  }
}

PipeChannel::~PipeChannel() {
  close();
  close_fd(wake_fd_);
}

void PipeChannel::put(std::string_view record, ChannelLimit limit) {
  const auto until = deadline_after(limit);
  if (write_fd_ < 0 && !closed_) throw ChannelError("channel end not open for put");
  if (record.size() > MAX_RECORD_BYTES) throw ChannelError("record too large for a channel");

  const std::string frame = channel_record::frame(record);

  std::unique_lock guard(put_mutex_, std::defer_lock);
  if (!platform::lock_in_time(guard, until))
    throw ChannelFull("channel full: the record could not be put");
  if (closed_) throw ChannelError("channel closed");
  if (broken_) throw ChannelError("channel broken by a record cut short");
  if (!ProcessLock::acquire(lock_fd_, kPutLockByte, closed_, until))
    throw ChannelFull("channel full: the record could not be put");
  ProcessLockGuard held{lock_fd_, kPutLockByte};

  SigpipeHold hold;
  std::size_t done = 0;
  auto last_progress = SteadyClock::now();
  while (done < frame.size()) {
    const ssize_t n = ::write(write_fd_, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = SteadyClock::now();
      continue;
    }
    const int err = n < 0 ? errno : EAGAIN;
    if (err == EINTR) continue;
    if (err == EPIPE) {
      hold.swallow();
      if (done > 0) broken_ = true;
      throw ChannelError("channel closed by the other side");
    }
    if (err != EAGAIN) {
      if (done > 0) broken_ = true;
      throw_system("write to channel", err);
    }
    const bool started = done > 0;
    const auto wait_until = started ? std::optional(last_progress + progress_limit_) : until;
    switch (wait_ready(write_fd_, POLLOUT, wake_fd_, wait_until)) {
      case Ready::yes:
        break;
      case Ready::woken:
        if (started) broken_ = true;
        throw ChannelError("channel closed");
      case Ready::timed_out:
        if (!started) throw ChannelFull("channel full: the record could not be put");
        broken_ = true;
        throw ChannelError("channel broken: the taker stopped in the middle of a record");
    }
  }
}

std::string PipeChannel::take(ChannelLimit limit) {
  const auto until = deadline_after(limit);
  if (read_fd_ < 0 && !closed_) throw ChannelError("channel end not open for take");

  std::unique_lock guard(take_mutex_, std::defer_lock);
  if (!platform::lock_in_time(guard, until)) throw ChannelEmpty("no record within the time limit");
  if (closed_) throw ChannelError("channel closed");
  if (broken_) throw ChannelError("channel broken by a record cut short");
  if (!ProcessLock::acquire(lock_fd_, kTakeLockByte, closed_, until))
    throw ChannelEmpty("no record within the time limit");
  ProcessLockGuard held{lock_fd_, kTakeLockByte};

  // Reads exactly `n` bytes. Before the record's first byte the caller's limit applies; after it
  // the record must keep flowing.
  bool started = false;
  auto read_exact = [&](char* out, std::size_t n) {
    std::size_t done = 0;
    auto last_progress = SteadyClock::now();
    while (done < n) {
      const ssize_t r = ::read(read_fd_, out + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        started = true;
        last_progress = SteadyClock::now();
        continue;
      }
      if (r == 0) {
        if (started) broken_ = true;
        throw ChannelError("channel closed by the other side");
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        const int err = errno;
        if (started) broken_ = true;
        throw_system("read from channel", err);
      }
      const auto wait_until = started ? std::optional(last_progress + progress_limit_) : until;
      switch (wait_ready(read_fd_, POLLIN, wake_fd_, wait_until)) {
        case Ready::yes:
          break;
        case Ready::woken:
          if (started) broken_ = true;
          throw ChannelError("channel closed");
        case Ready::timed_out:
          if (!started) throw ChannelEmpty("no record within the time limit");
          broken_ = true;
          throw ChannelError("channel broken: a record stopped arriving part-way");
      }
    }
  };

  char header[kHeaderBytes];
  read_exact(header, kHeaderBytes);
  const auto length = channel_record::record_length(header);
  if (!length) {
    broken_ = true;
    throw ChannelError("channel broken: not a record header, or a length out of range");
  }
  // The buffer grows with what has arrived, not with what the header claims.
  const std::size_t total = *length;
  std::string record;
  while (record.size() < total) {
    const std::size_t have = record.size();
    record.resize(std::min(total, std::max(RECORD_BUFFER_START, 2 * have)));
    read_exact(record.data() + have, record.size() - have);
  }
  return record;
}

void PipeChannel::close() {
  bool expected = false;
  if (!closed_.compare_exchange_strong(expected, true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  // Waiting operations wake and give their mutex back; then no thread is using a descriptor.
  std::scoped_lock quiet(take_mutex_, put_mutex_);
  close_fd(read_fd_);
  close_fd(write_fd_);
  close_fd(lock_fd_);
}

ChannelEnd PipeChannel::end_for_child(ChannelSide side) const {
  if (closed_) throw ChannelError("channel closed");
  const int fd = side == ChannelSide::take ? read_fd_ : write_fd_;
  if (fd < 0) throw ChannelError("channel end not held by this process");
  return {std::to_string(fd) + "," + std::to_string(lock_fd_), {fd, lock_fd_}};
}

}  // namespace posix

std::shared_ptr<Channel> create_channel(std::chrono::milliseconds record_progress_limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) posix::throw_system("create channel pipe", errno);
  // Best effort: a smaller pipe only means more waiting for the taker.
  ::fcntl(fds[1], F_SETPIPE_SZ, posix::kPipeCapacity);
  const int lock_fd = ::memfd_create("orvane-channel-lock", MFD_CLOEXEC);
  if (lock_fd < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    posix::throw_system("create channel lock", err);
  }
  return std::make_shared<posix::PipeChannel>(fds[0], fds[1], lock_fd, record_progress_limit);
}

std::unique_ptr<Channel> open_channel_end(const std::string& argument, ChannelSide side) {
  const auto comma = argument.find(',');
  int data_fd = -1;
  int lock_fd = -1;
  const char* const begin = argument.data();
  const char* const end = begin + argument.size();
  if (comma == std::string::npos ||
      std::from_chars(begin, begin + comma, data_fd).ptr != begin + comma ||
      std::from_chars(begin + comma + 1, end, lock_fd).ptr != end || data_fd < 0 || lock_fd < 0)
    throw ChannelError("not a channel argument: " + argument);

  struct stat st {};
  if (::fstat(data_fd, &st) != 0 || !S_ISFIFO(st.st_mode))
    throw ChannelError("channel argument names no pipe: " + argument);
  const int flags = ::fcntl(data_fd, F_GETFL);
  const int wanted = side == ChannelSide::take ? O_RDONLY : O_WRONLY;
  if (flags < 0 || (flags & O_ACCMODE) != wanted)
    throw ChannelError("channel argument names the wrong end of a pipe: " + argument);
  if (::fstat(lock_fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw ChannelError("channel argument names no lock file: " + argument);

  // Our own children get only what they are handed.
  ::fcntl(data_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(lock_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(data_fd, F_SETFL, flags | O_NONBLOCK);
  if (side == ChannelSide::take)
    return std::make_unique<posix::PipeChannel>(data_fd, -1, lock_fd, RECORD_PROGRESS_LIMIT);
  return std::make_unique<posix::PipeChannel>(-1, data_fd, lock_fd, RECORD_PROGRESS_LIMIT);
}

}  // namespace orvane
