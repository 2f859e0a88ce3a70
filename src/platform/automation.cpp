#include "platform/automation.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace orvane {

namespace {

constexpr std::int32_t DISP_E_TYPEMISMATCH = static_cast<std::int32_t>(0x80020005);

const char* kind_name(AutoValue::Kind kind) {
  switch (kind) {
    case AutoValue::Kind::empty:
      return "empty";
    case AutoValue::Kind::boolean:
      return "bool";
    case AutoValue::Kind::integer:
      return "integer";
    case AutoValue::Kind::real:
      return "real";
    case AutoValue::Kind::currency:
      return "currency";
    case AutoValue::Kind::decimal:
      return "decimal";
    case AutoValue::Kind::text:
      return "text";
    case AutoValue::Kind::date_time:
      return "date-time";
    case AutoValue::Kind::error:
      return "error";
    case AutoValue::Kind::object:
      return "object";
  }
  return "?";
}

[[noreturn]] void type_mismatch(const char* wanted, AutoValue::Kind got) {
  throw AutomationError(
      std::string("Type mismatch. (") + wanted + " wanted, " + kind_name(got) + " found)",
      DISP_E_TYPEMISMATCH);
}

// Reads exactly `n` digits at `pos`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

}  // namespace

// --- AutoDateTime ---------------------------------------------------------------------------

std::string AutoDateTime::iso_text() const {
  using namespace std::chrono;
  auto day = floor<days>(wall);
  year_month_day ymd{day};
  hh_mm_ss<seconds> hms{floor<seconds>(wall - day)};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                        unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                        int(hms.minutes().count()), int(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  if (utc_offset) {
    long total = static_cast<long>(utc_offset->count());
    char sign = total < 0 ? '-' : '+';
    total = std::labs(total);
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, total / 60, total % 60);
    out += buf;
  }
  return out;
}

AutoDateTime AutoDateTime::parse(std::string_view s) {
  using namespace std::chrono;
  auto bad = [&]() -> std::invalid_argument {
    return std::invalid_argument("not a date-time: '" + std::string(s) + "'");
  };
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, micro = 0;
  if (!read_digits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' ||
      !read_digits(s, pos, 2, mo) || pos >= s.size() || s[pos++] != '-' ||
      !read_digits(s, pos, 2, d))
    throw bad();
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) throw bad();
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
    ++pos;
    if (!read_digits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':' ||
        !read_digits(s, pos, 2, mi))
      throw bad();
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!read_digits(s, pos, 2, sec)) throw bad();
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        int scale = 100000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (scale > 0) micro += (s[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) throw bad();
      }
    }
    if (h > 23 || mi > 59 || sec > 59) throw bad();
  }
  AutoDateTime out;
  out.wall = local_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + microseconds{micro};
  if (pos < s.size()) {
    if (s[pos] == 'Z' && pos + 1 == s.size()) {
      out.utc_offset = minutes{0};
      ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
      int sign = s[pos++] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!read_digits(s, pos, 2, oh)) throw bad();
      if (pos < s.size() && s[pos] == ':') ++pos;
      if (!read_digits(s, pos, 2, om) || oh > 23 || om > 59) throw bad();
      out.utc_offset = minutes{sign * (oh * 60 + om)};
    }
  }
  if (pos != s.size()) throw bad();
  return out;
}

// --- AutoCurrency, AutoDecimal ----------------------------------------------------------------

