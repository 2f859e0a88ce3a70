#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "config.h"

namespace orvane {

#if defined(ORVANE_PACKAGED) && ORVANE_PACKAGED
inline constexpr bool kPackagedBuild = true;
#else
inline constexpr bool kPackagedBuild = false;
#endif

// One build-time default: an environment key and the value the build was handed for it.
struct BuildDefault {
  std::string_view key;
  std::string_view value;
};

// --- Generated at build time from the values handed to the build (cmake/build_config.cmake) ---

// The build-time defaults, in a fixed key order; empty when the build was handed none. Holds
// secrets (the OAuth client secret): never log the values.
std::span<const BuildDefault> build_time_defaults();

// The platform's development, staging and production domains, in that order, lower case.
std::array<std::string_view, 3> platform_domains();

// The product's web domain, under which an organisation's default API and dashboard hosts live.
std::string_view product_web_domain();

// --- build_config.cpp ---

// True when the build was handed build-time defaults.
bool has_build_config();

// Sets each build-time default in the process environment unless the environment already holds
// that key (under any case), so an administrator's or a deployment's value always wins. Returns
// the number of keys set.
int apply_build_config();
int apply_build_defaults(std::span<const BuildDefault> defaults);

// Platform domain -> "gw." + platform domain, in the order development, staging, production.
const GatewayHostMap& gateway_host_map();

// The folder of the running program's executable.
std::filesystem::path program_directory();

// The nearest `.env` going upwards from `start_dir` (itself included), or absent.
std::optional<std::filesystem::path> find_source_dotenv(const std::filesystem::path& start_dir);

// First thing the program entry does (after handing over to the content worker, if it is one):
// the packaged build applies its build-time defaults; a development run loads the .env of its
// source folder (found from `program_dir`) into the environment without replacing keys. A .env
// that cannot be read ends the process with the settings banner and status 1.
void prepare_environment();
void prepare_environment(const std::filesystem::path& program_dir);

// For the packaged build without build-time defaults only: loads `_internal/.env` beside the
// executable into the environment without replacing keys. Does nothing in other builds. Called by
// the program entry right before the start-up sequence. Same failure handling as above.
void load_fallback_environment();
void load_fallback_environment(const std::filesystem::path& program_dir);

}  // namespace orvane
