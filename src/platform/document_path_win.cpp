#include "platform/document_path.h"

#include <string>

namespace orvane::platform {

std::filesystem::path local_document_path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace orvane::platform
