/*
 * Reads and writes the install folder's release record. The read accepts only a small file holding
 * exactly "release N\n", and the write keeps the higher number unless a replace is asked for.
 */
#include "installer/installed_release.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

// "release " and at most 19 digits and LF.
constexpr size_t kMaxRecordBytes = 32;

}  // namespace

std::optional<uint64_t> ReadInstalledRelease(const std::string& installFolder) {
    const UniqueFd fd(::open((installFolder + kInstalledReleaseFileName).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    // The buffer has one byte to spare, so a file longer than the limit fills it and is refused.
    char buffer[kMaxRecordBytes + 1];
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A single read is used, so an empty file, a read error or an oversized record all give
    // nothing.
    if (got <= 0 || static_cast<size_t>(got) > kMaxRecordBytes)
        return std::nullopt;
    std::string_view text(buffer, static_cast<size_t>(got));
    constexpr std::string_view kWord = "release ";
    if (!text.starts_with(kWord) || !text.ends_with('\n'))
        return std::nullopt;
    text = text.substr(kWord.size(), text.size() - kWord.size() - 1);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text exactly, with no leading zero ("release 07" is refused,
    // "release 0" is accepted), and it must fit int64_t.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0') || value > INT64_MAX)
        return std::nullopt;
    return value;
}

bool RememberInstalledRelease(const std::string& installFolder, uint64_t release, bool replace) {
    const std::optional<uint64_t> known = ReadInstalledRelease(installFolder);
    // For example, with 12 remembered and 10 offered, 12 is kept and nothing is written. With
    // `replace` set, 10 is written even though 12 was remembered.
    const uint64_t kept = replace || !known ? release : std::max(*known, release);
    if (known && *known == kept)
        return true;
    return WriteFileAtomically(installFolder + kInstalledReleaseFileName,
                               "release " + std::to_string(kept) + "\n");
}

}  // namespace enqx
