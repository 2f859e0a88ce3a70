#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// A .env file that cannot be read. The message names the file and, for a syntax fault, the line;
// it never repeats the line's text, which may hold a secret.
class DotenvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Key/value pairs in file order; a key may appear more than once (the last one counts).
using DotenvEntries = std::vector<std::pair<std::string, std::string>>;

// Reads .env text (UTF-8):
//   # comment lines and blank lines are skipped; "export KEY=VALUE" equals "KEY=VALUE";
//   KEY is [A-Za-z_][A-Za-z0-9_]*, blanks around "=" are ignored;
//   'single quoted' values are taken literally; "double quoted" values know \n \t \r \" \' \\;
//   quoted values may span lines; after the closing quote only blanks and a comment may follow;
//   unquoted values end at " #" (a blank before "#") and lose their trailing blanks.
// `source_name` is used in error messages ("{source_name}:{line}: ...").
DotenvEntries parse_dotenv(std::string_view text, const std::string& source_name);

// The entries of a file, or absent when the file does not exist. Throws DotenvError when it
// exists but cannot be read or parsed.
std::optional<DotenvEntries> read_dotenv_file(const std::filesystem::path& file);

// The process environment, with keys matched without regard to case (as Windows does, and as the
// settings loader does everywhere). An exact match is preferred.
std::optional<std::string> environment_value(std::string_view key);
bool environment_has_key(std::string_view key);
// Sets `key` unless the environment already holds it under any spelling; true when it was set.
bool set_environment_value_if_absent(const std::string& key, const std::string& value);

// Puts the file's entries into the process environment, keeping every key that is already there.
// Returns the number of keys set; 0 when the file does not exist. Throws DotenvError.
int load_dotenv_into_environment(const std::filesystem::path& file);

}  // namespace orvane
