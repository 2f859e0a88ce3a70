#pragma once

#include <string>
#include <typeinfo>

namespace orvane {

// The type's name as the source spells it ("orvane::BrowserTracker") where the compiler's name
// can be demangled, else the compiler's name as it is.
std::string readable_type_name(const std::type_info& type);

}  // namespace orvane
