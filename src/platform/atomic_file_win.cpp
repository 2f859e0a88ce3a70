#include <windows.h>

#include <algorithm>

#include "platform/atomic_file.h"

namespace orvane::platform {
namespace {

std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

}  // namespace

std::error_code write_private_file(const std::filesystem::path& path, std::string_view text) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, text.data() + done, chunk, &written, nullptr)) {
      const auto error = last_error();
      ::CloseHandle(file);
      return error;
    }
    done += written;
  }
  if (!::FlushFileBuffers(file)) {
    const auto error = last_error();
    ::CloseHandle(file);
    return error;
  }
  if (!::CloseHandle(file)) return last_error();
  return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MOVEFILE_WRITE_THROUGH: the call returns once the move is on the disk.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_error();
  return {};
}

}  // namespace orvane::platform
