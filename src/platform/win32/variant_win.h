#pragma once

// Conversion between automation values and COM's VARIANT, for the automation backend.

#include <oaidl.h>
#include <windows.h>

#include "platform/automation.h"

namespace orvane::win32 {

// Owns a VARIANT and clears it when it goes.
class Variant {
 public:
  Variant() { ::VariantInit(&v_); }
  ~Variant() { ::VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept : v_(other.v_) { ::VariantInit(&other.v_); }

  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

// An OLE date (days since 1899-12-30, the fraction the time of day whatever the sign) as a wall
// clock reading, to the millisecond, and back.
std::chrono::local_time<std::chrono::microseconds> wall_from_ole_date(double date);
double ole_date_from_wall(std::chrono::local_time<std::chrono::microseconds> wall);

// The value of a VARIANT (by reference or not). Empty and null are the empty value; an interface
// pointer becomes an object. Throws AutomationError for kinds the values have no form for
// (arrays, records).
AutoValue value_from_variant(const VARIANT& v);
// A VARIANT holding the value; an object must be one of this backend's.
void variant_from_value(const AutoValue& value, VARIANT* out);

}  // namespace orvane::win32
