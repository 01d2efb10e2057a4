/*
 * Writes each archive item below the output folder as the extraction loop drives it. Init binds
 * the folder, GetStream turns the item's stored path into components with SplitItemPath and either
 * creates the item's folders or opens a pending file in its parent folder, Write appends data to
 * that file, and SetOperationResult discards it on failure or sets its time and permissions and
 * commits it. Console text is held in consoleLine_ and written only when it ends a line. Progress
 * calls pass through to the optional sink.
 */
#include "extract/extract_callback.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "extract/item_path.h"
#include "platform/text.h"

namespace enqx {
// A line left open, such as "Extracting  a.txt" when extraction stops before the item's result, is
// still written here.
CQn7zEctractCallback::~CQn7zEctractCallback() {
    if (!consoleLine_.empty())
        WriteConsole(console_, ConsoleStream::Out, consoleLine_);
}

void CQn7zEctractCallback::ConsoleText(const std::string& text) {
    consoleLine_ += text;
    // PrepareOperation starts a line without a newline, and ReportLine or the "\n" from
    // SetOperationResult ends it, so each item's text goes out in a single write.
    if (consoleLine_.ends_with('\n')) {
        WriteConsole(console_, ConsoleStream::Out, consoleLine_);
        consoleLine_.clear();
    }
}

void CQn7zEctractCallback::ReportLine(const std::string& line) {
    ConsoleText(line + "\n");
}

bool CQn7zEctractCallback::Init(const std::string& outputFolder) {
    folderPath_ = outputFolder;
    // For example, "out" becomes "out/"; folder_.Open still gets the argument as passed.
    if (folderPath_.empty() || folderPath_.back() != '/')
        folderPath_ += '/';
    errorCount_ = 0;
    return folder_.Open(outputFolder);
}

Status CQn7zEctractCallback::SetTotal(uint64_t total) {
    total_ = total;
    if (progress_)
        progress_->SetTotal(total);
    return kStatusOk;
}

Status CQn7zEctractCallback::SetCompleted(const uint64_t* completed) {
    if (progress_)
        progress_->SetCompleted(completed);
    return kStatusOk;
}

Status CQn7zEctractCallback::GetStream(const ArchiveItem& item, AskMode mode) {
    // Drops any file left pending by an earlier item that never got a result.
    stream_.Discard();
    item_ = item;
    const auto parts = SplitItemPath(item.path);
    // An empty component list is accepted only for a folder: "./" names the output folder itself.
    if (!parts || (parts->empty() && item.kind != ItemKind::Directory))
        return kStatusFail;
    itemPath_ = JoinItemPath(*parts);
    fullPath_ = folderPath_ + itemPath_;
    // In Test and Skip mode only the paths are set, and nothing is created.
    if (mode != AskMode::Extract)
        return kStatusOk;
    if (item.kind == ItemKind::Directory) {
        if (!folder_.OpenSubfolder(*parts).valid()) {
            ConsoleText("can not create output folder " + fullPath_ + "\n");
            return kStatusAbort;
        }
        return kStatusOk;
    }
    // Every component but the last is a folder: for "a/b/c.txt" the folders are {"a","b"} and the
    // file is "c.txt". The list is not empty here, because an empty list was accepted above only
    // for a folder.
    const std::vector<std::string> folders(parts->begin(), parts->end() - 1);
    UniqueFd parent = folder_.OpenSubfolder(folders);
    // A file replaces a file or a link of its name, never a folder.
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW checks a link of that name itself and not its target, so only a real
    // folder blocks the file.
    if (parent.valid() &&
        ::fstatat(parent.get(), parts->back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode)) {
        ConsoleText("ERROR: Can not delete output file " + fullPath_ + "\n");
        return kStatusAbort;
    }
    if (!parent.valid() || !stream_.Create(std::move(parent), parts->back())) {
        ConsoleText("can not open output file " + fullPath_ + "\n");
        return kStatusAbort;
    }
    return kStatusOk;
}

Status CQn7zEctractCallback::PrepareOperation(AskMode mode) {
    extracting_ = mode == AskMode::Extract;
    const char* verb = mode == AskMode::Extract ? "Extracting  "
                       : mode == AskMode::Test  ? "Testing     "
                                                : "Skipping    ";
    ConsoleText(verb + itemPath_);
    return kStatusOk;
}

bool CQn7zEctractCallback::Write(const void* data, size_t size) {
    return stream_.open() && stream_.Write(data, size);
}

Status CQn7zEctractCallback::SetOperationResult(OperationResult result) {
    // Any result other than Ok counts as an error, removes the pending file and stops the
    // extraction.
    if (result != OperationResult::Ok) {
        ++errorCount_;
        stream_.Discard();
        ConsoleText("\n");
        return kStatusStop;
    }
    const bool stored = item_.permissions.has_value();
    if (stream_.open()) {
        // The time and permissions go on before the file gets its name: once it has its name,
        // it is complete.
        if ((item_.modified && !stream_.SetModificationTime(*item_.modified)) ||
            (extracting_ && stored && !stream_.ApplyPermissions(*item_.permissions)) ||
            !stream_.Commit()) {
            ConsoleText("\nERROR: Can not write output file " + fullPath_ + ": " +
                        std::strerror(errno) + "\n");
            ++errorCount_;
            return kStatusAbort;
        }
    }
    // Folders and files without a pending stream are reported too, but only when extracting and
    // when the item has stored permissions.
    if (extracting_ && stored)
        ReportItemDone(Utf8ToUtf16(fullPath_).c_str());
    ConsoleText("\n");
    return kStatusOk;
}

Status CQn7zEctractCallback::ReportItemDone(const char16_t* path) {
    // kStatusFalse when there is no sink or no path.
    if (!path || !progress_)
        return kStatusFalse;
    progress_->OnItemExtracted(path);
    return kStatusOk;
}

}  // namespace enqx
