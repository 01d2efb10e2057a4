// The language texts: every text the installer shows, loaded from one of the built-in language
// files (XML documents: Spanish, resource DAT 173, and English, DAT 174; see language_choice.h)
// into a table that its owner (the controller, a tool) keeps and passes to whoever shows texts.
#pragma once

#include <array>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "config/language_choice.h"

namespace enqx {

// The keys in the order of the language file. Each key is also the element name in the file.
// The first 23 are the installer's messages and lines; the rest are the window's own words (the
// questions' answers, the big buttons' words, the title, the dialogs' buttons, the agreement link,
// the folder picker's title), so that no word a player sees is fixed in code or in a picture.
enum class LanguageKey {
    agree,
    speedM,
    speedK,
    estimatedTime,
    downloadTime,
    downloadTip,
    downloadTip1,
    fileSize,
    fileSize1,
    installTo,
    option,
    saveTo,
    totalSpace,
    SpaceNotEnough,
    SpaceNotEnough1,
    readSpaceError,
    configError,
    checklistError,
    networkBad,
    quit,
    quit1,
    quit2,
    downPath,
    askYes,
    askNo,
    nameInstall,
    namePause,
    nameContinue,
    namePlay,
    windowTitle,
    buttonOk,
    buttonCancel,
    agreementLink,
    chooseFolder,
    // The window's state lines, the hint of a disabled Install and the controls' names for
    // screen readers.
    pausedTip,
    extractTip,
    readyTip,
    installHint,
    nameLicence,
    nameLicenceOk,
    nameTray,
    nameMinimise,
    nameOptions,
    nameCloseOptions,
    nameBrowse,
    nameDownloadBar,
    nameExtractionBar,
    // Why the install folder cannot be used, and why the game cannot be unpacked into it; "%s"
    // stands for the folder.
    folderNotUsable,
    folderCannotCreate,
    folderNotWritable,
    folderShared,
    folderPathTooLong,
    folderInUse,
    unpackNoRoom,
    unpackNotWritable,
    // Starting the game: the lines while it starts, what the player is told when it cannot start
    // ("%s" stands for a path), and the comment of its desktop and menu entries.
    gamePreparing,
    gameStarting,
    gameNoRunner,
    gameRunnerUnusable,
    gamePrefixFailed,
    gameStartFailed,
    gameMissing,
    shortcutComment,
    noMirrorAnswered,
    waitingForMirror,
    estimatedTimeUnknown,
    // Failures a restart cannot mend, told to the player: an install folder another user owns
    // ("%s" the folder), a package item whose place is taken ("%s" the folder, then the item),
    // no mirror offering a signed release or a file list, or only an older release than the
    // folder holds.
    folderOtherOwner,
    unpackItemBlocked,
    releaseNotSigned,
    releaseNotListed,
    releaseOlder,
    // The install drive cannot hold the rest of the installation, whose package unpacks to a size
    // its end header declares: "%.1f" the gigabytes still needed, the gigabytes the game takes
    // unpacked and the gigabytes free.
    releaseNeedsSpace,
};

inline constexpr size_t kLanguageKeyCount = 72;

struct LanguageKeyInfo {
    LanguageKey key;
    const char* name;  // the element name, case-sensitive
    size_t capacity;   // slot size in UTF-16 units, terminator included
};

// Every key with its element name and capacity, in file order.
std::span<const LanguageKeyInfo, kLanguageKeyCount> LanguageKeys();

using LanguageTable = std::array<std::u16string, kLanguageKeyCount>;

// Empty until loaded; read from any thread afterwards.
class LanguageTextTable {
  public:
    std::u16string Text(LanguageKey key) const;
    // The text with its first "%s" replaced by `value` (the text as it is without one).
    std::u16string Text(LanguageKey key, const std::u16string& value) const;
    void Replace(LanguageTable texts);
    void Reset();

  private:
    mutable std::mutex lock_;
    LanguageTable texts_;
};

// Loads the built-in language file of `language` through the temporary file
// "<folder>langFile<pid>.ini". `folder` is the program's folder with its trailing "/". False when
// the folder is empty, the resource is missing or too large, the temporary file cannot be
// written, or the document cannot be parsed or lacks a key; `table` is then unchanged. The
// temporary file never remains.
bool LoadLanguageTexts(const std::string& folder, LanguageTextTable& table,
                       Language language = Language::Spanish);

// The same with the file's bytes given instead of the resource.
bool LoadLanguageTextsFromData(const std::string& folder, std::string_view fileBytes,
                               LanguageTextTable& table);

}  // namespace enqx
