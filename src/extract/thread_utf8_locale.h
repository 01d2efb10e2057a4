// libarchive converts item names between the archive's UTF-16 and the locale's character set, and
// fails on names the locale cannot hold (any non-ASCII name in the "C" locale). While one of these
// lives, the calling thread alone uses UTF-8 (C.UTF-8); the process's locale is left alone, so
// other threads are not affected.
#pragma once

#include <locale.h>

namespace enqx {

class ThreadUtf8Locale {
  public:
    ThreadUtf8Locale();
    ~ThreadUtf8Locale();
    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

  private:
    locale_t previous_ = locale_t{};
};

}  // namespace enqx
