/*
 * Helpers that build and inspect 7z archives for the extraction tests. WriteArchive writes the
 * listed items with libarchive's 7z writer, Run7zz runs the 7zz command inside a folder, CorruptAt
 * flips one byte of a file, and ListTree lists a folder's contents for comparison.
 */
#include "archive_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace enqx::test {

void WriteArchive(const std::string& path, const std::vector<FixtureItem>& items,
                  const std::string& compression) {
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_option(a, "7zip", "compression", compression.c_str()),
              ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const FixtureItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        // A fixed modification time keeps the entries independent of when the test runs.
        archive_entry_set_mtime(entry, 1600000000, 0);
        if (item.kind == FixtureItem::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (item.kind == FixtureItem::Link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            // For a link, the content field holds its target.
            archive_entry_set_symlink(entry, item.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // A regular file's size is set before its header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        // Folders, links and empty files have no data to write.
        if (item.kind == FixtureItem::File && !item.content.empty()) {
            EXPECT_EQ(archive_write_data(a, item.content.data(), item.content.size()),
                      static_cast<la_ssize_t>(item.content.size()));
        }
        archive_entry_free(entry);
    }
    // Closing finishes the archive, so some write errors show up only here.
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
}

bool Run7zz(const std::string& folder, const std::string& arguments) {
    // The folder is wrapped in single quotes and the command's output is discarded; only the exit
    // status reaches the caller.
    const std::string command = "cd '" + folder + "' && 7zz " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void CorruptAt(const std::string& path, const std::string& needle) {
    std::string bytes = ReadFile(path);
    const size_t at = bytes.find(needle);
    ASSERT_NE(at, std::string::npos) << needle;
    // XOR with 0x5A always changes the byte in the middle of the first match: for a 6-byte needle,
    // the byte at offset 3.
    bytes[at + needle.size() / 2] ^= 0x5A;
    WriteFile(path, bytes);
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        // is_directory follows links, so the is_symlink check keeps a link to a folder from
        // getting a trailing "/"; the iterator does not descend through links.
        if (entry.is_directory() && !entry.is_symlink())
            name += "/";
        names.push_back(name);
    }
    // Sorting gives a fixed order for comparing against expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace enqx::test
