#include "platform/document_path.h"

#include <cctype>

#include "platform/standin/session_dir.h"

namespace orvane::platform {
namespace {

std::string with_slashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace

std::filesystem::path local_document_path(const std::string& path) {
  const auto session = standin::session_dir();
  if (!session) return path;
  const std::filesystem::path files = *session / "files";
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  if (drive) return files / std::string(1, path[0]) / with_slashes(path.substr(3));
  if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0)
    return files / "UNC" / with_slashes(path.substr(2));
  return path;
}

}  // namespace orvane::platform
