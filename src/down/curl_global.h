// libcurl's process-wide state, set up once and kept for the life of the process, so that any
// number of job threads may make and use handles at the same time.
#pragma once

namespace enqx {

// True when libcurl's global state is ready. Safe to call from any thread, as often as needed;
// only the first call does the work.
bool EnsureCurlGlobal();

}  // namespace enqx
