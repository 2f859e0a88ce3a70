#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::test {

// A fresh, uniquely named folder below the system's temporary folder, removed with everything in
// it at the end of the scope. The prefix names the folder after its test.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "orvane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to the file `name` below the folder (making the folders on the way) and
  // returns the file's path; throws std::runtime_error when the file cannot be written.
  std::filesystem::path write(const std::filesystem::path& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// A file's bytes written whole (throws std::runtime_error when it cannot be), or read whole (empty
// when it cannot be read).
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace orvane::test
