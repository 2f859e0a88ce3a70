#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/atomic_file.h"
#include "platform/temporary_name.h"

namespace orvane::platform {
namespace {

std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// CREATE_NEW fails on any existing name, a link or junction included, so nothing is followed.
HANDLE create_new_file(const std::filesystem::path& path, std::filesystem::path& created) {
  for (int tries = 0; tries < 8; ++tries) {
    created = unique_temporary_path(path);
    const HANDLE file =
        ::CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

std::error_code write_all(HANDLE file, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, text.data() + done, chunk, &written, nullptr)) return last_error();
    done += written;
  }
  if (!::FlushFileBuffers(file)) return last_error();
  return {};
}

}  // namespace

std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp;
  const HANDLE file = create_new_file(path, tmp);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  std::error_code error = write_all(file, text);
  if (!::CloseHandle(file) && !error) error = last_error();
  // MOVEFILE_WRITE_THROUGH: the call returns once the move is on the disk.
  if (!error &&
      !::MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = last_error();
  if (error) {
    ::DeleteFileW(tmp.c_str());
    return error;
  }
  return {};
}

}  // namespace orvane::platform
