#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <thread>

#include "support/process_end.h"

namespace orvane::test {

bool adopt_orphans() {
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

bool process_runs(int pid) {
  return ::kill(pid, 0) == 0;
}

ProcessEnd wait_for_process_end(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t r = 0;
  while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (r != pid) return {};
  return {true, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL};
}

}  // namespace orvane::test
