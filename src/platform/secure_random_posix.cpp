#include <errno.h>
#include <sys/random.h>

#include "platform/secure_random.h"

namespace orvane::platform {

bool fill_secure_random(unsigned char* out, std::size_t count) {
  // getrandom blocks only until the kernel's pool has been seeded once after boot; a signal can
  // interrupt it, and a request above 32 MiB may come back short.
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(out + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace orvane::platform
