/*
 * Finds the GNU build id of a 64-bit ELF image mapped in this process by reading its ELF header,
 * program headers and notes straight from memory. Load copies each structure only after ProcMaps
 * reports the whole range readable. ReadElfBuildId checks the header and derives the load bias
 * from the first PT_LOAD header. It then hands each PT_NOTE segment, at bias + p_vaddr, to
 * FindBuildIdNote, which walks the notes and copies out the first GNU build-id note it finds.
 */
#include "app/elf_build_id.h"

#include <elf.h>

#include <cstring>

namespace enqx {

namespace {

template <typename T>
bool Load(const ProcMaps& maps, uint64_t address, T& value) {
    if (!maps.Readable(address, sizeof(T)))
        return false;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof(T));
    return true;
}

uint64_t Align4(uint64_t n) {
    // Note names and descriptors are padded to 4 bytes: 5 rounds to 8, 4 stays 4.
    return (n + 3) & ~uint64_t{3};
}

// Walks the notes of [start, start + size) for a "GNU" build-id note.
size_t FindBuildIdNote(const ProcMaps& maps, uint64_t start, uint64_t size, uint8_t* out) {
    uint64_t pos = 0;
    while (pos + sizeof(Elf64_Nhdr) <= size) {
        Elf64_Nhdr note;
        if (!Load(maps, start + pos, note))
            return 0;
        const uint64_t nameAt = pos + sizeof(Elf64_Nhdr);
        const uint64_t descAt = nameAt + Align4(note.n_namesz);
        const uint64_t next = descAt + Align4(note.n_descsz);
        // A note running past the segment's end stops the search instead of reading beyond it.
        if (next > size)
            return 0;
        char name[4];
        // n_namesz 4 counts the terminating NUL, so the four bytes must be "GNU\0".
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            Load(maps, start + nameAt, name) && std::memcmp(name, "GNU", 4) == 0) {
            // Rejecting lengths above kMaxBuildIdBytes keeps the copy within the caller's buffer.
            if (note.n_descsz == 0 || note.n_descsz > kMaxBuildIdBytes ||
                !maps.Readable(start + descAt, note.n_descsz))
                return 0;
            std::memcpy(out, reinterpret_cast<const void*>(start + descAt), note.n_descsz);
            return note.n_descsz;
        }
        pos = next;
    }
    return 0;
}

}  // namespace

size_t ReadElfBuildId(const ProcMaps& maps, uint64_t base, uint8_t* out) {
    Elf64_Ehdr header;
    if (!Load(maps, base, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phnum == 0 || header.e_phnum >= PN_XNUM)
        return 0;
    const uint64_t table = base + header.e_phoff;
    // table < base catches base + e_phoff wrapping past the top of the address space.
    if (table < base || !maps.Readable(table, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)))
        return 0;
    // The load bias: where the image lies against the addresses its program headers name. The
    // first loadable segment maps file offset 0, which lies at `base`.
    uint64_t bias = 0;
    bool haveBias = false;
    for (uint16_t i = 0; i < header.e_phnum && !haveBias; ++i) {
        Elf64_Phdr ph;
        if (!Load(maps, table + i * sizeof(Elf64_Phdr), ph))
            return 0;
        if (ph.p_type == PT_LOAD) {
            // A position-independent image with p_vaddr 0 and p_offset 0 gives bias = base; an
            // image linked at 0x400000 and mapped at 0x400000 gives bias 0.
            bias = base - (ph.p_vaddr - ph.p_offset);
            haveBias = true;
        }
    }
    if (!haveBias)
        return 0;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!Load(maps, table + i * sizeof(Elf64_Phdr), ph))
            return 0;
        if (ph.p_type != PT_NOTE)
            continue;
        if (size_t length = FindBuildIdNote(maps, bias + ph.p_vaddr, ph.p_filesz, out))
            return length;
    }
    return 0;
}

}  // namespace enqx
