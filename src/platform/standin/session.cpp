#include "platform/standin/session.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "utils/json_parse.h"

namespace orvane::standin {

std::optional<std::filesystem::path> session_dir() {
  const char* dir = std::getenv("ORVANE_DESKTOP");
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<Json> read_state(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (!std::filesystem::exists(file)) return std::nullopt;
    throw std::runtime_error("cannot read " + file.string());
  }
  std::stringstream buf;
  buf << in.rdbuf();
  try {
    return parse_outside_json(buf.str(), "stand-in session file");
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot parse " + file.string() + ": " + e.what());
  }
}

void write_state(const std::filesystem::path& file, const Json& value) {
  std::filesystem::create_directories(file.parent_path());
  auto tmp = file;
  tmp += ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    out << value.dump(2);
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, file);
}

}  // namespace orvane::standin
