/*
 * Reads and edits INI profile files as whole texts. Each read loads the entire file through a
 * no-follow open, a lookup scans its lines for the section header and key without regard to case,
 * and a write rebuilds the full text and replaces the file atomically. One process-wide mutex
 * covers each read-modify-write, so two threads that set different keys both keep their change.
 * Lines are split on LF with a trailing CR dropped, then joined again with the file's own line-end
 * convention.
 */
#include "platform/ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

std::mutex& ProfileLock() {
    // A function-local static is built on first use, so its construction does not depend on the
    // order of static initialisation.
    static std::mutex lock;
    return lock;
}

// A link where the file belongs is never read through: it counts as no file, and the next write
// replaces the link itself.
std::optional<std::string> ReadWholeFile(const std::string& path, bool& missing) {
    missing = false;
    // O_NONBLOCK keeps a FIFO at the name from blocking the open, and O_NOFOLLOW turns a link into
    // ELOOP.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (!file.valid()) {
        // ELOOP counts as missing, so a write replaces the link instead of failing; any other
        // error is a real failure.
        missing = errno == ENOENT || errno == ELOOP;
        return std::nullopt;
    }
    std::string content;
    char buffer[16384];
    ssize_t got = 0;
    // EINTR repeats the read, and a zero return ends the loop as end of file.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            content.append(buffer, static_cast<size_t>(got));
    }
    // errno is saved before Reset, whose close may change it.
    const int error = errno;
    file.Reset();
    if (got < 0) {
        errno = error;
        return std::nullopt;
    }
    return content;
}

std::vector<std::string> SplitLines(std::string_view content) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final LF adds no empty line: "a\nb\n" gives two lines and "a\n\nb" gives three.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name of a header line "[name]", if the line is one.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    // Text after the closing bracket is ignored, so "[Main] ; x" names Main.
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// The key of a line "key=value", if the line is one.
std::optional<std::string_view> KeyName(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string_view key = Trim(line.substr(0, eq));
    // A key that starts with ';' belongs to a comment line that happens to contain '='.
    if (key.empty() || key.front() == ';')
        return std::nullopt;
    return key;
}

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
    bool inSection = false;
    for (const std::string& line : SplitLines(content)) {
        if (auto name = SectionName(line)) {
            // Every header resets the flag, so a later section with the same name is searched too;
            // the first match wins.
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto name = KeyName(line); name && EqualsNoCase(*name, key)) {
            // The value is everything after the first '=', trimmed, so any later '=' signs stay in
            // it.
            return std::string(Trim(std::string_view(line).substr(line.find('=') + 1)));
        }
    }
    return std::nullopt;
}

std::string UpdatedContent(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view value) {
    // Keep the file's own line ends; new files get CR LF.
    const bool bareLf = content.find('\n') != std::string_view::npos &&
                        content.find("\r\n") == std::string_view::npos;
    const std::string_view eol = bareLf ? "\n" : "\r\n";
    std::vector<std::string> lines = SplitLines(content);
    const std::string entry = std::string(key) + "=" + std::string(value);

    bool inSection = false;
    std::optional<size_t> insertAfter;  // last non-empty line of the section, header included
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
            // Only the first section of that name is edited; scanning stops at the next header.
            if (inSection)
                break;
            inSection = EqualsNoCase(*name, section);
            if (inSection)
                insertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        if (auto name = KeyName(lines[i]); name && EqualsNoCase(*name, key)) {
            // The key's own spelling and spacing before '=' are kept, and the new value is written
            // untrimmed.
            lines[i] = lines[i].substr(0, lines[i].find('=') + 1) + std::string(value);
            // Cleared so that the insertion below does not add a second entry.
            insertAfter.reset();
            break;
        }
        // Blank lines do not move the insertion point, so a new key lands after the section's last
        // entry and before the blank lines that separate sections.
        if (!Trim(lines[i]).empty())
            insertAfter = i;
    }
    if (insertAfter) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAfter) + 1, entry);
    } else if (!inSection) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& line : lines)
        (out += line) += eol;
    return out;
}

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback, size_t capacity) {
    std::optional<std::string> value;
    {
        std::lock_guard guard(ProfileLock());
        bool missing;
        if (auto content = ReadWholeFile(path, missing))
            value = FindValue(*content, section, key);
    }
    // A missing or unreadable file yields the fallback, and the cut happens after the lock is
    // released.
    return CutToCapacity(value ? *value : std::string(fallback), capacity);
}

std::string ReadProfileStringFromText(std::string_view content, std::string_view section,
                                      std::string_view key, std::string_view fallback,
                                      size_t capacity) {
    const std::optional<std::string> value = FindValue(content, section, key);
    return CutToCapacity(value ? *value : std::string(fallback), capacity);
}

std::u16string ReadProfileStringW(const std::string& path, std::string_view section,
                                  std::string_view key, std::u16string_view fallback,
                                  size_t capacity) {
    const std::string value =
        ReadProfileString(path, section, key, Utf16ToUtf8(fallback), std::string::npos);
    return CutToCapacity(Utf8ToUtf16(value), capacity);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (path.empty() || section.empty() || key.empty())
        return false;
    std::lock_guard guard(ProfileLock());
    bool missing;
    std::optional<std::string> content = ReadWholeFile(path, missing);
    // A read error other than a missing file aborts, so an unreadable file is never replaced by a
    // text holding just one key.
    if (!content && !missing)
        return false;
    return WriteFileAtomically(path, UpdatedContent(content.value_or(""), section, key, value));
}

bool CreateProfileFile(const std::string& path, std::string_view content) {
    if (path.empty())
        return false;
    std::lock_guard guard(ProfileLock());
    // An existing folder also counts as present; a link is replaced by the new file, never
    // followed.
    return (FileExists(path) && !IsSymbolicLink(path)) || WriteFileAtomically(path, content);
}

}  // namespace enqx
