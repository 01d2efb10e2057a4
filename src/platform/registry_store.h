// A file-backed stand-in for the machine-wide registry hive. A key is a folder below the store's
// root (the key path with "\" turned into "/"); the program only opens keys that already exist and
// never creates one. A value is one file in its key's folder, named after the value, holding an
// 8-byte header ("EQRV" and the type number, little-endian) and then the value's exact bytes.
// Results are platform error codes: 0 on success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx {

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegDword = 4;

inline constexpr int kRegistryFileNotFound = 2;       // missing key or value
inline constexpr int kRegistryAccessDenied = 5;       // key that cannot be written
inline constexpr int kRegistryInvalidData = 13;       // value file without a valid header
inline constexpr int kRegistryWriteFault = 29;        // any other failed write
inline constexpr int kRegistryInvalidParameter = 87;  // value name that cannot name a file
inline constexpr int kRegistryDiskFull = 112;

// Where the machine-wide hive lives unless a store is given another root.
inline constexpr std::string_view kMachineRegistryRoot = "/var/lib/enqx/registry";

struct RegistryValue {
    uint32_t type = 0;
    std::string bytes;
};

// An opened key: the folder of a key that existed and was writable when it was opened.
class RegistryKey {
  public:
    // Replaces the value `name` whole (temporary file and rename), or leaves it as it was.
    int SetValue(std::string_view name, uint32_t type, std::string_view bytes) const;
    // Reads the value `name` into `value`.
    int QueryValue(std::string_view name, RegistryValue& value) const;

  private:
    friend class RegistryStore;
    std::string folder_;
};

class RegistryStore {
  public:
    explicit RegistryStore(std::string root = std::string(kMachineRegistryRoot));

    // Opens the existing key `keyPath` ("SOFTWARE\Kestrune") for reading and writing: 2 when it is
    // missing or its path cannot name a key, 5 when its folder cannot be written.
    int OpenKey(std::string_view keyPath, RegistryKey& key) const;

    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

}  // namespace enqx
