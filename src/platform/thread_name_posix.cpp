#include <pthread.h>

#include "platform/thread_name.h"

namespace orvane::platform {

void set_system_thread_name(const std::string& name) {
  // Linux keeps at most 15 characters and refuses longer names outright.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace orvane::platform
