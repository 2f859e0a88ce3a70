#include "dotenv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/environment.h"
#include "utils/ascii_case.h"

namespace orvane {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_key_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_key_char(char c) {
  return is_key_start(c) || (c >= '0' && c <= '9');
}

[[noreturn]] void fail(const std::string& source, int line, const std::string& what) {
  throw DotenvError(source + ": line " + std::to_string(line) + ": " + what);
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return i;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return i;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += n + 1;
  }
  return std::string_view::npos;
}

int line_of(std::string_view text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

char unescape(char c, bool& known) {
  known = true;
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case '"':
    case '\'':
    case '\\':
      return c;
    default:
      known = false;
      return c;
  }
}

}  // namespace

DotenvEntries parse_dotenv(std::string_view raw, const std::string& source) {
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  // Windows line ends count as plain ones, also inside quoted values.
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  if (auto bad = first_invalid_utf8(text); bad != std::string_view::npos)
    fail(source, line_of(text, bad), "not valid UTF-8");
  if (auto nul = text.find('\0'); nul != std::string::npos)
    fail(source, line_of(text, nul), "contains a NUL character");

  DotenvEntries entries;
  const std::size_t size = text.size();
  std::size_t p = 0;
  int line = 1;
  auto line_end = [&](std::size_t from) {
    const auto e = text.find('\n', from);
    return e == std::string::npos ? size : e;
  };
  auto skip_blanks = [&](std::size_t& i, std::size_t end) {
    while (i < end && is_blank(text[i])) ++i;
  };

  while (p < size) {
    const int start_line = line;
    std::size_t end = line_end(p);
    std::size_t i = p;
    skip_blanks(i, end);
    if (i == end || text[i] == '#') {
      p = end + 1;
      ++line;
      continue;
    }
    if (text.compare(i, 6, "export") == 0 && i + 6 < end && is_blank(text[i + 6])) {
      std::size_t j = i + 6;
      skip_blanks(j, end);
      if (j < end && is_key_start(text[j])) i = j;
    }
    const std::size_t key_begin = i;
    if (i < end && is_key_start(text[i])) {
      ++i;
      while (i < end && is_key_char(text[i])) ++i;
    }
    if (i == key_begin) fail(source, start_line, "expected KEY=VALUE");
    std::string key = text.substr(key_begin, i - key_begin);
    skip_blanks(i, end);
    if (i == end || text[i] != '=') fail(source, start_line, "expected \"=\" after the key");
    ++i;
    const std::size_t raw_value_begin = i;
    skip_blanks(i, end);

    std::string value;
    if (i < end && (text[i] == '\'' || text[i] == '"')) {
      const char quote = text[i++];
      bool closed = false;
      // The value may run over several lines; `end` follows the line the scan is on.
      while (i < size) {
        char c = text[i];
        if (c == quote) {
          closed = true;
          ++i;
          break;
        }
        if (c == '\n') {
          ++line;
          end = line_end(i + 1);
        }
        if (quote == '"' && c == '\\' && i + 1 < size) {
          bool known = false;
          const char u = unescape(text[i + 1], known);
          if (known) {
            value.push_back(u);
            i += 2;
            continue;
          }
        }
        value.push_back(c);
        ++i;
      }
      if (!closed)
        fail(
            source, start_line,
            quote == '"' ? "unterminated double-quoted value" : "unterminated single-quoted value");
      skip_blanks(i, end);
      if (i < end && text[i] != '#') fail(source, line, "unexpected text after the closing quote");
    } else {
      // Unquoted: a "#" with a blank before it starts a comment.
      std::size_t stop = end;
      for (std::size_t k = raw_value_begin; k < end; ++k) {
        if (text[k] == '#' && is_blank(text[k - 1])) {
          stop = k;
          break;
        }
      }
      std::size_t b = i < stop ? i : stop;
      std::size_t e = stop;
      while (e > b && (is_blank(text[e - 1]) || text[e - 1] == '\r')) --e;
      value = text.substr(b, e - b);
    }
    entries.emplace_back(std::move(key), std::move(value));
    p = end + 1;
    ++line;
  }
  return entries;
}

std::optional<DotenvEntries> read_dotenv_file(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) {
    if (ec && ec != std::errc::no_such_file_or_directory)
      throw DotenvError(file.string() + ": cannot be read: " + ec.message());
    return std::nullopt;
  }
  if (std::filesystem::is_directory(status))
    throw DotenvError(file.string() + ": cannot be read: it is a directory");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DotenvError(file.string() + ": cannot be read: " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw DotenvError(file.string() + ": cannot be read: read error");
  return parse_dotenv(buffer.str(), file.string());
}

std::optional<std::string> environment_value(std::string_view key) {
  if (auto v = platform::environment_variable(std::string(key))) return v;
  // Windows matches environment keys without regard to case by itself; do the same everywhere.
  for (auto& [name, value] : platform::environment_entries()) {
    if (equal_ignoring_case(name, key)) return std::move(value);
  }
  return std::nullopt;
}

bool environment_has_key(std::string_view key) {
  return environment_value(key).has_value();
}

bool set_environment_value_if_absent(const std::string& key, const std::string& value) {
  if (environment_has_key(key)) return false;
  return platform::set_environment_variable(key, value);
}

int load_dotenv_into_environment(const std::filesystem::path& file) {
  const auto entries = read_dotenv_file(file);
  if (!entries) return 0;
  // The last occurrence of a key in the file counts.
  std::vector<std::pair<std::string, std::string>> last;
  for (const auto& [key, value] : *entries) {
    bool seen = false;
    for (auto& kv : last) {
      if (equal_ignoring_case(kv.first, key)) {
        kv.second = value;
        seen = true;
      }
    }
    if (!seen) last.emplace_back(key, value);
  }
  int set = 0;
  for (const auto& [key, value] : last)
    if (set_environment_value_if_absent(key, value)) ++set;
  return set;
}

}  // namespace orvane
