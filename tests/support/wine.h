// The tests that start a real Windows program: the sample launcher built with mingw-w64, run by
// Debian's wine in one prefix that the whole test run shares (making a prefix takes seconds).
#pragma once

#include <string>

namespace enqx::test {

// The sample Windows launcher (a console program), or empty when mingw-w64 was missing at build.
std::string SampleWindowsLauncher();

// Why the Wine tests cannot run here, or empty when they can (wine on PATH, the sample launcher
// built).
std::string WineTestsUnavailable();

// Makes `dataHome`/enqx/prefixes/vantora-online a link to the test run's shared prefix, which is
// made the first time any test asks (under a lock, so tests running at once make it once). False
// when the prefix cannot be made.
bool UseSharedWinePrefix(const std::string& dataHome);

}  // namespace enqx::test
