#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/child_process.h"
#include "platform/posix/job_posix.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace orvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Marks every descriptor in [low, high] close-on-exec. Only async-signal-safe calls: this runs in
// the child between fork and exec.
void cloexec_range(unsigned low, unsigned high, long max_fd) {
  if (low > high) return;
  if (::syscall(SYS_close_range, low, high, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long last = std::min<long>(static_cast<long>(high), max_fd);
  for (long fd = low; fd <= last; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

// The child between fork and exec. Only async-signal-safe calls.
[[noreturn]] void run_child(const char* path, char* const* argv, const std::vector<int>& keep,
                            int status_fd, pid_t parent, long max_fd) {
  auto fail = [&](int err) {
    [[maybe_unused]] const ssize_t n = ::write(status_fd, &err, sizeof err);
    ::_exit(127);
  };
  // Ends this child with its parent. Asked before checking the parent: a parent that dies after
  // the check still sends the signal, and one that died before it shows as a changed parent id.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  unsigned next = 3;
  for (const int fd : keep) {
    if (fd < 3) continue;
    if (::fcntl(fd, F_SETFD, 0) != 0) fail(errno);
    cloexec_range(next, static_cast<unsigned>(fd) - 1, max_fd);
    next = static_cast<unsigned>(fd) + 1;
  }
  cloexec_range(next, ~0U, max_fd);

  ::execv(path, argv);
  fail(errno);
  ::_exit(127);
}

// Children are started from one thread that lives as long as the process: the parent-death signal
// is sent when the thread that started the child ends, not the process, and the threads that ask
// for a worker (a tracker's, say) come and go.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner;  // never destroyed: its thread runs until the end
    return *spawner;
  }

  pid_t spawn(const ChildProgram& program) {
    Task task;
    task.program = &program;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(&task);
    }
    cv_.notify_all();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return task.done; });
    if (!task.error.empty()) throw std::runtime_error(task.error);
    return task.pid;
  }

 private:
  struct Task {
    const ChildProgram* program = nullptr;
    pid_t pid = -1;
    std::string error;
    bool done = false;
  };

  Spawner() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        task = tasks_.front();
        tasks_.pop_front();
      }
      try {
        task->pid = start(*task->program);
      } catch (const std::exception& e) {
        task->error = e.what();
        if (task->error.empty()) task->error = "cannot start child process";
      }
      {
        std::lock_guard lock(mutex_);
        task->done = true;
      }
      cv_.notify_all();
    }
  }

  static pid_t start(const ChildProgram& program) {
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> strings;
    strings.push_back(program.path);
    strings.insert(strings.end(), program.args.begin(), program.args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<int> keep;
    for (const auto handle : program.inherited) {
      const int fd = static_cast<int>(handle);
      if (fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        throw std::runtime_error("handle " + std::to_string(handle) + " to inherit is not open");
      keep.push_back(fd);
    }
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());

    rlimit files{};
    long max_fd = 65535;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
      max_fd = static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 1;

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("cannot start child process: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int err = errno;
      ::close(status[0]);
      ::close(status[1]);
      throw std::runtime_error(std::string("cannot start child process: ") + std::strerror(err));
    }
    if (pid == 0) run_child(argv[0], argv.data(), keep, status[1], parent, max_fd);

    ::close(status[1]);
    int child_errno = 0;
    ssize_t n;
    do {
      n = ::read(status[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      throw std::runtime_error("cannot start " + program.path + ": " + std::strerror(child_errno));
    }
    return pid;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task*> tasks_;
};

class PosixChildProcess final : public ChildProcess {
 public:
  explicit PosixChildProcess(pid_t pid) : pid_(pid) {}
  ~PosixChildProcess() override { is_alive(); }

  int pid() const override { return pid_; }

  bool is_alive() override {
    std::lock_guard lock(mutex_);
    return poll_locked();
  }

  // A signal goes out only while the child is known unreaped, so its id cannot have been reused.
  void terminate() override { signal(SIGTERM); }
  void kill() override { signal(SIGKILL); }

  bool wait(std::optional<std::chrono::milliseconds> limit) override {
    const auto until = limit ? std::optional(SteadyClock::now() + *limit) : std::nullopt;
    auto pause = std::chrono::milliseconds{1};
    for (;;) {
      if (!is_alive()) return true;
      const auto now = SteadyClock::now();
      if (until && now >= *until) return false;
      auto step = std::chrono::duration_cast<SteadyClock::duration>(pause);
      if (until) step = std::min(step, *until - now);
      std::this_thread::sleep_for(step);
      pause = std::min(pause * 2, std::chrono::milliseconds{10});
    }
  }

  std::optional<int> exit_code() override {
    std::lock_guard lock(mutex_);
    poll_locked();
    return exit_code_;
  }

 private:
  bool poll_locked() {
    if (reaped_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r < 0 && errno == EINTR) return true;
    reaped_ = true;
    if (r == pid_ && WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    return false;
  }

  void signal(int sig) {
    std::lock_guard lock(mutex_);
    if (poll_locked()) ::kill(pid_, sig);
  }

  const pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;
  std::optional<int> exit_code_;
};

}  // namespace

std::unique_ptr<ChildProcess> start_child_process(const ChildProgram& program) {
  // Every child is in the parent-death job from before its program runs; a job of another kind
  // cannot be honoured here.
  if (program.job && !dynamic_cast<const posix::ParentDeathJob*>(program.job.get()))
    throw std::runtime_error("cannot start " + program.path +
                             ": the job is not a job of this system");
  return std::make_unique<PosixChildProcess>(Spawner::instance().spawn(program));
}

}  // namespace orvane
