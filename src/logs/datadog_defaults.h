#pragma once

#include <chrono>

namespace orvane {

// Defaults of the DD_ keys and the fixed values of the remote records.
inline constexpr const char* kDefaultDatadogSite = "datadoghq.com";  // Datadog's primary site
inline constexpr const char* kDefaultDatadogService = "orvane-desktop-application";
inline constexpr const char* kDefaultDatadogEnv = "production";
// The "ddsource" label: the runtime that produced the record.
inline constexpr const char* kDatadogSource = "cpp";
// Upper bound of one post to the intake.
inline constexpr std::chrono::seconds kDatadogPostTimeout{10};
// How long the end of a process waits for the records still queued for the intake.
inline constexpr std::chrono::seconds kRemoteLogDrainTimeout{2};

}  // namespace orvane
