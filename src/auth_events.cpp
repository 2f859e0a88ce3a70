#include "auth_events.h"

#include <algorithm>

namespace orvane {

const char* to_string(AuthEventType type) {
  switch (type) {
    case AuthEventType::LOGIN_SUCCESS:
      return "login_success";
    case AuthEventType::LOGIN_FAILED:
      return "login_failed";
    case AuthEventType::LOGOUT:
      return "logout";
    case AuthEventType::TOKEN_REFRESHED:
      return "token_refreshed";
    case AuthEventType::TOKEN_REFRESH_FAILED:
      return "token_refresh_failed";
  }
  return "unknown";
}

AuthListenerId AuthEvents::add(AuthEventType type, AuthEventCallback callback) {
  std::lock_guard g(listeners_mutex_);
  const AuthListenerId id = next_id_++;
  listeners_[type].push_back(Listener{id, std::move(callback)});
  return id;
}

void AuthEvents::remove(AuthEventType type, AuthListenerId id) {
  std::lock_guard g(listeners_mutex_);
  auto it = listeners_.find(type);
  if (it == listeners_.end()) return;
  auto& list = it->second;
  auto pos = std::find_if(list.begin(), list.end(), [&](const Listener& l) { return l.id == id; });
  if (pos != list.end()) list.erase(pos);
}

void AuthEvents::emit(AuthEventType type, const AuthEventData& data) {
  AuthEventData payload = data.is_object() ? data : Json::object();
  lock_.after_release([this, type, payload = std::move(payload)] { deliver(type, payload); });
}

void AuthEvents::deliver(AuthEventType type, const AuthEventData& data) {
  std::vector<Listener> listeners;
  {
    std::lock_guard g(listeners_mutex_);
    auto it = listeners_.find(type);
    if (it == listeners_.end() || it->second.empty()) return;
    listeners = it->second;  // a listener may add or remove listeners
  }
  for (const auto& l : listeners) {
    try {
      l.callback(data);
    } catch (const std::exception& e) {
      log_.error("Error in auth event callback: %s", e.what());
    } catch (...) {
      log_.error("Error in auth event callback: %s", "unknown error");
    }
  }
}

}  // namespace orvane
