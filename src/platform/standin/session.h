#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "utils/json_text.h"

namespace orvane::standin {

// The stand-in session folder named by ORVANE_DESKTOP, or absent when the process is not on one.
std::optional<std::filesystem::path> session_dir();

// The whole content of a session file; absent when the file does not exist. Throws
// std::runtime_error when it exists but cannot be read.
std::optional<std::string> read_session_file(const std::filesystem::path& file);

// Reads a JSON state file of the session; absent when the file does not exist. Throws
// std::runtime_error when it exists but cannot be read or parsed.
std::optional<Json> read_state(const std::filesystem::path& file);

// Writes a JSON state file so that a concurrent reader sees either the old or the new whole file.
void write_state(const std::filesystem::path& file, const Json& value);

}  // namespace orvane::standin
