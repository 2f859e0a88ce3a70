#include <stdexcept>

#include "support/run_in_child.h"

namespace orvane::test {

// Windows cannot fork: a case that needs a child skips itself first (kForkedChildren).

ChildResult run_in_child(const std::map<std::string, std::string>&, const std::filesystem::path&,
                         const std::function<void()>&) {
  throw std::logic_error(kNoForkedChildren);
}

ChildResult run_in_child(const std::map<std::string, std::string>&, const std::filesystem::path&,
                         const std::function<void()>&, std::chrono::milliseconds) {
  throw std::logic_error(kNoForkedChildren);
}

}  // namespace orvane::test
