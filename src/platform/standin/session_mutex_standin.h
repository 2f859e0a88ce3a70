#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/session_mutex.h"

namespace orvane::standin {

// The named mutexes of a session: one lock file each in <session>/mutexes.
inline constexpr const char* MUTEX_DIR = "mutexes";
inline constexpr int MUTEX_FORMAT_VERSION = 1;

// The lock file's name for a mutex name: the name with every byte outside [A-Za-z0-9._-] written
// as %XX, then ".lock" ("Local\\Foo" -> "Local%5CFoo.lock"). Different names never share a file.
std::string mutex_file_name(const std::string& name);

// A named mutex of a stand-in session is an exclusive flock on its lock file. The holder keeps the
// file open until it ends, so a holder that crashes frees the mutex with its last descriptor, as
// Windows frees a mutex with its process. The lock is per open file, so a second acquire in the
// same process also finds the mutex taken.
class StandinSessionMutex final : public platform::SessionMutexPort {
 public:
  explicit StandinSessionMutex(std::filesystem::path session);

  platform::MutexAcquisition acquire(const std::string& name) override;

 private:
  std::filesystem::path folder_;
  std::mutex held_lock_;
  std::vector<int> held_;  // descriptors of the mutexes held; never closed
};

}  // namespace orvane::standin
