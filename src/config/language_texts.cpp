/*
 * Loads every text the installer shows from a built-in XML language file and keeps them in a
 * locked table. The resource's bytes are checked for size and UTF-8, written to a per-process
 * temporary file, and parsed with TinyXML. Each key's element under the root becomes one UTF-16
 * text, cut to its capacity. Only a complete parse replaces the table, so a failed load leaves the
 * previous texts in place. Readers get copies taken under the lock and may call from any thread.
 */
#include "config/language_texts.h"

#include <tinyxml.h>

#include <optional>

#include "config/builtin_file.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace enqx {
namespace {

// The file must be shorter than this many bytes, so that a zero still follows it in the load
// buffer. Bytes after an embedded zero are dropped.
constexpr size_t kLoadBufferSize = 10240;

// Parsed texts are stored by each entry's key, not by its position, so every entry's key must
// match its enumerator. The capacity is the slot size in UTF-16 units, terminator counted.
constexpr LanguageKeyInfo kKeys[kLanguageKeyCount] = {
    {LanguageKey::agree, "agree", 260},
    {LanguageKey::speedM, "speedM", 260},
    {LanguageKey::speedK, "speedK", 260},
    {LanguageKey::estimatedTime, "estimatedTime", 260},
    {LanguageKey::downloadTime, "downloadTime", 260},
    {LanguageKey::downloadTip, "downloadTip", 260},
    {LanguageKey::downloadTip1, "downloadTip1", 260},
    {LanguageKey::fileSize, "fileSize", 260},
    {LanguageKey::fileSize1, "fileSize1", 260},
    {LanguageKey::installTo, "installTo", 260},
    {LanguageKey::option, "option", 260},
    {LanguageKey::saveTo, "saveTo", 260},
    {LanguageKey::totalSpace, "totalSpace", 260},
    {LanguageKey::SpaceNotEnough, "SpaceNotEnough", 1024},
    {LanguageKey::SpaceNotEnough1, "SpaceNotEnough1", 1024},
    {LanguageKey::readSpaceError, "readSpaceError", 1024},
    {LanguageKey::configError, "configError", 260},
    {LanguageKey::checklistError, "checklistError", 260},
    {LanguageKey::networkBad, "networkBad", 1024},
    {LanguageKey::quit, "quit", 260},
    {LanguageKey::quit1, "quit1", 260},
    {LanguageKey::quit2, "quit2", 260},
    {LanguageKey::downPath, "downPath", 260},
    {LanguageKey::askYes, "askYes", 260},
    {LanguageKey::askNo, "askNo", 260},
    {LanguageKey::nameInstall, "nameInstall", 260},
    {LanguageKey::namePause, "namePause", 260},
    {LanguageKey::nameContinue, "nameContinue", 260},
    {LanguageKey::namePlay, "namePlay", 260},
    {LanguageKey::windowTitle, "windowTitle", 260},
    {LanguageKey::buttonOk, "buttonOk", 260},
    {LanguageKey::buttonCancel, "buttonCancel", 260},
    {LanguageKey::agreementLink, "agreementLink", 260},
    {LanguageKey::chooseFolder, "chooseFolder", 260},
    {LanguageKey::pausedTip, "pausedTip", 260},
    {LanguageKey::extractTip, "extractTip", 260},
    {LanguageKey::readyTip, "readyTip", 260},
    {LanguageKey::installHint, "installHint", 260},
    {LanguageKey::nameLicence, "nameLicence", 260},
    {LanguageKey::nameLicenceOk, "nameLicenceOk", 260},
    {LanguageKey::nameTray, "nameTray", 260},
    {LanguageKey::nameMinimise, "nameMinimise", 260},
    {LanguageKey::nameOptions, "nameOptions", 260},
    {LanguageKey::nameCloseOptions, "nameCloseOptions", 260},
    {LanguageKey::nameBrowse, "nameBrowse", 260},
    {LanguageKey::nameDownloadBar, "nameDownloadBar", 260},
    {LanguageKey::nameExtractionBar, "nameExtractionBar", 260},
    {LanguageKey::folderNotUsable, "folderNotUsable", 260},
    {LanguageKey::folderCannotCreate, "folderCannotCreate", 260},
    {LanguageKey::folderNotWritable, "folderNotWritable", 260},
    {LanguageKey::folderShared, "folderShared", 260},
    {LanguageKey::folderPathTooLong, "folderPathTooLong", 260},
    {LanguageKey::folderInUse, "folderInUse", 260},
    {LanguageKey::unpackNoRoom, "unpackNoRoom", 260},
    {LanguageKey::unpackNotWritable, "unpackNotWritable", 260},
    {LanguageKey::gamePreparing, "gamePreparing", 512},
    {LanguageKey::gameStarting, "gameStarting", 512},
    {LanguageKey::gameNoRunner, "gameNoRunner", 512},
    {LanguageKey::gameRunnerUnusable, "gameRunnerUnusable", 512},
    {LanguageKey::gamePrefixFailed, "gamePrefixFailed", 512},
    {LanguageKey::gameStartFailed, "gameStartFailed", 512},
    {LanguageKey::gameMissing, "gameMissing", 512},
    {LanguageKey::shortcutComment, "shortcutComment", 512},
    {LanguageKey::noMirrorAnswered, "noMirrorAnswered", 512},
    {LanguageKey::waitingForMirror, "waitingForMirror", 512},
    {LanguageKey::estimatedTimeUnknown, "estimatedTimeUnknown", 512},
    {LanguageKey::folderOtherOwner, "folderOtherOwner", 260},
    {LanguageKey::unpackItemBlocked, "unpackItemBlocked", 512},
    {LanguageKey::releaseNotSigned, "releaseNotSigned", 512},
    {LanguageKey::releaseNotListed, "releaseNotListed", 512},
    {LanguageKey::releaseOlder, "releaseOlder", 512},
    {LanguageKey::releaseNeedsSpace, "releaseNeedsSpace", 512},
};

// The text of the element: its text child, empty for an element without children, nothing when
// the first child is something else (a nested element, a comment).
std::optional<std::string> ElementText(const TiXmlElement& element) {
    const TiXmlNode* first = element.FirstChild();
    // An element written as <agree/> or <agree></agree> reads as an empty text, not as a missing
    // key.
    if (!first)
        return std::string();
    // When an element or a comment comes before the text, the whole file fails rather than giving
    // a partial text.
    if (!first->ToText())
        return std::nullopt;
    return std::string(first->Value());
}

// Parses the file with TinyXML's default encoding detection and white-space condensing.
std::optional<LanguageTable> ParseLanguageFile(const std::string& path) {
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return std::nullopt;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return std::nullopt;
    LanguageTable texts;
    for (const LanguageKeyInfo& info : kKeys) {
        // Only the first element of that name under the root counts; later duplicates and unknown
        // elements are ignored.
        const TiXmlElement* element = root->FirstChildElement(info.name);
        // One missing key rejects the whole file, so the table never holds texts from two
        // different loads.
        if (!element)
            return std::nullopt;
        std::optional<std::string> text = ElementText(*element);
        if (!text)
            return std::nullopt;
        texts[static_cast<size_t>(info.key)] = CutToCapacity(Utf8ToUtf16(*text), info.capacity);
    }
    return texts;
}

}  // namespace

