// Whole writes to file descriptors. write(2) and pwrite(2) may write fewer bytes than asked or be
// interrupted by a signal; these keep going until every byte is written or an error stops them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace enqx {

// Writes all `size` bytes at the file position. False on an error (errno tells which) or when
// nothing more can be written.
bool WriteFully(int fd, const void* data, size_t size);

// Writes all `size` bytes at `offset`, leaving the file position alone. False as WriteFully.
bool WriteFullyAt(int fd, const void* data, size_t size, uint64_t offset);

}  // namespace enqx