namespace {

// A number's text split into its parts: "[-|+]digits[.digits]", at least one digit.
struct NumberText {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

NumberText split_number(std::string_view s, const char* what) {
  auto bad = [&]() -> std::invalid_argument {
    return std::invalid_argument(std::string("not a ") + what + ": '" + std::string(s) + "'");
  };
  NumberText out;
  std::string_view rest = s;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    out.negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::size_t dot = rest.find('.');
  out.whole = rest.substr(0, dot);
  if (dot != std::string_view::npos) {
    out.fraction = rest.substr(dot + 1);
    if (out.fraction.empty()) throw bad();
  }
  const auto digits = [](std::string_view d) {
    for (char c : d)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (out.whole.empty() || !digits(out.whole) || !digits(out.fraction)) throw bad();
  return out;
}

// The 96-bit magnitude of a DECIMAL as three 32-bit limbs, lowest first.
using Limbs = std::array<std::uint32_t, 3>;

Limbs limbs_of(const AutoDecimal& d) {
  return {static_cast<std::uint32_t>(d.lo), static_cast<std::uint32_t>(d.lo >> 32), d.hi};
}

// m = m * 10 + digit; false when the result does not fit 96 bits.
bool times_ten_plus(Limbs& m, unsigned digit) {
  std::uint64_t carry = digit;
  for (auto& limb : m) {
    const std::uint64_t v = std::uint64_t{limb} * 10 + carry;
    limb = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  return carry == 0;
}

// m = m / 10; returns the remainder.
unsigned divide_by_ten(Limbs& m) {
  std::uint64_t rem = 0;
  for (std::size_t i = m.size(); i-- > 0;) {
    const std::uint64_t v = (rem << 32) | m[i];
    m[i] = static_cast<std::uint32_t>(v / 10);
    rem = v % 10;
  }
  return static_cast<unsigned>(rem);
}

// Digits of a magnitude with the decimal point `scale` digits from the right.
std::string fixed_point_text(bool negative, Limbs m, unsigned scale) {
  // Lowest digit first, at least one digit left of the point.
  std::string reversed;
  while (m[0] || m[1] || m[2] || reversed.size() <= scale)
    reversed.push_back(static_cast<char>('0' + divide_by_ten(m)));
  std::string out;
  out.reserve(reversed.size() + 2);
  if (negative) out.push_back('-');
  for (std::size_t i = reversed.size(); i-- > 0;) {
    out.push_back(reversed[i]);
    if (i == scale && scale > 0) out.push_back('.');
  }
  return out;
}

}  // namespace

std::string AutoCurrency::text() const {
  const bool negative = ten_thousandths < 0;
  // The magnitude, also of the most negative amount.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ten_thousandths)
                                           : static_cast<std::uint64_t>(ten_thousandths);
  std::string out = fixed_point_text(
      negative,
      {static_cast<std::uint32_t>(magnitude), static_cast<std::uint32_t>(magnitude >> 32), 0}, 4);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

AutoCurrency AutoCurrency::parse(std::string_view s) {
  const NumberText n = split_number(s, "currency amount");
  if (n.fraction.size() > 4)
    throw std::invalid_argument("a currency amount has at most 4 decimals: '" + std::string(s) +
                                "'");
  // Accumulated as a negative number, which reaches the most negative amount too.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  std::string digits(n.whole);
  digits += n.fraction;
  digits.append(4 - n.fraction.size(), '0');
  for (char c : digits) {
    const int d = c - '0';
    if (acc < (kMin + d) / 10)
      throw std::invalid_argument("currency amount out of range: '" + std::string(s) + "'");
    acc = acc * 10 - d;
  }
  if (!n.negative && acc == kMin)
    throw std::invalid_argument("currency amount out of range: '" + std::string(s) + "'");
  return AutoCurrency{n.negative ? acc : -acc};
}

double AutoDecimal::to_double() const {
  double magnitude = static_cast<double>(hi) * 18446744073709551616.0 + static_cast<double>(lo);
  const double v = magnitude / std::pow(10.0, scale);
  return negative ? -v : v;
}

std::string AutoDecimal::text() const {
  return fixed_point_text(negative && !is_zero(), limbs_of(*this), scale);
}

AutoDecimal AutoDecimal::parse(std::string_view s) {
  const NumberText n = split_number(s, "decimal");
  if (n.fraction.size() > 28)
    throw std::invalid_argument("a decimal has at most 28 decimals: '" + std::string(s) + "'");
  Limbs m{};
  for (std::string_view part : {n.whole, n.fraction})
    for (char c : part)
      if (!times_ten_plus(m, static_cast<unsigned>(c - '0')))
        throw std::invalid_argument("decimal out of range: '" + std::string(s) + "'");
  AutoDecimal out;
  out.lo = (std::uint64_t{m[1]} << 32) | m[0];
  out.hi = m[2];
  out.scale = static_cast<std::uint8_t>(n.fraction.size());
  out.negative = n.negative;
  return out;
}

// --- AutoObject ------------------------------------------------------------------------------

AutoObjectImpl& AutoObject::impl() const {
  if (!impl_) throw AutomationError("the automation object is empty");
  return *impl_;
}

AutoValue AutoObject::get(const std::string& name, const std::vector<AutoValue>& args) const {
  return impl().get(name, args);
}
void AutoObject::put(const std::string& name, const AutoValue& value) const {
  impl().put(name, value);
}
AutoValue AutoObject::call(const std::string& name, const std::vector<AutoValue>& args) const {
  return impl().call(name, args);
}
AutoValue AutoObject::item(const std::vector<AutoValue>& args) const {
  return impl().item(args);
}
std::vector<AutoValue> AutoObject::enumerate() const {
  return impl().enumerate();
}
std::string AutoObject::description() const {
  return impl_ ? impl_->description() : std::string("<empty automation object>");
}

// --- AutoValue -------------------------------------------------------------------------------

bool AutoValue::truthy() const {
  switch (kind()) {
    case Kind::empty:
      return false;
    case Kind::boolean:
      return std::get<bool>(v_);
    case Kind::integer:
      return std::get<std::int64_t>(v_) != 0;
    case Kind::real:
      return std::get<double>(v_) != 0.0;
    case Kind::currency:
      return std::get<AutoCurrency>(v_).ten_thousandths != 0;
    case Kind::decimal:
      return !std::get<AutoDecimal>(v_).is_zero();
    case Kind::text:
      return !std::get<std::string>(v_).empty();
    case Kind::error:
      return false;
    case Kind::date_time:
    case Kind::object:
      return true;
  }
  return false;
}

bool AutoValue::as_bool() const {
  if (kind() != Kind::boolean) type_mismatch("bool", kind());
  return std::get<bool>(v_);
}

std::int64_t AutoValue::as_int() const {
  if (kind() == Kind::integer) return std::get<std::int64_t>(v_);
  if (kind() == Kind::currency) {
    const std::int64_t t = std::get<AutoCurrency>(v_).ten_thousandths;
    if (t % 10000 == 0) return t / 10000;
  }
  if (kind() == Kind::real || kind() == Kind::decimal) {
    double d = as_real();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
      return static_cast<std::int64_t>(d);
  }
  type_mismatch("integer", kind());
}

double AutoValue::as_real() const {
  switch (kind()) {
    case Kind::real:
      return std::get<double>(v_);
    case Kind::integer:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::currency:
      return std::get<AutoCurrency>(v_).to_double();
    case Kind::decimal:
      return std::get<AutoDecimal>(v_).to_double();
    default:
      type_mismatch("real", kind());
  }
}

const AutoCurrency& AutoValue::as_currency() const {
  if (kind() != Kind::currency) type_mismatch("currency", kind());
  return std::get<AutoCurrency>(v_);
}

const AutoDecimal& AutoValue::as_decimal() const {
  if (kind() != Kind::decimal) type_mismatch("decimal", kind());
  return std::get<AutoDecimal>(v_);
}

std::int32_t AutoValue::as_error_code() const {
  if (kind() != Kind::error) type_mismatch("error", kind());
  return std::get<AutoError>(v_).code;
}

const std::string& AutoValue::as_text() const {
  if (kind() != Kind::text) type_mismatch("text", kind());
  return std::get<std::string>(v_);
}

const AutoDateTime& AutoValue::as_date_time() const {
  if (kind() != Kind::date_time) type_mismatch("date-time", kind());
  return std::get<AutoDateTime>(v_);
}

const AutoObject& AutoValue::as_object() const {
  if (kind() != Kind::object) type_mismatch("object", kind());
  return std::get<AutoObject>(v_);
}

const AutoObject& AutoValue::object_for(const std::string& member) const {
  if (kind() != Kind::object)
    throw AutomationError("cannot use member '" + member + "' of " + describe() +
                          ": not an object");
  return std::get<AutoObject>(v_);
}

AutoValue AutoValue::get(const std::string& name, const std::vector<AutoValue>& args) const {
  return object_for(name).get(name, args);
}
void AutoValue::put(const std::string& name, const AutoValue& value) const {
  object_for(name).put(name, value);
}
AutoValue AutoValue::call(const std::string& name, const std::vector<AutoValue>& args) const {
  return object_for(name).call(name, args);
}
AutoValue AutoValue::item(const std::vector<AutoValue>& args) const {
  return object_for("(default member)").item(args);
}
std::vector<AutoValue> AutoValue::enumerate() const {
  return object_for("(enumeration)").enumerate();
}

std::string AutoValue::describe() const {
  switch (kind()) {
    case Kind::empty:
      return "None";
    case Kind::boolean:
      return std::get<bool>(v_) ? "True" : "False";
    case Kind::integer:
      return std::to_string(std::get<std::int64_t>(v_));
    case Kind::real: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      return buf;
    }
    case Kind::currency:
      return std::get<AutoCurrency>(v_).text();
    case Kind::decimal:
      return std::get<AutoDecimal>(v_).text();
    case Kind::text:
      return "'" + std::get<std::string>(v_) + "'";
    case Kind::date_time:
      return std::get<AutoDateTime>(v_).iso_text();
    case Kind::error: {
      char buf[32];
      std::snprintf(
          buf, sizeof buf, "Error(0x%08X)",
          static_cast<unsigned>(static_cast<std::uint32_t>(std::get<AutoError>(v_).code)));
      return buf;
    }
    case Kind::object:
      return std::get<AutoObject>(v_).description();
  }
  return "?";
}

}  // namespace orvane
