#pragma once

// Late-bound automation (COM) as the content worker uses it: the apartment, the application
// objects registered by ProgID, the running object table, and property reads and method calls on
// the objects they lead to.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane {

// Every failure of an automation call. `code` is the HRESULT when the backend has one, else 0.
class AutomationError : public std::runtime_error {
 public:
  explicit AutomationError(const std::string& message, std::int32_t code = 0)
      : std::runtime_error(message), code_(code) {}
  std::int32_t code() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

// A date-time as an application hands it over: a wall-clock reading, with the UTC offset when the
// value carries one. Nothing is converted between zones.
struct AutoDateTime {
  std::chrono::local_time<std::chrono::microseconds> wall{};
  std::optional<std::chrono::minutes> utc_offset;

  // "YYYY-MM-DDTHH:MM:SS", then "+HH:MM" / "-HH:MM" when the value has an offset.
  std::string iso_text() const;
  // Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.ffffff]]" with an optional "Z" or "+HH:MM" /
  // "-HH:MM" (a blank may stand for the "T"). Throws std::invalid_argument otherwise.
  static AutoDateTime parse(std::string_view text);

  bool operator==(const AutoDateTime&) const = default;
};

// A currency amount as COM's CY holds it: a whole number of ten-thousandths.
struct AutoCurrency {
  std::int64_t ten_thousandths = 0;

  double to_double() const { return static_cast<double>(ten_thousandths) / 10000.0; }
  // "-12.34", "5": the amount without trailing zeros of its fraction.
  std::string text() const;
  // Reads "[-]digits[.up to 4 digits]"; throws std::invalid_argument otherwise or when it does
  // not fit.
  static AutoCurrency parse(std::string_view text);

  bool operator==(const AutoCurrency&) const = default;
};

// A decimal number as COM's DECIMAL holds it: a 96-bit magnitude (hi:lo) divided by 10^scale.
struct AutoDecimal {
  std::uint32_t hi = 0;
  std::uint64_t lo = 0;
  std::uint8_t scale = 0;  // 0 to 28
  bool negative = false;

  double to_double() const;
  bool is_zero() const { return hi == 0 && lo == 0; }
  // "-123.4500": every digit the scale keeps.
  std::string text() const;
  // Reads "[-]digits[.digits]" with at most 28 fraction digits and a magnitude below 2^96;
  // throws std::invalid_argument otherwise.
  static AutoDecimal parse(std::string_view text);

  // The same digits and scale (1.0 and 1.00 differ).
  bool operator==(const AutoDecimal&) const = default;
};

// An error value as COM's VT_ERROR holds it: its SCODE (Excel's #N/A is 0x800A07FA).
struct AutoError {
  std::int32_t code = 0;

  bool operator==(const AutoError&) const = default;
};

class AutoValue;

// What a backend implements for one object it hands out. Every call may throw AutomationError.
class AutoObjectImpl {
 public:
  virtual ~AutoObjectImpl() = default;
  // Property read, with arguments for a parameterised property.
  virtual AutoValue get(const std::string& name, const std::vector<AutoValue>& args) = 0;
  virtual void put(const std::string& name, const AutoValue& value) = 0;
  virtual AutoValue call(const std::string& name, const std::vector<AutoValue>& args) = 0;
  // The default member (DISPID_VALUE) called with arguments: `Item(1)` written as `collection(1)`.
  virtual AutoValue item(const std::vector<AutoValue>& args) = 0;
  // The members of a collection in its own order (_NewEnum).
  virtual std::vector<AutoValue> enumerate() = 0;
  // Printable form for diagnostic lines.
  virtual std::string description() const = 0;
};

// A handle to an automation object; copies share the object. An empty handle stands for a missing
// object (a null interface) and every call on it throws AutomationError.
class AutoObject {
 public:
  AutoObject() = default;
  explicit AutoObject(std::shared_ptr<AutoObjectImpl> impl) : impl_(std::move(impl)) {}

  explicit operator bool() const { return impl_ != nullptr; }
  // The backend's object behind the handle (null for an empty one): a backend recognises its own
  // objects by it when they come back as arguments.
  AutoObjectImpl* backend_object() const { return impl_.get(); }

  AutoValue get(const std::string& name, const std::vector<AutoValue>& args = {}) const;
  void put(const std::string& name, const AutoValue& value) const;
  AutoValue call(const std::string& name, const std::vector<AutoValue>& args = {}) const;
  AutoValue item(const std::vector<AutoValue>& args) const;
  std::vector<AutoValue> enumerate() const;
  std::string description() const;

