// The channel key file: the distribution-channel code of this build (resource DAT 6086), written
// into "ini/Ruviriri.ini" below the install folder at each start of a run and read back from it.
#pragma once

#include <string>

#include "platform/shared_value.h"

namespace enqx {

// Writes the built-in key file into "<folder>ini/Ruviriri.ini", creating missing folders.
// `folder` is the install folder with its trailing "/". The file is replaced whole or not at
// all; when the write fails, an old key file is removed if it can be, so a stale code is not
// read back. True when the whole file was written.
bool WriteChannelKeyFile(const std::string& folder);

// Sets `channel` (the owner's channel value) from key "values" of section "Ruviriri" in
// "<folder>ini/Ruviriri.ini" (at most 511 bytes); a missing file or key, or a file name too long
// for the write, reads as empty. An empty folder does nothing.
void ReadChannelKey(const std::string& folder, SharedValue<std::u16string>& channel);

}  // namespace enqx
