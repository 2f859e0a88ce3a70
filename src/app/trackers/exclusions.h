#pragma once

// What the user asked never to be recorded: applications by their executable name and web sites
// by their host name (EXCLUDED_APPS, EXCLUDED_SITES).

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct Exclusions {
  // Executable names ("bank.exe"), compared without regard to case.
  std::vector<std::string> apps;
  // Host names, compared without regard to case; "*.example.com" stands for every sub-domain of
  // example.com (not for example.com itself).
  std::vector<std::string> sites;

  bool excludes_app(std::string_view exe_name) const;
  // `authority` as the browser tracker reads it from the address ("user@Bank.example:443").
  bool excludes_site(std::string_view authority) const;
};

// The host of an address's authority: without user information, port, IPv6 brackets and a
// final dot, lower-cased.
std::string host_of_authority(std::string_view authority);

}  // namespace orvane
