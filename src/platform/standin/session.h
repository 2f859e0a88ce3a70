#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/standin/session_dir.h"
#include "utils/json_text.h"

namespace orvane::standin {

// The whole content of a session file; absent when the file does not exist. Throws
// std::runtime_error when it exists but cannot be read.
std::optional<std::string> read_session_file(const std::filesystem::path& file);

// Reads a JSON state file of the session; absent when the file does not exist. Throws
// std::runtime_error when it exists but cannot be read or parsed.
std::optional<Json> read_state(const std::filesystem::path& file);

// Writes a JSON state file so that a concurrent reader sees either the old or the new whole file.
void write_state(const std::filesystem::path& file, const Json& value);

}  // namespace orvane::standin
