// Verification of a downloaded file against its check-list entry.
#pragma once

#include <string>

#include "verify/check_list.h"
#include "verify/content_hash.h"

namespace enqx {

// Whether the file at `path` is a complete, correct copy of the entry `name` of `list`: its
// ComputeFileHash equals the entry's hash. When only the partial file "<path>.rj!" is there and
// it has the entry's size, the interrupted download's last step is finished first: "<path>.rj$"
// is removed and the partial file is renamed to `path`. The verified file is never deleted.
// When `notes` (may be null) hold the hash computed while this very file was written, that hash
// is compared and the file is not read again.
bool VerifyPackageFile(const CheckList& list, const std::u16string& name,
                       const std::u16string& path, const ContentNotes* notes = nullptr);

}  // namespace enqx
