// Test archives: written item by item with libarchive's 7z writer (which stores any path, also
// ones that 7zz would clean), or made from a folder with the 7zz command.
#pragma once

#include <string>
#include <vector>

namespace enqx::test {

struct FixtureItem {
    enum Kind { File, Folder, Link };
    std::string path;
    std::string content;  // a link's target for Link
    Kind kind = File;
};

// Writes the items into a 7z archive; `compression` is a libarchive 7z compression name
// ("copy", "lzma2", ...). Fails the test on a library error.
void WriteArchive(const std::string& path, const std::vector<FixtureItem>& items,
                  const std::string& compression = "copy");

// Runs 7zz with the arguments (already quoted where needed) in `folder`; true on exit code 0.
bool Run7zz(const std::string& folder, const std::string& arguments);

// Flips one byte inside the first occurrence of `needle` in the file.
void CorruptAt(const std::string& path, const std::string& needle);

// Every name below the folder, "/"-separated and sorted, folders with a trailing "/".
std::vector<std::string> ListTree(const std::string& folder);

}  // namespace enqx::test
