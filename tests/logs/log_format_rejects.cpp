// Compiled only by the log_format_rejects_* tests, one case at a time: each case must fail to
// compile in the format check, naming the fault.
#include <string>

#include "logs/custom_logger.h"

void reject(orvane::Logger& log) {
#if REJECT_CASE == 1
  log.info("Invalid process_name: %d", std::string("WINWORD.EXE"));
#elif REJECT_CASE == 2
  log.warning("Request failed with status %d, retrying in %ss", 503);
#elif REJECT_CASE == 3
  log.debug("Exited track_activity, is_tracking: %s", true);
#endif
}
