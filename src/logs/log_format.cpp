#include "logs/log_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace orvane::log_detail {

// Reached only while checking a format at compile time; at run time formats are already checked.
void log_format_error_incomplete_conversion() {}
void log_format_error_unknown_conversion_letter() {}
void log_format_error_flag_or_length_not_allowed_for_this_conversion() {}
void log_format_error_star_width_or_precision_is_not_supported() {}
void log_format_error_more_conversions_than_arguments() {}
void log_format_error_more_arguments_than_conversions() {}
void log_format_error_argument_type_does_not_match_conversion() {}

namespace {

bool upper_case(char letter) {
  return letter == 'X' || letter == 'F' || letter == 'E' || letter == 'G';
}

void to_upper(std::string& s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}

// Writes prefix and body padded to the conversion's width: with spaces on the left, on the right
// for '-', or with zeros between prefix (sign, "0x") and body when zero_pad.
void pad(std::string& out, const Conversion& c, std::string_view prefix, std::string_view body,
         bool zero_pad) {
  const std::size_t size = prefix.size() + body.size();
  const std::size_t fill = c.width > 0 && static_cast<std::size_t>(c.width) > size
                               ? static_cast<std::size_t>(c.width) - size
                               : 0;
  if (c.left) {
    out.append(prefix).append(body).append(fill, ' ');
  } else if (zero_pad) {
    out.append(prefix).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(prefix).append(body);
  }
}

std::string digits(unsigned long long value, int base, bool upper) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, base);
  std::string s(buf, r.ptr);
  if (upper) to_upper(s);
  return s;
}

// The value an unsigned conversion shows: a negative signed value as the unsigned number of its
// type's width, as two's complement gives it.
unsigned long long unsigned_view(const FormatArg& a) {
  if (a.kind == FormatArg::Kind::unsigned_integer) return a.unsigned_value;
  unsigned long long v = static_cast<unsigned long long>(a.signed_value);
  if (a.integer_bytes < sizeof v) v &= (1ULL << (a.integer_bytes * 8)) - 1;
  return v;
}

void format_integer(std::string& out, const Conversion& c, const FormatArg& a) {
  std::string prefix;
  unsigned long long magnitude;
  int base = 10;
  if (c.letter == 'd' || c.letter == 'i') {
    if (a.kind == FormatArg::Kind::signed_integer && a.signed_value < 0) {
      prefix = "-";
      magnitude = 0ULL - static_cast<unsigned long long>(a.signed_value);
    } else {
      if (c.plus) {
        prefix = "+";
      } else if (c.space) {
        prefix = " ";
      }
      magnitude = a.kind == FormatArg::Kind::signed_integer
                      ? static_cast<unsigned long long>(a.signed_value)
                      : a.unsigned_value;
    }
  } else {
    magnitude = unsigned_view(a);
    if (c.letter == 'x' || c.letter == 'X') base = 16;
    if (c.letter == 'o') base = 8;
  }
  std::string body = c.precision == 0 && magnitude == 0
                         ? std::string()
                         : digits(magnitude, base, upper_case(c.letter));
  if (c.precision > 0 && body.size() < static_cast<std::size_t>(c.precision))
    body.insert(0, static_cast<std::size_t>(c.precision) - body.size(), '0');
  if (c.alternate) {
    if (base == 8 && (body.empty() || body.front() != '0')) body.insert(0, "0");
    if (base == 16 && magnitude != 0) prefix = c.letter == 'X' ? "0X" : "0x";
  }
  pad(out, c, prefix, body, c.zero && c.precision < 0);
}

void format_floating(std::string& out, const Conversion& c, double value) {
  std::string prefix;
  if (std::signbit(value)) {
    prefix = "-";
  } else if (c.plus) {
    prefix = "+";
  } else if (c.space) {
    prefix = " ";
  }
  const double magnitude = std::fabs(value);
  std::string body;
  const bool finite = std::isfinite(magnitude);
  if (!finite) {
    body = std::isinf(magnitude) ? "inf" : "nan";
  } else {
    const int precision = c.precision < 0 ? 6 : c.precision;
    std::chars_format format = std::chars_format::fixed;
    if (c.letter == 'e' || c.letter == 'E') format = std::chars_format::scientific;
    if (c.letter == 'g' || c.letter == 'G') format = std::chars_format::general;
    // Large enough for every double in fixed notation (309 digits) plus the fraction; grown
    // only for very large precisions.
    body.resize(330 + static_cast<std::size_t>(precision));
    for (;;) {
      const auto r =
          std::to_chars(body.data(), body.data() + body.size(), magnitude, format, precision);
      if (r.ec == std::errc()) {
        body.resize(static_cast<std::size_t>(r.ptr - body.data()));
        break;
      }
      body.resize(body.size() * 2);
    }
  }
  if (upper_case(c.letter)) to_upper(body);
  pad(out, c, prefix, body, c.zero && finite);
}

void format_text(std::string& out, const Conversion& c, const FormatArg& a) {
  std::string_view text = a.text_value;
  // As glibc prints a null string: "(null)" unless the precision is too short for it.
  if (a.null_text) text = c.precision < 0 || c.precision >= 6 ? "(null)" : "";
  if (c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision))
    text = text.substr(0, static_cast<std::size_t>(c.precision));
  pad(out, c, {}, text, false);
}

void format_character(std::string& out, const Conversion& c, const FormatArg& a) {
  const auto byte = static_cast<unsigned char>(a.kind == FormatArg::Kind::signed_integer
                                                   ? static_cast<unsigned long long>(a.signed_value)
                                                   : a.unsigned_value);
  const char ch = static_cast<char>(byte);
  pad(out, c, {}, std::string_view(&ch, 1), false);
}

void format_pointer(std::string& out, const Conversion& c, const FormatArg& a) {
  if (a.pointer_value == nullptr) {
    pad(out, c, {}, "(nil)", false);
  } else {
    pad(out, c, "0x", digits(reinterpret_cast<std::uintptr_t>(a.pointer_value), 16, false), false);
  }
}

void format_one(std::string& out, const Conversion& c, const FormatArg& a) {
  switch (conversion_kind(c.letter)) {
    case ArgKind::integer:
      format_integer(out, c, a);
      break;
    case ArgKind::floating:
      format_floating(out, c, a.floating_value);
      break;
    case ArgKind::text:
      format_text(out, c, a);
      break;
    case ArgKind::character:
      format_character(out, c, a);
      break;
    case ArgKind::pointer:
      format_pointer(out, c, a);
      break;
    case ArgKind::none:
      break;
  }
}

}  // namespace

std::string format_args(std::string_view fmt, const FormatArg* args, std::size_t count) {
  std::string out;
  out.reserve(fmt.size() + 16 * count);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < fmt.size()) {
    const std::size_t percent = fmt.find('%', i);
    out.append(fmt.substr(i, percent == std::string_view::npos ? fmt.npos : percent - i));
    if (percent == std::string_view::npos) break;
    const Conversion c = parse_conversion(fmt, percent);
    if (c.letter == '%') {
      out.push_back('%');
    } else if (next < count) {
      format_one(out, c, args[next++]);
    }
    i = c.end;
  }
  return out;
}

}  // namespace orvane::log_detail
