/*
 * Reads a check list file in 64 KiB chunks, splits the chunks into lines with LineSplitter, and
 * passes each line that fits the limits to a CheckListLineReader, which appends entries to the
 * caller's list. The splitter counts appended entries and checks their name lengths, and
 * ReadCheckListFile checks the byte total. On BeyondLimits the list is cut back to the size it had
 * on entry, so entries from before the call are kept. Lookups walk the list from its start and
 * take the first entry with an equal name; the UTF-16 forms convert the name to UTF-8 first.
 */
#include "verify/check_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "platform/unique_fd.h"
#include "verify/check_list_line.h"

namespace enqx {
namespace {

// Splits the file's bytes into lines (LF or CR LF) of bounded length and hands them to the
// line reader; a line over the limit is dropped whole, up to its LF.
class LineSplitter {
  public:
    // line_ never holds more than kMaxCheckListLine + 1 bytes (see Append), so this one
    // reservation covers every line.
    explicit LineSplitter(CheckList& list) : list_(list) { line_.reserve(kMaxCheckListLine + 1); }

    // A chunk may end in the middle of a line: the part after its last LF stays in line_ and is
    // continued by the next Feed. For "ab\ncd", "ab" is ended and "cd" waits.
    void Feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const size_t lf = bytes.find('\n');
            Append(bytes.substr(0, lf));
            if (lf == std::string_view::npos)
                return;
            EndLine();
            bytes.remove_prefix(lf + 1);
        }
    }

    // Ends a last line that has no LF after it; when the file ends in LF, line_ is empty and
    // nothing more is taken.
    void Finish() {
        if (!line_.empty() || overlong_)
            EndLine();
    }

    // An entry too many or a name too long was met; the list is to be refused.
    bool beyondLimits() const { return beyondLimits_; }

  private:
    void Append(std::string_view piece) {
        if (overlong_)
            return;
        // One byte more than the limit leaves room for the CR of a CR LF ending.
        if (line_.size() + piece.size() > kMaxCheckListLine + 1) {
            // Once overlong, every further piece up to the next LF is ignored by the check above,
            // and line_ is cleared so that it holds nothing of the dropped line.
            overlong_ = true;
            line_.clear();
            return;
        }
        line_.append(piece);
    }

    // Example: 10239 bytes plus a CR are stored as 10240, the CR is removed and the line is taken;
    // 10240 bytes without a CR are stored but fail the size check and are dropped.
    void EndLine() {
        if (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        // Once the limits are passed, no line is read any more; the caller then drops this file's
        // entries anyway.
        if (!overlong_ && line_.size() <= kMaxCheckListLine && !beyondLimits_) {
            const size_t before = list_.size();
            reader_.Take(line_, list_);
            // Only a line that appended an entry counts. The 65537th entry, or an entry whose name
            // is longer than kMaxCheckListNameBytes, marks the list beyond its limits.
            if (list_.size() != before && (++entries_ > kMaxCheckListEntries ||
                                           list_.back().Name.size() > kMaxCheckListNameBytes))
                beyondLimits_ = true;
        }
        // Resets for the next line whether this one was taken or dropped.
        line_.clear();
        overlong_ = false;
    }

    CheckList& list_;
    CheckListLineReader reader_;
    std::string line_;
    bool overlong_ = false;
    size_t entries_ = 0;
    bool beyondLimits_ = false;
};

// Both lookups call this with a std::string_view, and the comparison is byte for byte.
template <typename Name>
const CheckListEntry* FindFirst(const CheckList& list, const Name& name) {
    for (const CheckListEntry& entry : list) {
        if (entry.Name == name)
            return &entry;
    }
    return nullptr;
}

}  // namespace

// An empty folder is refused before any open, so "/checkdownloadlist.dat" at the root is never
// read.
bool ParseCheckList(const std::string& folder, CheckList& list) {
    if (folder.empty())
        return false;
    return ParseCheckListFile(folder + "/" + kCheckListFileName, list);
}

bool ParseCheckListFile(const std::string& path, CheckList& list) {
    return ReadCheckListFile(path, list) == CheckListRead::Complete;
}

CheckListRead ReadCheckListFile(const std::string& path, CheckList& list) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return CheckListRead::Unreadable;
    const int fd = file.get();
    // The list's size on entry: only entries of this file are ever removed, never those appended
    // before this call.
    const size_t kept = list.size();
    LineSplitter splitter(list);
    std::vector<char> buffer(64 * 1024);
    // Counts every byte read, including the chunk that crosses kMaxCheckListBytes; that chunk is
    // then not fed.
    uint64_t total = 0;
    // Stays Unreadable when a read fails with anything but EINTR; only a zero-byte read (end of
    // file) makes it Complete.
    CheckListRead result = CheckListRead::Unreadable;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                result = CheckListRead::Complete;
            break;
        }
        total += static_cast<uint64_t>(got);
        // The limit flag from earlier chunks is checked here, before the next chunk is fed; limits
        // reached in the last chunk or the final line are caught after Finish below.
        if (total > kMaxCheckListBytes || splitter.beyondLimits()) {
            result = CheckListRead::BeyondLimits;
            break;
        }
        splitter.Feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    // Saved before the close, which may change errno, and restored below only for Unreadable.
    const int readError = errno;
    file.Reset();
    // Finishes only after a whole read: after a read error the unfinished last line is not taken,
    // though entries from earlier lines stay.
    if (result == CheckListRead::Complete) {
        splitter.Finish();
        if (splitter.beyondLimits())
            result = CheckListRead::BeyondLimits;
    }
    if (result == CheckListRead::BeyondLimits)
        list.resize(kept);
    if (result == CheckListRead::Unreadable)
        errno = readError;
    return result;
}

uint32_t FindCheckListHash(const CheckList& list, std::string_view name) {
    const CheckListEntry* entry = FindFirst(list, name);
    return entry ? entry->Hash : 0;
}

// The UTF-8 std::string converts to std::string_view, so this calls the overload above.
uint32_t FindCheckListHash(const CheckList& list, std::u16string_view name) {
    return FindCheckListHash(list, Utf16ToUtf8(name));
}

int64_t FindCheckListSize(const CheckList& list, std::string_view name) {
    const CheckListEntry* entry = FindFirst(list, name);
    return entry ? entry->Size : 0;
}

int64_t FindCheckListSize(const CheckList& list, std::u16string_view name) {
    return FindCheckListSize(list, Utf16ToUtf8(name));
}

}  // namespace enqx