std::span<const LanguageKeyInfo, kLanguageKeyCount> LanguageKeys() {
    return kKeys;
}

std::u16string LanguageTextTable::Text(LanguageKey key) const {
    // A value outside the 72 keys reads as empty instead of indexing past the array.
    const auto index = static_cast<size_t>(key);
    std::lock_guard guard(lock_);
    return index < texts_.size() ? texts_[index] : std::u16string();
}

std::u16string LanguageTextTable::Text(LanguageKey key, const std::u16string& value) const {
    std::u16string text = Text(key);
    // Only the first "%s" is replaced. For "Install to %s" and "/games/" the result is "Install to
    // /games/", and any other marker stays as written.
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, value);
    return text;
}

// The table is swapped whole under the lock, so a reader sees either the old table or the new one,
// never a mix.
void LanguageTextTable::Replace(LanguageTable texts) {
    std::lock_guard guard(lock_);
    texts_ = std::move(texts);
}

// After a reset every key reads as empty until the next successful load.
void LanguageTextTable::Reset() {
    Replace(LanguageTable{});
}

bool LoadLanguageTexts(const std::string& folder, LanguageTextTable& table, Language language) {
    if (folder.empty())
        return false;
    const std::optional<std::string_view> data = LoadResource("DAT", LanguageResourceId(language));
    if (!data)
        return false;
    return LoadLanguageTextsFromData(folder, *data, table);
}

bool LoadLanguageTextsFromData(const std::string& folder, std::string_view fileBytes,
                               LanguageTextTable& table) {
    if (folder.empty())
        return false;
    const std::optional<std::string_view> bytes = BufferedFileBytes(fileBytes, kLoadBufferSize);
    // TinyXML steps over a whole UTF-8 sequence at a time and would read past the end of a file
    // cut inside one: the file is UTF-8 throughout, so anything else is refused here.
    if (!bytes || !IsValidUtf8(*bytes))
        return false;
    // The process id in the name keeps two runs that share a folder from writing over each other's
    // temporary file.
    const std::string path = folder + "langFile" + std::to_string(CurrentProcessId()) + ".ini";
    if (!WriteWholeFile(path, *bytes))
        return false;
    // This is made only after the write succeeds, because WriteWholeFile already removes a file it
    // could not finish. From here the file is removed on every return.
    const TemporaryFile temporary(path);
    std::optional<LanguageTable> texts = ParseLanguageFile(path);
    if (!texts)
        return false;
    table.Replace(std::move(*texts));
    return true;
}

}  // namespace enqx
