#pragma once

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

}  // namespace orvane
