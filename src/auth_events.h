#pragma once

// The token store's events: the kinds, their listeners, and their delivery. An event raised while
// the raising thread holds the token lock reaches the listeners after that thread's outermost hold
// ends, so a listener may call back into the store or wait for a thread that does.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "logs/custom_logger.h"
#include "token_lock.h"
#include "utils/json_text.h"

namespace orvane {

enum class AuthEventType {
  LOGIN_SUCCESS,
  LOGIN_FAILED,
  LOGOUT,
  TOKEN_REFRESHED,
  TOKEN_REFRESH_FAILED,
};
// "login_success", "login_failed", "logout", "token_refreshed", "token_refresh_failed".
const char* to_string(AuthEventType type);

// Event data: always a JSON object, empty when the event carries none.
using AuthEventData = Json;
using AuthEventCallback = std::function<void(const AuthEventData&)>;
// Names one registration; C++ callables cannot be compared, so removal goes by this.
using AuthListenerId = std::uint64_t;

class AuthEvents {
 public:
  AuthEvents(TokenLock& lock, Logger& log) : lock_(lock), log_(log) {}
  AuthEvents(const AuthEvents&) = delete;
  AuthEvents& operator=(const AuthEvents&) = delete;

  AuthListenerId add(AuthEventType type, AuthEventCallback callback);
  // Unknown ids are ignored.
  void remove(AuthEventType type, AuthListenerId id);

  // Calls the listeners of `type` in registration order with `data` (an empty object when it is
  // not one): at once, or after the release of the token lock when this thread holds it. A
  // listener's failure is logged and the next listener is called.
  void emit(AuthEventType type, const AuthEventData& data);

 private:
  void deliver(AuthEventType type, const AuthEventData& data);

  struct Listener {
    AuthListenerId id;
    AuthEventCallback callback;
  };
  TokenLock& lock_;
  Logger& log_;
  std::mutex listeners_mutex_;
  std::map<AuthEventType, std::vector<Listener>> listeners_;
  AuthListenerId next_id_ = 1;
};

}  // namespace orvane
