#pragma once

#include <string>

namespace orvane::platform {

// What became of an attempt to take a named mutex of the logon session.
enum class MutexOutcome {
  acquired,         // this process created it and holds it until it ends
  already_existed,  // another process of the same logon holds it
  failed,           // it could not be created or opened (the error says why)
};

struct MutexAcquisition {
  MutexOutcome outcome = MutexOutcome::failed;
  // The system's message when the outcome is `failed`; empty otherwise.
  std::string error;
};

// Named mutexes that exist once per logon session (Local\ on Windows). Only the existence of the
// mutex is used: a process that acquires one holds it for the rest of its life, and the system
// frees it when that process ends, however it ends.
class SessionMutexPort {
 public:
  virtual ~SessionMutexPort() = default;

  // Creates the named mutex, or finds that it exists already. Asking twice for the same name in one
  // process answers `already_existed` the second time, as Windows does.
  virtual MutexAcquisition acquire(const std::string& name) = 0;
};

}  // namespace orvane::platform
