#pragma once

#include <filesystem>
#include <vector>

#include "utils/json_text.h"

namespace orvane::standin {

// Append-only session files of one JSON record per line ("JSON lines"). Each record is appended
// with a single write to a file opened for appending, so records of several threads or processes
// never interleave; a reader may see a last line that is still being written, and skips it.

// Appends the record as one line. Throws std::runtime_error when the file cannot be written.
void append_journal_line(const std::filesystem::path& file, const Json& record);

// Every whole line of the file as a record, in file order; empty when the file does not exist.
// Throws std::runtime_error when it cannot be read or a whole line does not parse.
std::vector<Json> read_journal(const std::filesystem::path& file);

}  // namespace orvane::standin
