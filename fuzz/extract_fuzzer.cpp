// Extraction of a mutated 7z archive into a fresh folder: whatever the archive holds, nothing is
// written outside that folder and nothing inside it is a link. The folder is removed after each
// input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "extract/extract_archive.h"
#include "fuzz_dir.h"

namespace fs = std::filesystem;

namespace {

// The output folder lies a few levels down, so that an item climbing out with ".." would land
// in the scratch folder, where the check below sees it.
std::string OutputFolder() {
    return enqx::fuzz::ScratchDir() + "/a/b/c/out";
}

bool OnlyFilesAndFolders(const std::string& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error)
            return false;
        const fs::file_status status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            return false;
    }
    return !error;
}

// The scratch folder holds exactly the archive and the chain of folders down to the output.
bool NothingBesideTheOutput() {
    const std::string& root = enqx::fuzz::ScratchDir();
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (path.rfind(OutputFolder(), 0) == 0 && path != OutputFolder())
            continue;
        ++count;
        if (path != root + "/package.7z" && path != root + "/a" && path != root + "/a/b" &&
            path != root + "/a/b/c" && path != OutputFolder())
            return false;
    }
    return count <= 5;
}

uint32_t Crc32(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

uint64_t Little(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void PutLittle32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The archive with the checksums of its start header and its header block made to match, so
// that mutations of the headers reach the parser instead of failing the first checksum.
std::string WithHeaderChecksums(std::string archive) {
    static constexpr unsigned char kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    auto* bytes = reinterpret_cast<unsigned char*>(archive.data());
    if (archive.size() < 32 || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return archive;
    const uint64_t offset = Little(bytes + 12, 8);
    const uint64_t length = Little(bytes + 20, 8);
    if (offset <= archive.size() - 32 && length <= archive.size() - 32 - offset)
        PutLittle32(bytes + 28, Crc32(bytes + 32 + offset, length));
    PutLittle32(bytes + 8, Crc32(bytes + 12, 20));
    return archive;
}

void ExtractAndCheck(const std::string& bytes) {
    const std::string archive = enqx::fuzz::ScratchDir() + "/package.7z";
    enqx::fuzz::WriteScratchFile(archive, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
    fs::create_directories(enqx::fuzz::ScratchDir() + "/a/b/c");
    (void)enqx::ExtractArchive(OutputFolder().c_str(), archive.c_str(), nullptr);
    if (!NothingBesideTheOutput() ||
        (fs::exists(OutputFolder()) && !OnlyFilesAndFolders(OutputFolder())))
        std::abort();
    enqx::fuzz::RemoveTree(OutputFolder());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ExtractAndCheck(input);
    if (const std::string mended = WithHeaderChecksums(input); mended != input)
        ExtractAndCheck(mended);
    return 0;
}
