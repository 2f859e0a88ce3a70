#pragma once

// Outside text that goes into log lines and error texts: secrets replaced, and the length kept
// within bounds. Always redact first, then cut: a cut made first could leave the front part of a
// secret that no longer matches whole.

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// `text` with every occurrence of each secret, in the order given, replaced by "[redacted]".
// Empty secrets are passed over.
inline std::string redact_secrets(std::string text, const std::vector<std::string>& secrets) {
  static const std::string mark = "[redacted]";
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + mark.size())) {
      text.replace(pos, secret.size(), mark);
    }
  }
  return text;
}

// The first `limit` characters of a UTF-8 text (a character is a lead byte and its followers).
inline std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

// At most the first `limit` characters of `text`; when it is longer, followed by a note of its
// whole length: "... [8388608 bytes in all]".
inline std::string excerpt_noting_length(const std::string& text, std::size_t limit) {
  std::string out = first_chars(text, limit);
  if (out.size() == text.size()) return out;
  return out + "... [" + std::to_string(text.size()) + " bytes in all]";
}

}  // namespace orvane
