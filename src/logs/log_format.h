#pragma once

// printf-style log formats, checked against their arguments when the program is compiled and
// filled without the C library's printf, so a line reads the same with every C runtime.
//
// A format is a string literal. Each conversion is
//   % [flags - + space # 0] [width] [. precision] [length hh h l ll j z t L] letter
// with these letters and argument types:
//   d i        any integer type except bool and the character types (char, wchar_t, char8_t...);
//              signed char and unsigned char count as integers
//   u x X o    the same; a negative value is shown as the unsigned value of its own type's width
//   f F e E g G  float or double
//   s          std::string, std::string_view, const char*, char*, or a char array; the text
//              ends at its first NUL, and a null const char* shows as "(null)"
//   c          char, or an integer type (shown as the byte of its value, as printf does)
//   p          any object pointer or nullptr
//   %%         a '%' sign, no argument
// The argument's own type gives the width and, for d and i, the signedness of an integer: a
// length modifier is accepted where printf allows it for the letter and changes nothing, so "%d"
// and "%lld" print a long long alike and "%d" prints a large size_t as the positive number it is.
// bool and enumerations match no conversion: a log line names a flag's or an enum's value
// explicitly (flag_text, a name function, or a cast that says the number is meant).
// Not accepted: '*' width or precision, %n, %a, wide strings, '#' with a floating-point or
// text conversion, and '0', '+', ' ' with s, c or p; a precision with c or p.
// A mismatched type, a missing or surplus argument or an unknown conversion fails compilation
// in a call to one of the log_format_error_... functions, whose name says what is wrong.

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvane {

namespace log_detail {

// Never defined as constexpr: reaching one while checking a format at compile time makes the
// call ill-formed, and the compiler's message names the fault.
void log_format_error_incomplete_conversion();
void log_format_error_unknown_conversion_letter();
void log_format_error_flag_or_length_not_allowed_for_this_conversion();
void log_format_error_star_width_or_precision_is_not_supported();
void log_format_error_more_conversions_than_arguments();
void log_format_error_more_arguments_than_conversions();
void log_format_error_argument_type_does_not_match_conversion();

// One parsed conversion; letter '%' for "%%".
struct Conversion {
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zero = false;       // '0'
  int width = 0;
  int precision = -1;  // -1: none given
  char length = 0;     // 'H' hh, 'h', 'l', 'L' ll or L (by letter), 'j', 'z', 't'; 0: none
  bool long_long = false;
  char letter = 0;
  std::size_t end = 0;  // index just past the letter
};

enum class ArgKind { integer, character, floating, text, pointer, none };

constexpr ArgKind conversion_kind(char letter) {
  switch (letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return ArgKind::integer;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return ArgKind::floating;
    case 's':
      return ArgKind::text;
    case 'c':
      return ArgKind::character;
    case 'p':
      return ArgKind::pointer;
    default:
      return ArgKind::none;
  }
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Parses the conversion whose '%' is at fmt[start]. At compile time a malformed conversion is a
// compilation error; at run time (formats already checked) it cannot occur.
constexpr Conversion parse_conversion(std::string_view fmt, std::size_t start) {
  Conversion c;
  std::size_t i = start + 1;
  auto at = [&](std::size_t k) -> char { return k < fmt.size() ? fmt[k] : '\0'; };
  for (;; ++i) {
    const char f = at(i);
    if (f == '-') {
      c.left = true;
    } else if (f == '+') {
      c.plus = true;
    } else if (f == ' ') {
      c.space = true;
    } else if (f == '#') {
      c.alternate = true;
    } else if (f == '0') {
      c.zero = true;
    } else {
      break;
    }
  }
  if (at(i) == '*') log_format_error_star_width_or_precision_is_not_supported();
  while (is_digit(at(i))) c.width = c.width * 10 + (at(i++) - '0');
  if (at(i) == '.') {
    ++i;
    if (at(i) == '*') log_format_error_star_width_or_precision_is_not_supported();
    c.precision = 0;
    while (is_digit(at(i))) c.precision = c.precision * 10 + (at(i++) - '0');
  }
  switch (at(i)) {
    case 'h':
      c.length = 'h';
      if (at(++i) == 'h') {
        c.length = 'H';
        ++i;
      }
      break;
    case 'l':
      c.length = 'l';
      if (at(++i) == 'l') {
        c.long_long = true;
        ++i;
      }
      break;
    case 'j':
    case 'z':
    case 't':
    case 'L':
      c.length = at(i++);
      break;
    default:
      break;
  }
  if (i >= fmt.size()) {
    log_format_error_incomplete_conversion();
    c.letter = '%';
    c.end = fmt.size();
    return c;
  }
  c.letter = fmt[i];
  c.end = i + 1;
  const bool flags = c.left || c.plus || c.space || c.alternate || c.zero;
  if (c.letter == '%') {
    if (flags || c.width != 0 || c.precision >= 0 || c.length != 0)
      log_format_error_flag_or_length_not_allowed_for_this_conversion();
    return c;
  }
  switch (conversion_kind(c.letter)) {
    case ArgKind::integer:
      if (c.length == 'L') log_format_error_flag_or_length_not_allowed_for_this_conversion();
      if ((c.plus || c.space) && c.letter != 'd' && c.letter != 'i')
        log_format_error_flag_or_length_not_allowed_for_this_conversion();
      if (c.alternate && c.letter != 'x' && c.letter != 'X' && c.letter != 'o')
        log_format_error_flag_or_length_not_allowed_for_this_conversion();
      break;
    case ArgKind::floating:
      if (c.alternate || (c.length != 0 && c.length != 'l' && c.length != 'L') || c.long_long)
        log_format_error_flag_or_length_not_allowed_for_this_conversion();
      break;
    case ArgKind::text:
    case ArgKind::character:
    case ArgKind::pointer:
      if (c.plus || c.space || c.alternate || c.zero || c.length != 0 ||
          (c.precision >= 0 && c.letter != 's'))
        log_format_error_flag_or_length_not_allowed_for_this_conversion();
      break;
    case ArgKind::none:
      log_format_error_unknown_conversion_letter();
      break;
  }
  return c;
}

template <class T>
constexpr bool is_character_type_v =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
constexpr bool is_log_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !is_character_type_v<T>;

template <class T>
constexpr bool is_log_text_v = std::is_same_v<T, std::string> ||
                               std::is_same_v<T, std::string_view> ||
                               std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
                               (std::is_array_v<T> &&
                                std::is_same_v<std::remove_extent_t<T>, char>);

template <class T>
constexpr bool is_log_pointer_v = std::is_same_v<T, std::nullptr_t> ||
                                  (std::is_pointer_v<T> &&
                                   std::is_object_v<std::remove_pointer_t<T>>) ||
                                  (std::is_pointer_v<T> &&
                                   std::is_void_v<std::remove_pointer_t<T>>);

// Whether an argument of type T (cv and reference removed) fits a conversion letter.
template <class T>
constexpr bool argument_fits(ArgKind kind) {
  switch (kind) {
    case ArgKind::integer:
      return is_log_integer_v<T>;
    case ArgKind::character:
      return std::is_same_v<T, char> || is_log_integer_v<T>;
    case ArgKind::floating:
      return std::is_same_v<T, float> || std::is_same_v<T, double>;
    case ArgKind::text:
      return is_log_text_v<T>;
    case ArgKind::pointer:
      return is_log_pointer_v<T>;
    case ArgKind::none:
      return false;
  }
  return false;
}

// An argument as the formatter sees it, whatever its C++ type.
struct FormatArg {
  enum class Kind { signed_integer, unsigned_integer, floating, text, pointer };
  Kind kind = Kind::signed_integer;
  long long signed_value = 0;
  unsigned long long unsigned_value = 0;
  unsigned char integer_bytes = 0;  // sizeof the integer's own type
  double floating_value = 0;
  std::string_view text_value;
  bool null_text = false;  // a null const char*
  const void* pointer_value = nullptr;
};

// %s shows a C string: text ends at its first NUL, as printf reads std::string::c_str().
constexpr std::string_view up_to_nul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

template <class T>
FormatArg make_format_arg(const T& v) {
  using U = std::remove_cvref_t<T>;
  FormatArg a;
  if constexpr (std::is_integral_v<U>) {
    a.integer_bytes = sizeof(U);
    if constexpr (std::is_signed_v<U>) {
      a.kind = FormatArg::Kind::signed_integer;
      a.signed_value = v;
    } else {
      a.kind = FormatArg::Kind::unsigned_integer;
      a.unsigned_value = v;
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = FormatArg::Kind::floating;
    a.floating_value = v;
  } else if constexpr (std::is_array_v<U>) {
    // A char array reads up to its first NUL, never past its end.
    a.kind = FormatArg::Kind::text;
    a.text_value = up_to_nul(std::string_view(v, std::extent_v<U>));
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    a.kind = FormatArg::Kind::text;
    if (v == nullptr) {
      a.null_text = true;
    } else {
      a.text_value = v;
    }
  } else if constexpr (is_log_text_v<U>) {
    a.kind = FormatArg::Kind::text;
    a.text_value = up_to_nul(v);
  } else {
    a.kind = FormatArg::Kind::pointer;
    a.pointer_value = static_cast<const void*>(v);
  }
  return a;
}

// Fills the conversions of an already checked format with its arguments, in order.
std::string format_args(std::string_view fmt, const FormatArg* args, std::size_t count);

}  // namespace log_detail

// A format literal checked, where it is written, against the argument types Args.
template <class... Args>
class LogFormat {
 public:
  template <class S>
  requires std::convertible_to<const S&, std::string_view>
  consteval LogFormat(const S& text) : text_(text) { check(); }

  constexpr std::string_view text() const { return text_; }

 private:
  consteval void check() const {
    constexpr std::array<bool (*)(log_detail::ArgKind), sizeof...(Args)> fits{
        &log_detail::argument_fits<std::remove_cvref_t<Args>>...};
    std::size_t next = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] != '%') continue;
      const log_detail::Conversion c = log_detail::parse_conversion(text_, i);
      i = c.end - 1;
      if (c.letter == '%') continue;
      if (next >= sizeof...(Args)) log_detail::log_format_error_more_conversions_than_arguments();
      if (!fits[next](log_detail::conversion_kind(c.letter)))
        log_detail::log_format_error_argument_type_does_not_match_conversion();
      ++next;
    }
    if (next != sizeof...(Args)) log_detail::log_format_error_more_arguments_than_conversions();
  }

  std::string_view text_;
};

namespace log_detail {

// The text of a checked format with its arguments filled in.
template <class... A>
requires(sizeof...(A) > 0) std::string
    format_printf(LogFormat<std::type_identity_t<A>...> fmt, const A&... args) {
  const std::array<FormatArg, sizeof...(A)> packed{make_format_arg(args)...};
  return format_args(fmt.text(), packed.data(), packed.size());
}

}  // namespace log_detail

}  // namespace orvane
