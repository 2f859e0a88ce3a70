#include "utils/type_name.h"

#include <cstdlib>
#include <memory>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ORVANE_HAVE_CXXABI 1
#endif

namespace orvane {

std::string readable_type_name(const std::type_info& type) {
#ifdef ORVANE_HAVE_CXXABI
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && readable) return readable.get();
#endif
  return type.name();
}

}  // namespace orvane
