#include "utils/exception_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace orvane {
namespace {

template <class F>
std::string text_of_thrown(F thrower) {
  try {
    thrower();
  } catch (...) {
    return exception_text(std::current_exception());
  }
  return "(nothing thrown)";
}

TEST(ExceptionText, WhatOfAStandardExceptionElseUnknownError) {
  EXPECT_EQ(text_of_thrown([] { throw std::runtime_error("queue file is damaged"); }),
            "queue file is damaged");
  EXPECT_EQ(
      text_of_thrown([] { throw std::system_error(EACCES, std::generic_category(), "open"); }),
      std::system_error(EACCES, std::generic_category(), "open").what());
  EXPECT_EQ(text_of_thrown([] { throw 42; }), "unknown error");
  EXPECT_EQ(text_of_thrown([] { throw "a C string"; }), "unknown error");
}

}  // namespace
}  // namespace orvane
