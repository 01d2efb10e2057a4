#include "config/channel_key.h"

#include <unistd.h>

#include <optional>

#include "config/builtin_file.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace enqx {
namespace {

constexpr int kChannelKeyResourceId = 6086;
constexpr size_t kLoadBufferSize = 2048;
constexpr size_t kMaxPathBytes = 1023;
constexpr size_t kValueCapacity = 512;

std::string KeyFolder(const std::string& folder) {
    return folder + "ini/";
}

std::string KeyFilePath(const std::string& folder) {
    return KeyFolder(folder) + "Ruviriri.ini";
}

}  // namespace

bool WriteChannelKeyFile(const std::string& folder) {
    if (folder.empty())
        return false;
    const std::string keyFolder = KeyFolder(folder);
    const std::string keyFile = KeyFilePath(folder);
    // A longer name would not fit the path buffers; refuse it rather than write a cut name.
    if (keyFile.size() > kMaxPathBytes)
        return false;
    // A link in the folder's place would carry the file elsewhere: it goes, a folder comes.
    if (!MakeDirectoryPath(folder) || !MakeRealFolder(keyFolder.substr(0, keyFolder.size() - 1)))
        return false;
    const std::optional<std::string_view> resource = LoadResource("DAT", kChannelKeyResourceId);
    const std::optional<std::string_view> bytes =
        resource ? BufferedFileBytes(*resource, kLoadBufferSize) : std::nullopt;
    if (bytes && WriteFileAtomically(keyFile, *bytes))
        return true;
    ::unlink(keyFile.c_str());
    return false;
}

void ReadChannelKey(const std::string& folder, SharedValue<std::u16string>& channel) {
    if (folder.empty())
        return;
    const std::string keyFile = KeyFilePath(folder);
    const std::string value =
        keyFile.size() > kMaxPathBytes
            ? std::string()
            : ReadProfileString(keyFile, "Ruviriri", "values", "", kValueCapacity);
    channel.Set(Utf8ToUtf16(value));
}

}  // namespace enqx
