/*
 * Turns one check-list line into either a change of the current directory or an appended entry,
 * and parses the number columns. Take counts the leading spaces as depth and finds the parent at
 * that depth in the directory of the last directory line. It then either replaces that directory
 * or cuts the entry's columns out of the bracketed fields. Size, folder and name are checked
 * before anything is appended, so a refused line leaves the list unchanged. The decimal and hex
 * readers stop at the first non-digit and saturate instead of wrapping.
 */
#include "verify/check_list_line.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"

namespace enqx {
namespace {

// These are the same six characters that isspace accepts in the C locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The prefix of `directory` that ends just before its backslash number `depth` (counted from 0);
// all of it when it holds `depth` or fewer backslashes.
std::string_view ParentPath(std::string_view directory, size_t depth) {
    // Example: for "\data\map" and depth 1, the backslash at 0 is number 0 and the one at 5 is
    // number 1, giving "\data"; depth 0 gives "" and depth 2 the whole path.
    size_t seen = 0;
    for (size_t i = 0; i < directory.size(); ++i) {
        if (directory[i] == '\\' && seen++ == depth)
            return directory.substr(0, i);
    }
    return directory;
}

// The text between the first "[" and the first "]" of `rest` (empty when either is missing or
// they are out of order); `rest` moves past that "]".
std::string_view NextBracketValue(std::string_view& rest) {
    const size_t open = rest.find('[');
    const size_t close = rest.find(']');
    std::string_view value;
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        value = rest.substr(open + 1, close - open - 1);
    // Example: "]x[a]" gives an empty value and leaves "x[a]", so the next call reads "a". With no
    // "]" at all, rest stays as it is and every later call also returns empty.
    if (close != std::string_view::npos)
        rest.remove_prefix(close + 1);
    return value;
}

// A name becomes a path inside the install folder, so it must stay there.
bool StaysInsideFolder(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    size_t start = 0;
    // start passes name.size() only after the last segment, and a trailing separator adds one
    // more, empty, segment. Example: "a/../b" meets ".." and is refused; "a..b" is one segment and
    // passes.
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

int64_t ReadCheckListDecimal(std::string_view value) {
    value = SkipBlanks(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // The negative range is one larger: 2^63 is allowed so that "-9223372036854775808" reads as
    // INT64_MIN.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // The test is true exactly when magnitude * 10 + digit would pass limit; from then on
        // every later digit keeps limit. "99999999999999999999" reads as INT64_MAX.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<int64_t>(magnitude);
    // Negating 2^63 as int64_t would overflow, so that one magnitude maps to the minimum directly.
    return magnitude == limit ? std::numeric_limits<int64_t>::min()
                              : -static_cast<int64_t>(magnitude);
}

uint32_t ReadCheckListHex(std::string_view value) {
    value = SkipBlanks(value);
    // The prefix is only removed after the blanks, and no sign is read, so "-1" stops at once and
    // reads 0.
    if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        value.remove_prefix(2);
    uint64_t result = 0;
    for (char c : value) {
        const int digit = HexDigit(c);
        if (digit < 0)
            break;
        // result is at most FFFFFFFF before each step, so result * 16 + 15 fits in 64 bits and the
        // clamp alone keeps it in range.
        result = std::min<uint64_t>(result * 16 + static_cast<uint64_t>(digit), 0xFFFFFFFFu);
    }
    return static_cast<uint32_t>(result);
}

void CheckListLineReader::Take(std::string_view line, CheckList& list) {
    // Only spaces count toward depth; a tab is the first character of content.
    const size_t depth = line.find_first_not_of(' ');
    if (depth == std::string_view::npos)
        return;  // empty, or spaces only: nothing to read
    // A line at depth d belongs to the directory cut at its backslash number d, so a shallower
    // line leaves the deeper directories.
    const std::string_view parent = ParentPath(directory_, depth);

    if (line[depth] == '\\') {
        std::string name(line.substr(depth));
        // A CR inside a directory name is turned into a space before the name is trimmed.
        if (const size_t cr = name.find('\r'); cr != std::string::npos)
            name[cr] = ' ';
        directory_ = std::string(parent).append(Trim(name));
        return;
    }

    const size_t bracket = line.find('[');
    // bracket == 0 means the line begins with "[", so it has no name.
    if (bracket == std::string_view::npos || bracket == 0)
        return;
    std::string_view rest = line.substr(bracket);
    const std::string_view text = NextBracketValue(rest);
    const std::string_view size = NextBracketValue(rest);
    const std::string_view hash = NextBracketValue(rest);
    const std::string_view folder = NextBracketValue(rest);
    const std::string_view name = Trim(line.substr(0, bracket));
    // An overlong number column refuses the whole line rather than being read; together with the
    // name check, this means nothing is appended.
    if (size.size() > kMaxCheckListNumber || folder.size() > kMaxCheckListNumber ||
        !StaysInsideFolder(name))
        return;

    CheckListEntry entry;
    entry.Directory = parent;
    entry.Name = name;
    entry.Text = text;
    entry.Size = ReadCheckListDecimal(size);
    entry.Hash = ReadCheckListHex(hash);
    // The folder column is read as 64-bit and clamped, so "99999999999" becomes INT32_MAX rather
    // than wrapping.
    entry.Folder = static_cast<int32_t>(std::clamp<int64_t>(ReadCheckListDecimal(folder),
                                                            std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
    list.push_back(std::move(entry));
}

}  // namespace enqx
