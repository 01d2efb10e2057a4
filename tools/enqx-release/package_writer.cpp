#include "package_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "extract/thread_utf8_locale.h"

namespace enqx::release {
namespace {

struct ArchiveWriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

bool AddItem(archive* a, const PackageItem& item, std::vector<char>& buffer, std::string& error) {
    const int fd = ::open(item.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 ||
        (item.folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        error = item.source + ": " + (fd < 0 ? std::strerror(errno) : "changed while packing");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_filetype(entry.get(), item.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), st.st_mode & 0777);
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    archive_entry_set_size(entry.get(), item.folder ? 0 : st.st_size);
    bool ok = archive_write_header(a, entry.get()) == ARCHIVE_OK;
    if (!ok)
        error = item.source + ": " + archive_error_string(a);
    off_t left = item.folder ? 0 : st.st_size;
    while (ok && left > 0) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || n > left) {
            error = item.source + ": " + (n < 0 ? std::strerror(errno) : "changed while packing");
            ok = false;
        } else if (archive_write_data(a, buffer.data(), static_cast<size_t>(n)) != n) {
            error = std::string("writing the package: ") + archive_error_string(a);
            ok = false;
        } else {
            left -= n;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool WritePackage(const std::vector<PackageItem>& items, const std::string& path,
                  std::string& error) {
    ThreadUtf8Locale utf8;  // item names are UTF-8 whatever the locale
    std::unique_ptr<archive, ArchiveWriterDeleter> a(archive_write_new());
    if (!a || archive_write_set_format_7zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_option(a.get(), "7zip", "compression", "lzma2") != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) {
        error = "cannot write the package " + path + ": " +
                (a && archive_error_string(a.get()) ? archive_error_string(a.get()) : "");
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (const PackageItem& item : items) {
        if (!AddItem(a.get(), item, buffer, error))
            return false;
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        error = std::string("writing the package: ") + archive_error_string(a.get());
        return false;
    }
    return true;
}

}  // namespace enqx::release
