#pragma once

// A matcher for a whole text against a std::regex (ECMAScript syntax). gMock's MatchesRegex takes
// the system's regular expressions on POSIX but a small syntax of its own on Windows, without
// brackets or counts ("[0-9]{3}"), so tests that run on both use this one.

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace orvane::test {

MATCHER_P(MatchesStdRegex, pattern,
          std::string(negation ? "does not match" : "matches") + " the regular expression " +
              ::testing::PrintToString(pattern)) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

}  // namespace orvane::test
