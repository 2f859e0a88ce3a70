#include "platform/document_path.h"

namespace orvane::platform {

std::filesystem::path local_document_path(const std::string& path) {
  return std::filesystem::u8path(path);
}

}  // namespace orvane::platform
