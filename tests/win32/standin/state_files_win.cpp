// The stand-in runtime's file layer for a Windows build of the stand-in applications
// (standin_com_server.exe): the state cache and the state writer of automation_state_cache.h and
// session.h through the standard library and MoveFileExW. The session folder is the one the
// scenario player writes on the Linux side (a Z:\ path under Wine), where file identities and
// change times do not cross over; a read therefore compares the bytes with those it parsed
// before and parses only a changed file.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/standin/automation_state_cache.h"
#include "platform/standin/session.h"

namespace orvane::standin {

std::shared_ptr<const Json> StateFileCache::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    std::lock_guard lock(mutex_);
    entries_.erase(file);
    if (exists) throw std::runtime_error("cannot read " + file.string());
    return nullptr;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // No identity or change time to trust here: every read compares the bytes.
  return remember(file, std::move(bytes).str(), FileVersion{}, false);
}

void write_state(const std::filesystem::path& file, const Json& value) {
  std::filesystem::create_directories(file.parent_path());
  auto tmp = file;
  tmp += ".tmp." + std::to_string(::GetCurrentProcessId());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    out << value.dump(2);
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  // A reader sees the old or the new whole file, as with rename(2).
  if (!::MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error("cannot replace " + file.string());
}

}  // namespace orvane::standin
