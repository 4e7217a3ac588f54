// Program name and version as shown in the banner, the log header and PID kludges.
#pragma once

namespace tovel {

inline constexpr const char* kProgramName = "tovel";
// From the build (the newest entry of debian/changelog, tools/version.cmake).
inline constexpr const char* kVersion = TOVEL_VERSION;
inline constexpr const char* kPlatformName = "Linux";

}  // namespace tovel
