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

void limit_file_size(std::optional<std::size_t>) {
  throw std::logic_error("limit_file_size is for a forked child");
}

void append_line_unbuffered(const std::filesystem::path&, const std::string&) {
  throw std::logic_error("append_line_unbuffered is for a forked child");
}

}  // namespace orvane::test
