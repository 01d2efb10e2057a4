/*
 * Both marks open the existing mark key through the store and return its error code when that
 * fails. The folder is stored as fixed-size little-endian UTF-16 bytes, and the window number as
 * four little-endian bytes.
 */
#include "installer/registry_marks.h"

#include <algorithm>
#include <string>

namespace enqx {

uint32_t WindowMarkNumber(uint64_t handle) {
    // Only the low 32 bits of the handle count; handle 0x10 gives 16 * 3 + 7 = 55.
    return static_cast<uint32_t>(handle) * kWindowMarkFactor + kWindowMarkOffset;
}

int SaveInstallFolderMark(const RegistryStore& store, std::u16string_view folder) {
    std::string buffer(kInstallFolderBufferBytes, '\0');
    // At most 260 units fit the buffer; whatever is not copied stays zero.
    const size_t units = std::min(folder.size(), kInstallFolderBufferBytes / 2);
    for (size_t i = 0; i < units; ++i) {
        // Low byte first, as UTF-16 little-endian.
        buffer[2 * i] = static_cast<char>(folder[i] & 0xFF);
        buffer[2 * i + 1] = static_cast<char>(folder[i] >> 8);
    }
    RegistryKey key;
    if (const int opened = store.OpenKey(kMarkKeyPath, key); opened != 0)
        return opened;
    return key.SetValue(kInstallFolderMarkName, kRegSz,
                        std::string_view(buffer).substr(0, kInstallFolderMarkBytes));
}

int SaveWindowMark(const RegistryStore& store, uint32_t number) {
    RegistryKey key;
    if (const int opened = store.OpenKey(kMarkKeyPath, key); opened != 0)
        return opened;
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((number >> shift) & 0xFF));
    return key.SetValue(kWindowMarkName, kRegDword, bytes);
}

}  // namespace enqx
