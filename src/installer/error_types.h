// The error types the pipeline records besides the mirror codes "11", "13", "12". Private to the
// installer: front ends see the records' effects, never their codes.
#pragma once

namespace enqx::error_type {

inline constexpr const char* kPackageDownload = "23";
inline constexpr const char* kNoMirrorVersion = "24";
inline constexpr const char* kNoCheckList = "25";
inline constexpr const char* kPackageHash = "33";
inline constexpr const char* kExtraction = "41";
inline constexpr const char* kK5Hash = "21";
inline constexpr const char* kK5HashRestarted = "31";
inline constexpr const char* kDataHash = "22";
inline constexpr const char* kDataHashRestarted = "32";
// Any other data file of the check list that fails its hash.
inline constexpr const char* kOtherFileHash = "27";
inline constexpr const char* kOtherFileHashRestarted = "37";
// A build with the publisher's key: a mirror's manifest is missing, not signed by the key, or does
// not sign the mirror's check list; the next mirror is asked.
inline constexpr const char* kReleaseNotSigned = "26";
// A build with the publisher's key: a mirror offers a signed release older than the one the install
// folder remembers (or one that cannot prove its number); the next mirror is asked.
inline constexpr const char* kReleaseRollback = "28";
// Play could not start the game: its launcher is missing, or failed at once when started
// directly; a Windows launcher found no runner (none on PATH, or the player's names nothing
// runnable), its prefix could not be made, or the runner failed at once.
inline constexpr const char* kLauncherMissing = "51";
inline constexpr const char* kLauncherFailed = "52";
inline constexpr const char* kNoRunner = "53";
inline constexpr const char* kRunnerUnusable = "54";
inline constexpr const char* kPrefixFailed = "55";
inline constexpr const char* kRunnerFailed = "56";

}  // namespace enqx::error_type
