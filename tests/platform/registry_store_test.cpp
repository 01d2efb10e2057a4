// The file-backed registry store: keys are only opened, never created; values keep their type and
// exact bytes and are replaced whole; a refused name or a read-only key leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/registry_store.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::FolderNames;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ASSERT inside a void helper returns only from this helper, so the calling test carries on after
// a failed mkdir.
void MakeFolder(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

TEST(RegistryStore, OpensOnlyKeysThatExistAndNeverCreatesOne) {
    test::TempDir root;
    MakeFolder(root / "SOFTWARE");
    MakeFolder(root / "SOFTWARE/Kestrune");
    test::WriteFile(root / "SOFTWARE/AFile", "");
    // Keys are folders under the root, and a backslash separates the levels of a key; OpenKey is
    // const and changes nothing on disk.
    const RegistryStore store(root.path());
    RegistryKey key;

    EXPECT_EQ(store.OpenKey("SOFTWARE\\Kestrune", key), 0);
    // A regular file, a ".." step, an empty step from a doubled backslash, a forward slash and the
    // empty name are each reported as not found rather than resolved.
    for (const char* missing :
         {"SOFTWARE\\Missing", "SOFTWARE\\Kestrune\\Sub", "SOFTWARE\\AFile",
          "SOFTWARE\\..\\SOFTWARE\\Kestrune", "SOFTWARE\\\\Kestrune", "SOFTWARE/Kestrune", ""})
        EXPECT_EQ(store.OpenKey(missing, key), kRegistryFileNotFound) << missing;
    // The listings prove that no failed open created a folder or a file.
    EXPECT_THAT(FolderNames(root / "SOFTWARE"), ElementsAre("AFile", "Kestrune"));
    EXPECT_THAT(FolderNames(root / "SOFTWARE/Kestrune"), IsEmpty());
}

TEST(RegistryStore, ValuesKeepTypeAndExactBytesAndAreReplacedWhole) {
    test::TempDir root;
    MakeFolder(root / "Key");
    RegistryKey key;
    ASSERT_EQ(RegistryStore(root.path()).OpenKey("Key", key), 0);
    // The string constructor with an explicit length keeps the embedded NUL bytes; the five bytes
    // must survive exactly.
    const std::string bytes("a\0\xff\x01\0", 5);

    ASSERT_EQ(key.SetValue("Value", kRegSz, std::string(300, 'x')), 0);
    // The second write replaces a 300-byte value of another type; nothing of the longer earlier
    // value may remain.
    ASSERT_EQ(key.SetValue("Value", kRegDword, bytes), 0);

    RegistryValue value;
    ASSERT_EQ(key.QueryValue("Value", value), 0);
    EXPECT_EQ(value.type, kRegDword);
    EXPECT_EQ(value.bytes, bytes);
    // On disk the value is an 8-byte header followed by its bytes, 8 + 5 = 13 bytes in all.
    EXPECT_EQ(test::ReadFile(root / "Key/Value"), std::string("EQRV\x04\0\0\0", 8) + bytes);
    // Only the value's own file is left, with no temporary file beside it.
    EXPECT_THAT(FolderNames(root / "Key"), ElementsAre("Value"));
    EXPECT_EQ(key.QueryValue("Other", value), kRegistryFileNotFound);
}

TEST(RegistryStore, ValueNamesThatCannotNameAFileAreRefused) {
    test::TempDir root;
    MakeFolder(root / "Key");
    RegistryKey key;
    ASSERT_EQ(RegistryStore(root.path()).OpenKey("Key", key), 0);
    // The empty name, dot names, names with a slash and a name with an embedded NUL are all
    // refused before any file is touched; "../x" would otherwise land in the root, which the last
    // check covers.
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"),
          std::string("../x"), std::string("a\0b", 3)})
        EXPECT_EQ(key.SetValue(name, kRegSz, "x"), kRegistryInvalidParameter) << name;
    EXPECT_THAT(FolderNames(root / "Key"), IsEmpty());
    EXPECT_THAT(FolderNames(root.path()), ElementsAre("Key"));
}

TEST(RegistryStore, AReadOnlyKeyIsDeniedAndKeepsItsValues) {
    test::FaultyFolder root(test::DiskFault::ReadOnly);
    // The read-only fault needs a tmpfs mount, so the test is skipped where that is not possible.
    if (!root.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    MakeFolder(root / "Key");
    const RegistryStore store(root.path());
    RegistryKey openedBefore;
    // This key is opened before the fault is armed, to show that a key already open is refused
    // too.
    ASSERT_EQ(store.OpenKey("Key", openedBefore), 0);
    ASSERT_EQ(openedBefore.SetValue("Value", kRegDword, "old!"), 0);

    root.Arm();
    RegistryKey key;
    EXPECT_EQ(store.OpenKey("Key", key), kRegistryAccessDenied);
    // Both replacing an existing value and adding a new one are denied while the folder is
    // read-only.
    EXPECT_EQ(openedBefore.SetValue("Value", kRegDword, "new!"), kRegistryAccessDenied);
    EXPECT_EQ(openedBefore.SetValue("Added", kRegSz, "x"), kRegistryAccessDenied);
    // Disarm before reading back, so the checks below see what the refused writes left on disk.
    root.Disarm();

    RegistryValue value;
    ASSERT_EQ(openedBefore.QueryValue("Value", value), 0);
    // The refused replacement did not truncate or partly overwrite the old bytes.
    EXPECT_EQ(value.bytes, "old!");
    EXPECT_THAT(FolderNames(root / "Key"), ElementsAre("Value"));
}

}  // namespace
}  // namespace enqx
