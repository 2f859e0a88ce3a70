#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/process_info.h"

namespace orvane::platform {

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
  return path;
}

std::string this_program_path() {
  return "/proc/self/exe";
}

int current_process_id() {
  return static_cast<int>(::getpid());
}

int parent_process_id() {
  return static_cast<int>(::getppid());
}

bool is_main_thread() {
  // The main thread's id is the process id; unlike a remembered std::thread::id this also holds
  // in a forked child and before static initialisation.
  return ::syscall(SYS_gettid) == ::getpid();
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i]; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace orvane::platform