 private:
  AutoObjectImpl& impl() const;
  std::shared_ptr<AutoObjectImpl> impl_;
};

// One automation value: empty, truth value, integer, real, currency, decimal, text, date-time,
// error or object.
class AutoValue {
 public:
  enum class Kind {
    empty,
    boolean,
    integer,
    real,
    currency,
    decimal,
    text,
    date_time,
    error,
    object
  };

  AutoValue() = default;
  AutoValue(bool v) : v_(v) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) AutoValue(T v) : v_(static_cast<std::int64_t>(v)) {}
  template <std::floating_point T>
  AutoValue(T v) : v_(static_cast<double>(v)) {}
  AutoValue(std::string v) : v_(std::move(v)) {}
  AutoValue(const char* v) : v_(std::string(v)) {}
  AutoValue(AutoCurrency v) : v_(v) {}
  AutoValue(AutoDecimal v) : v_(v) {}
  AutoValue(AutoDateTime v) : v_(std::move(v)) {}
  AutoValue(AutoError v) : v_(v) {}
  // An empty object handle gives the empty value, as a null interface does.
  AutoValue(AutoObject v) {
    if (v) v_ = std::move(v);
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_empty() const { return kind() == Kind::empty; }
  bool is_object() const { return kind() == Kind::object; }

  // The value's truth: false for empty, false, a zero number, "" and an error; true for every
  // other value and for objects (an application reporting visibility as -1 counts as visible).
  bool truthy() const;

  // Typed reads; a value of another kind throws AutomationError ("Type mismatch.").
  bool as_bool() const;
  // An integer, or a real, currency or decimal with a whole value.
  std::int64_t as_int() const;
  // A real, an integer, a currency or a decimal (a spreadsheet cell formatted as money is one).
  double as_real() const;
  const AutoCurrency& as_currency() const;
  const AutoDecimal& as_decimal() const;
  const std::string& as_text() const;
  const AutoDateTime& as_date_time() const;
  // An error value's SCODE.
  std::int32_t as_error_code() const;
  const AutoObject& as_object() const;

  // Member access on an object value; any other value throws AutomationError naming the member.
  AutoValue get(const std::string& name, const std::vector<AutoValue>& args = {}) const;
  void put(const std::string& name, const AutoValue& value) const;
  AutoValue call(const std::string& name, const std::vector<AutoValue>& args = {}) const;
  AutoValue item(const std::vector<AutoValue>& args) const;
  std::vector<AutoValue> enumerate() const;

  // Short printable form for messages: None, True, 42, 1.5, 12.34, 'text', the date-time,
  // Error(0x800A07FA), the object.
  std::string describe() const;

 private:
  const AutoObject& object_for(const std::string& member) const;
  // In the order of Kind.
  std::variant<std::monostate, bool, std::int64_t, double, AutoCurrency, AutoDecimal, std::string,
               AutoDateTime, AutoError, AutoObject>
      v_;
};

// The COM runtime of the calling process. Calls other than the apartment's need an initialised
// apartment on the calling thread, and objects are used on the thread that obtained them.
class AutomationRuntime {
 public:
  virtual ~AutomationRuntime() = default;

  // CoInitializeEx with COINIT_APARTMENTTHREADED on the calling thread; CoUninitialize.
  virtual void initialize_apartment() = 0;
  virtual void uninitialize_apartment() = 0;

  // The instance registered as active for the ProgID (CLSIDFromProgID, GetActiveObject, its
  // automation interface). May hand back an empty handle; throws AutomationError on failure.
  virtual AutoObject get_active_object(const std::string& prog_id) = 0;
  // A new automation object of the ProgID's class (CoCreateInstance, IID_IDispatch). May hand
  // back an empty handle; throws AutomationError on failure.
  virtual AutoObject create_object(const std::string& prog_id) = 0;

  // Display names of the running object table's monikers in enumeration order. A moniker whose
  // name cannot be read gives an empty name; the list ends early where the enumeration fails
  // part-way. Throws AutomationError when the bind context, the table or the enumeration cannot
  // be had.
  virtual std::vector<std::string> running_object_names() = 0;
  // Binds the first moniker of the table with this display name (BindToObject, IID_IDispatch).
  // Throws AutomationError when there is none or the bind fails.
  virtual AutoObject bind_running_object(const std::string& display_name) = 0;
};

// The process's runtime, chosen once: COM itself in a Windows build; elsewhere the stand-in
// desktop's when ORVANE_DESKTOP names a session, and otherwise one whose every call fails.
AutomationRuntime& automation_runtime();

// Holds an initialised apartment on the calling thread for its lifetime.
class ComApartment {
 public:
  explicit ComApartment(AutomationRuntime& runtime = automation_runtime()) : runtime_(runtime) {
    runtime_.initialize_apartment();
  }
  ~ComApartment() { runtime_.uninitialize_apartment(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  AutomationRuntime& runtime_;
};

}  // namespace orvane
