#pragma once

// Where the file of a document path lies on this system. Applications report Windows paths
// (C:\Users\Me\Report.pdf, \\server\share\Report.pdf); a reader that opens the file itself asks
// here for the path to open.

#include <filesystem>
#include <string>

namespace orvane::platform {

// On Windows the path itself. Elsewhere, on a stand-in session, a drive path or a network path
// names a file below the session's files/ folder (docs/standin-desktop.md); any other path, and
// every path off a session, is taken as it is.
std::filesystem::path local_document_path(const std::string& path);

}  // namespace orvane::platform
