#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/secure_random.h"

namespace orvane::platform {

bool fill_secure_random(unsigned char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - done, ULONG_MAX));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, out + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    done += chunk;
  }
  return true;
}

}  // namespace orvane::platform
