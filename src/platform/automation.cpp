#include "platform/automation.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/standin/automation.h"
#include "platform/standin/session.h"

namespace orvane {

#ifdef _WIN32
namespace win32 {
// The Windows COM runtime (src/platform/win32/).
std::unique_ptr<AutomationRuntime> make_automation_runtime();
}  // namespace win32
#endif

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
    case AutoValue::Kind::text:
      return "text";
    case AutoValue::Kind::date_time:
      return "date-time";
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

// Off Windows and off the stand-in desktop there is no COM: every call fails, as it would on a
// computer without the applications.
class UnavailableRuntime final : public AutomationRuntime {
 public:
  void initialize_apartment() override {}
  void uninitialize_apartment() override {}
  AutoObject get_active_object(const std::string&) override { fail(); }
  AutoObject create_object(const std::string&) override { fail(); }
  std::vector<std::string> running_object_names() override { fail(); }
  AutoObject bind_running_object(const std::string&) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw AutomationError("COM automation is not available on this system");
  }
};

// The one place that picks the backend, as the other ports do: Windows builds use COM itself;
// elsewhere a session named by ORVANE_DESKTOP has the stand-in applications, and without one
// there is no COM at all.
std::unique_ptr<AutomationRuntime> make_runtime() {
#ifdef _WIN32
  return win32::make_automation_runtime();
#else
  if (auto session = standin::session_dir())
    return std::make_unique<standin::StandinAutomationRuntime>(*session);
  return std::make_unique<UnavailableRuntime>();
#endif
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
    case Kind::text:
      return !std::get<std::string>(v_).empty();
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
  if (kind() == Kind::real) {
    double d = std::get<double>(v_);
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
      return static_cast<std::int64_t>(d);
  }
  type_mismatch("integer", kind());
}

double AutoValue::as_real() const {
  if (kind() == Kind::real) return std::get<double>(v_);
  if (kind() == Kind::integer) return static_cast<double>(std::get<std::int64_t>(v_));
  type_mismatch("real", kind());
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
    case Kind::text:
      return "'" + std::get<std::string>(v_) + "'";
    case Kind::date_time:
      return std::get<AutoDateTime>(v_).iso_text();
    case Kind::object:
      return std::get<AutoObject>(v_).description();
  }
  return "?";
}

// --- backend selection -----------------------------------------------------------------------

AutomationRuntime& automation_runtime() {
  // Never destroyed: a worker thread may still be inside a call while the process ends.
  static AutomationRuntime* const runtime = make_runtime().release();
  return *runtime;
}

}  // namespace orvane
