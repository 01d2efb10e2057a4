/*
 * Maps registry keys onto folders under a root, and values onto files. OpenKey checks the key path
 * part by part and requires an existing, writable folder before handing it to a RegistryKey.
 * SetValue writes the 8-byte header and the bytes in one atomic write. QueryValue checks that
 * header before splitting it into the type and the bytes.
 */
#include "platform/registry_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/files.h"

namespace enqx {
namespace {

constexpr std::string_view kValueMagic = "EQRV";
constexpr size_t kHeaderBytes = 8;

// A name usable as one file name: not empty, not "." or "..", without "/" or NUL.
bool IsPlainName(std::string_view name) {
    // The separator set is built with an explicit length of 2 so it holds NUL as well as "/".
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// "A\B\C" as "A/B/C", or nothing when a part cannot name a folder.
bool KeyFolderPart(std::string_view keyPath, std::string& folder) {
    // For "A\B" the result is "/A/B"; an empty part, as from an empty path or a leading, trailing
    // or doubled backslash, fails.
    folder.clear();
    while (true) {
        const size_t cut = keyPath.find('\\');
        const std::string_view part = keyPath.substr(0, cut);
        if (!IsPlainName(part))
            return false;
        folder.append("/").append(part);
        if (cut == std::string_view::npos)
            return true;
        keyPath.remove_prefix(cut + 1);
    }
}

int WriteErrorCode(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kRegistryAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kRegistryDiskFull;
        default:
            return kRegistryWriteFault;
    }
}

void AppendLittleEndian(std::string& out, uint32_t number) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((number >> shift) & 0xFF));
}

// Reads the first four bytes, lowest first: 04 00 00 00 gives 4. QueryValue calls it only after
// checking that at least kHeaderBytes are there.
uint32_t ReadLittleEndian(std::string_view bytes) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    return number;
}

}  // namespace

RegistryStore::RegistryStore(std::string root) : root_(std::move(root)) {}

int RegistryStore::OpenKey(std::string_view keyPath, RegistryKey& key) const {
    std::string folder;
    if (!KeyFolderPart(keyPath, folder))
        return kRegistryFileNotFound;
    folder.insert(0, root_);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kRegistryFileNotFound;
    // Write and search permission are checked here, so a key that cannot take values fails at
    // opening with access denied rather than at the first SetValue.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return kRegistryAccessDenied;
    key.folder_ = std::move(folder);
    return 0;
}

int RegistryKey::SetValue(std::string_view name, uint32_t type, std::string_view bytes) const {
    if (!IsPlainName(name))
        return kRegistryInvalidParameter;
    std::string content(kValueMagic);
    AppendLittleEndian(content, type);
    content.append(bytes);
    // errno is cleared so that a failure setting no errno maps to 0, which WriteErrorCode counts
    // as a write fault.
    errno = 0;
    if (!WriteFileAtomically(folder_ + "/" + std::string(name), content))
        return WriteErrorCode(errno);
    return 0;
}

int RegistryKey::QueryValue(std::string_view name, RegistryValue& value) const {
    if (!IsPlainName(name))
        return kRegistryInvalidParameter;
    std::ifstream file(folder_ + "/" + std::string(name), std::ios::binary);
    if (!file)
        return kRegistryFileNotFound;
    const std::string content{std::istreambuf_iterator<char>(file), {}};
    if (content.size() < kHeaderBytes || content.compare(0, kValueMagic.size(), kValueMagic) != 0)
        return kRegistryInvalidData;
    value.type = ReadLittleEndian(std::string_view(content).substr(kValueMagic.size()));
    value.bytes = content.substr(kHeaderBytes);
    return 0;
}

}  // namespace enqx
