#pragma once

// How many threads this process has now, as the system counts them (one file per system beside
// this header): how a test sees that a unit started a thread, or that one ended.

#include <cstddef>

namespace orvane::test {

std::size_t thread_count();

}  // namespace orvane::test
