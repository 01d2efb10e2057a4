// The two marks the installer leaves for the publisher's other programs under the machine-wide
// key "SOFTWARE\Kestrune": the default install folder ("EnQx") and a number made from the main
// window's handle ("73LoginHandle"). The key is never created; without it nothing is written.
// Callers ignore the results, which are the store's error codes (0 on success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry_store.h"

namespace enqx {

inline constexpr std::string_view kMarkKeyPath = "SOFTWARE\\Kestrune";
inline constexpr std::string_view kInstallFolderMarkName = "EnQx";
inline constexpr std::string_view kWindowMarkName = "73LoginHandle";

// The folder mark is the first 260 bytes of a 520-byte buffer of UTF-16 text: a folder of up to
// 129 characters keeps its terminator, a longer one is cut to 130 units without one.
inline constexpr size_t kInstallFolderBufferBytes = 520;
inline constexpr size_t kInstallFolderMarkBytes = 260;

// The window-handle transform agreed with the programs that read the mark:
// number = handle * kWindowMarkFactor + kWindowMarkOffset, in 32 bits (wrapping).
inline constexpr uint32_t kWindowMarkFactor = 3;
inline constexpr uint32_t kWindowMarkOffset = 7;

uint32_t WindowMarkNumber(uint64_t handle);

// Stores `folder` as the REG_SZ value "EnQx" (UTF-16 little-endian, fixed 260 bytes).
int SaveInstallFolderMark(const RegistryStore& store, std::u16string_view folder);

// Stores `number` as the REG_DWORD value "73LoginHandle" (4 bytes, little-endian).
int SaveWindowMark(const RegistryStore& store, uint32_t number);

}  // namespace enqx
