#include "server_guard.h"

#include <algorithm>
#include <system_error>

#include "utils/ascii_case.h"

namespace orvane {
namespace fs = std::filesystem;

std::optional<std::string> url_authority(std::string_view url) {
  const std::string head = to_lower_ascii(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  std::size_t start;
  if (head.rfind("http://", 0) == 0) {
    start = 7;
  } else if (head.rfind("https://", 0) == 0) {
    start = 8;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(start);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.empty()) return std::nullopt;
  return to_lower_ascii(rest);
}

std::vector<std::string> allowed_hosts(int port, const std::optional<std::string>& redirect_uri) {
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> hosts{"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  if (redirect_uri && !redirect_uri->empty()) {
    if (auto authority = url_authority(*redirect_uri)) hosts.push_back(*authority);
  }
  return hosts;
}

bool host_allowed(const std::optional<std::string>& host, const std::vector<std::string>& allowed) {
  if (!host) return false;
  const std::string h = to_lower_ascii(*host);
  return std::find(allowed.begin(), allowed.end(), h) != allowed.end();
}

std::string extension_origin(const std::string& extension_id) {
  return "chrome-extension://" + extension_id;
}

bool origin_header_allowed(const std::optional<std::string>& origin,
                           const std::optional<std::string>& extension_id) {
  if (!origin) return true;
  if (!extension_id || extension_id->empty()) return false;
  return *origin == extension_origin(*extension_id);
}

std::optional<fs::path> static_file(const fs::path& folder, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(root / fs::path(std::string(name)), ec);
  if (ec || file.parent_path() != root) return std::nullopt;
  if (!fs::is_regular_file(file, ec) || ec) return std::nullopt;
  return file;
}

std::string static_content_type(const fs::path& file) {
  const std::string ext = to_lower_ascii(file.extension().string());
  if (ext == ".ico") return "image/vnd.microsoft.icon";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

}  // namespace orvane
