// Profile (INI) files with the semantics the installer relies on: section and key names match
// without regard to case, values are trimmed on read, a write replaces a value in place and keeps
// the rest of the layout, appending a missing key to its section, a missing section to the file
// and creating a missing file. Every write is atomic (temporary file and rename) and all writes of
// the process are serialised, so concurrent writers never lose a key or leave a torn file.
#pragma once

#include <string>
#include <string_view>

namespace enqx {

// The value of `key` in `section`, or `fallback` when the file, section or key is missing.
// The result is cut to `capacity - 1` bytes, like a read into a buffer of `capacity` units.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback = {},
                              size_t capacity = 1024);

// The same lookup in profile text held in memory, for example a built-in resource.
std::string ReadProfileStringFromText(std::string_view content, std::string_view section,
                                      std::string_view key, std::string_view fallback = {},
                                      size_t capacity = 1024);

// The same, read as UTF-16 with `capacity` counted in UTF-16 units.
std::u16string ReadProfileStringW(const std::string& path, std::string_view section,
                                  std::string_view key, std::u16string_view fallback = {},
                                  size_t capacity = 1024);

// Sets `key` in `section` to `value`. False when the file cannot be read or written; the file is
// then unchanged. New lines end in CR LF.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// Creates the file at `path` with exactly `content`, unless a file or folder of that name exists.
// The file appears whole or not at all, under the same lock as the writes. True when the file
// exists afterwards (created now or already there), false when it cannot be created.
bool CreateProfileFile(const std::string& path, std::string_view content);

}  // namespace enqx
