// The release's check list ("checkdownloadlist.dat"): every file of the release with its size,
// its expected ComputeFileHash value and the number of the server folder that holds it.
//
// Format: one item per line, lines ending in LF or CR LF. Leading spaces give a line's depth in
// the directory tree; a line whose first non-space character is "\" names a directory; any other
// line is an entry "name [text] [size] [hash] [folder]". Malformed entry lines are skipped.
//
// Limits and refusals: a line longer than kMaxCheckListLine bytes (line ending not counted) and an
// entry whose size or folder value is longer than kMaxCheckListNumber characters are skipped
// whole, as is an entry whose name is empty, absolute or climbs out with "..".
//
// A list as a whole is bounded, so that no server can make the installer hold or request without
// end: at most kMaxCheckListBytes bytes, kMaxCheckListEntries entries and names of at most
// kMaxCheckListNameBytes bytes. A list beyond any of them is refused whole: nothing of it is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace enqx {

inline constexpr const char* kCheckListFileName = "checkdownloadlist.dat";
inline constexpr size_t kMaxCheckListLine = 10239;
inline constexpr size_t kMaxCheckListNumber = 255;
inline constexpr uint64_t kMaxCheckListBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxCheckListEntries = 65536;
inline constexpr size_t kMaxCheckListNameBytes = 255;

struct CheckListEntry {
    std::string Directory;  // "" at the top level, otherwise a path such as \data\map
    std::string Name;       // the key of every lookup
    std::string Text;       // the first bracketed column, verbatim
    int64_t Size = 0;       // bytes; the column is read as a signed 64-bit decimal
    uint32_t Hash = 0;      // expected ComputeFileHash value
    int32_t Folder = 0;     // number of the server folder that holds the file
};

// In file order; only ever appended to. Duplicate names are allowed, lookups take the first.
using CheckList = std::vector<CheckListEntry>;

enum class CheckListRead {
    Complete,      // read to its end; its entries are appended
    Unreadable,    // cannot be opened or read to its end; entries read before stay appended
    BeyondLimits,  // larger than the bounds above; nothing of it is appended
};

// Appends the entries of the check list at `path` to `list`.
CheckListRead ReadCheckListFile(const std::string& path, CheckList& list);

// Appends the entries of "<folder>/checkdownloadlist.dat" to `list`. False when the folder is
// empty, the file cannot be read to its end (entries read before a read error stay appended) or
// it is beyond the bounds (nothing appended).
bool ParseCheckList(const std::string& folder, CheckList& list);

// The same for a check list at any path.
bool ParseCheckListFile(const std::string& path, CheckList& list);

// Hash of the first entry whose Name equals `name` byte for byte (UTF-8), 0 when there is none.
uint32_t FindCheckListHash(const CheckList& list, std::string_view name);
uint32_t FindCheckListHash(const CheckList& list, std::u16string_view name);

// Size of the first entry whose Name equals `name`, 0 when there is none.
int64_t FindCheckListSize(const CheckList& list, std::string_view name);
int64_t FindCheckListSize(const CheckList& list, std::u16string_view name);

}  // namespace enqx
