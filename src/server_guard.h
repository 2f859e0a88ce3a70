#pragma once

// The local server's rules for who may talk to it and what it may hand out, apart from the
// routes' own checks: the Host header (DNS rebinding), the HTTP Origin header of the extension
// routes, and the plain file names under /static/.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The Host header values the server answers to: its loopback address with its port as
// "127.0.0.1:<port>", "localhost:<port>" and "[::1]:<port>", and the authority of the redirect
// URI when one is configured (a sign-in redirect may name another loopback host). Lower case.
std::vector<std::string> allowed_hosts(int port, const std::optional<std::string>& redirect_uri);

// Whether a request's Host header is one of `allowed` (compared without regard to case). A
// request without one is not: every browser sends it.
bool host_allowed(const std::optional<std::string>& host, const std::vector<std::string>& allowed);

// The authority ("host[:port]") of an http or https URL, lower case, without user information;
// absent when the text is not such a URL.
std::optional<std::string> url_authority(std::string_view url);

// The HTTP Origin header a browser puts on the extension's own requests.
std::string extension_origin(const std::string& extension_id);

// A request without an Origin header, or with the extension's own, may go on to the route's
// checks; any other origin (a web page) may not. Without an extension id no origin passes.
bool origin_header_allowed(const std::optional<std::string>& origin,
                           const std::optional<std::string>& extension_id);

// The file that /static/<name> serves: a plain file name (no separators, no "." or "..", no drive
// or NUL) of a regular file whose real path lies directly in `folder`, so a symbolic link out of
// it serves nothing. Absent otherwise.
std::optional<std::filesystem::path> static_file(const std::filesystem::path& folder,
                                                 std::string_view name);

// The content type of a static file, by its extension.
std::string static_content_type(const std::filesystem::path& file);

}  // namespace orvane
