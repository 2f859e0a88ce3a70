#include "build_config.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "dotenv.h"
#include "platform/process_info.h"

namespace orvane {
namespace {

// A .env that cannot be read is a configuration failure like any other.
[[noreturn]] void fail_with_banner(const std::string& reason) {
  std::cout << format_settings_banner(reason) << std::flush;
  std::exit(1);
}

void load_or_fail(const std::filesystem::path& file) {
  try {
    load_dotenv_into_environment(file);
  } catch (const DotenvError& e) {
    fail_with_banner(e.what());
  }
}

}  // namespace

bool has_build_config() {
  return !build_time_defaults().empty();
}

int apply_build_defaults(std::span<const BuildDefault> defaults) {
  int set = 0;
  for (const auto& d : defaults)
    if (set_environment_value_if_absent(std::string(d.key), std::string(d.value))) ++set;
  return set;
}

int apply_build_config() {
  return apply_build_defaults(build_time_defaults());
}

const GatewayHostMap& gateway_host_map() {
  static const GatewayHostMap map = [] {
    GatewayHostMap m;
    for (const auto domain : platform_domains())
      m.emplace_back(std::string(domain), "gw." + std::string(domain));
    return m;
  }();
  return map;
}

std::filesystem::path program_directory() {
  try {
    return platform::executable_path().parent_path();
  } catch (const std::exception&) {
    std::error_code ec;
    return std::filesystem::current_path(ec);
  }
}

std::optional<std::filesystem::path> find_source_dotenv(const std::filesystem::path& start_dir) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start_dir, ec);
  if (ec) dir = start_dir;
  for (;;) {
    const auto candidate = dir / ".env";
    if (std::filesystem::exists(candidate, ec)) return candidate;
    const auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = parent;
  }
}

void prepare_environment() {
  prepare_environment(program_directory());
}

void prepare_environment(const std::filesystem::path& program_dir) {
  if constexpr (kPackagedBuild) {
    apply_build_config();
  } else {
    if (const auto file = find_source_dotenv(program_dir)) load_or_fail(*file);
  }
}

void load_fallback_environment() {
  load_fallback_environment(program_directory());
}

void load_fallback_environment(const std::filesystem::path& program_dir) {
  if (!kPackagedBuild || has_build_config()) return;
  load_or_fail(program_dir / "_internal" / ".env");
}

}  // namespace orvane
