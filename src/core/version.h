// Program name and version as shown in the banner, the log header and PID kludges.
#pragma once

namespace tovel {

inline constexpr const char* kProgramName = "tovel";
inline constexpr const char* kVersion = "1.46";
inline constexpr const char* kPlatformName = "Linux";

}  // namespace tovel
