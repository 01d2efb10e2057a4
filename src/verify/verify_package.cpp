/*
 * Decides whether a file on disk is a complete, correct copy of a check-list entry.
 * VerifyPackageFile converts the path to UTF-8 and looks up the expected hash. If the file itself
 * opens, HashMatches compares its hash at once. Otherwise a partial ".rj!" file whose size equals
 * the listed size is renamed into place, and the renamed file is hashed. HashMatches uses a hash
 * remembered in `notes` before it reads the file.
 */
#include "verify/verify_package.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

// A link is no copy of the file, wherever it points.
bool CanOpen(const std::string& path) {
    // O_NOFOLLOW makes opening a symbolic link fail, so a link counts as "not there" and falls
    // through to the partial-file checks.
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)).valid();
}

// A file that cannot be read to its end never matches, whatever hash the entry names.
bool HashMatches(const std::string& path, uint32_t expected, const ContentNotes* notes) {
    if (notes) {
        if (const std::optional<ContentDigests> noted = notes->Recall(path))
            return noted->checkListHash == expected;
    }
    const std::optional<uint32_t> hash = TryComputeFileHash(path);
    return hash && *hash == expected;
}

}  // namespace

bool VerifyPackageFile(const CheckList& list, const std::u16string& name,
                       const std::u16string& path, const ContentNotes* notes) {
    if (name.empty() || path.empty())
        return false;
    const std::string file = Utf16ToUtf8(path);
    const uint32_t expected = FindCheckListHash(list, name);
    if (CanOpen(file))
        return HashMatches(file, expected, notes);

    const std::string partial = file + ".rj!";
    if (IsSymbolicLink(file) || IsSymbolicLink(partial))
        return false;
    const std::optional<uint64_t> partialSize = FileSize(partial);
    const int64_t listed = FindCheckListSize(list, name);
    // The sizes must be exactly equal, and a negative listed size always rejects. Listed 1000
    // against a partial of 999 returns false with nothing removed or renamed.
    if (!partialSize || listed < 0 || *partialSize != static_cast<uint64_t>(listed))
        return false;
    // The result of remove is ignored, so a missing ".rj$" file does not stop the rename.
    std::remove((file + ".rj$").c_str());
    if (std::rename(partial.c_str(), file.c_str()) != 0)
        return false;
    return HashMatches(file, expected, notes);
}

}  // namespace enqx
