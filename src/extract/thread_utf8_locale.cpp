/*
 * Switches the calling thread to one shared C.UTF-8 locale for the object's lifetime, then
 * restores the thread's earlier locale.
 */
#include "extract/thread_utf8_locale.h"

namespace enqx {
namespace {

locale_t Utf8Locale() {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8;
}

}  // namespace

ThreadUtf8Locale::ThreadUtf8Locale() {
    if (Utf8Locale())
        previous_ = ::uselocale(Utf8Locale());
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
    if (previous_)
        ::uselocale(previous_);
}

}  // namespace enqx
