#include "utils/text_folding.h"

#include <utf8proc.h>

namespace orvane {

// Each character is decomposed on its own. That gives the same ASCII result as decomposing the
// whole text: canonical reordering only moves combining marks, which are never ASCII, and every
// ASCII character is a starter that keeps its place.
//
// Bytes that are not well-formed UTF-8 (stray continuation bytes, truncated or overlong sequences,
// encoded surrogates) are dropped one at a time and the rest of the text is still folded; they
// could never have survived the ASCII step anyway.
std::string fold_to_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0;
  while (pos < size) {
    if (bytes[pos] < 0x80) {
      out += static_cast<char>(bytes[pos]);
      ++pos;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(bytes + pos, size - pos, &cp);
    if (len <= 0 || cp < 0) {
      ++pos;
      continue;
    }
    pos += len;
    utf8proc_int32_t parts[32];
    int boundclass = UTF8PROC_BOUNDCLASS_START;
    const utf8proc_ssize_t n = utf8proc_decompose_char(
        cp, parts, 32, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT),
        &boundclass);
    if (n < 0 || n > 32) continue;  // no compatibility decomposition is anywhere near this long
    for (utf8proc_ssize_t k = 0; k < n; ++k)
      if (parts[k] >= 0 && parts[k] < 0x80) out += static_cast<char>(parts[k]);
  }
  return out;
}

std::string to_lower_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0;
  while (pos < size) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(bytes + pos, size - pos, &cp);
    if (len <= 0) {
      out.push_back(static_cast<char>(bytes[pos]));
      ++pos;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    pos += len;
  }
  return out;
}

}  // namespace orvane
