// Interpretation of single check-list lines; the directory of the last directory line is carried
// from line to line. Lines come without their line ending.
#pragma once

#include <string>
#include <string_view>

#include "verify/check_list.h"

namespace enqx {

class CheckListLineReader {
  public:
    // Appends the entry that `line` describes to `list`, or follows a directory line; empty,
    // malformed and refused lines change nothing.
    void Take(std::string_view line, CheckList& list);

  private:
    std::string directory_;
};

// "size" and "folder" columns: leading white space, an optional sign, decimal digits up to the
// first other character; empty reads 0. Values beyond the type's range saturate.
int64_t ReadCheckListDecimal(std::string_view value);

// "hash" column: leading white space, an optional "0x", hexadecimal digits up to the first other
// character; empty reads 0. Values beyond 32 bits saturate at FFFFFFFF.
uint32_t ReadCheckListHex(std::string_view value);

}  // namespace enqx
