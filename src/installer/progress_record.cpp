/*
 * Creates, writes and reads the INI progress record through the platform's profile functions.
 * CreateProgressRecord lays down all eleven sections with empty keys, WriteProgressRecord fills
 * one section's keys one at a time, and ReadProgressRecord reads them back as UTF-16 text. All
 * three decide a section's keys the same way: ErrorType only for Error, CDN for Downloaded and
 * Error. Section names are found from the enum's numbers 1..11 through kSectionNames.
 */
#include "installer/progress_record.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/ini.h"
#include "platform/text.h"

namespace enqx {
namespace {

// Compared with the path's length in UTF-16 units, not its UTF-8 bytes.
constexpr size_t kMaxPathUnits = 259;
constexpr size_t kReadCapacity = 2048;

// Indexed by the section's number minus one, so this order must follow RecordSection: Downloaded
// is 1, Error is 11.
constexpr std::array<std::string_view, 11> kSectionNames = {
    "Downloaded", "Install", "Quit",        "Play",       "Init",  "Pause",
    "Continue",   "Finish",  "CheckStatus", "Decompress", "Error",
};

constexpr std::string_view kVersion = "Version";
constexpr std::string_view kDownloaded = "Downloaded";
constexpr std::string_view kExtracted = "EnVantorExtracted";
constexpr std::string_view kAverageSpeed = "AverageSpeed";
constexpr std::string_view kTime = "Time";
constexpr std::string_view kCdn = "CDN";
constexpr std::string_view kErrorType = "ErrorType";

// The section as created: its header, its keys with empty values, one empty line.
std::string EmptySection(RecordSection section) {
    // For Error this builds "[Error]\r\nErrorType=\r\nVersion=\r\n…Time=\r\nCDN=\r\n\r\n", the key
    // order WriteProgressRecord also uses.
    std::string text = "[" + std::string(RecordSectionName(section)) + "]\r\n";
    const auto key = [&](std::string_view name) { (text += name) += "=\r\n"; };
    if (section == RecordSection::Error)
        key(kErrorType);
    for (std::string_view name : {kVersion, kDownloaded, kExtracted, kAverageSpeed, kTime})
        key(name);
    if (section == RecordSection::Downloaded || section == RecordSection::Error)
        key(kCdn);
    return text + "\r\n";
}

std::string PercentText(int32_t percent) {
    return std::to_string(percent) + "%";
}

// The speed truncated to an unsigned whole number; out-of-range values are clamped.
std::string SpeedText(double speedKB) {
    uint32_t whole = 0;
    // NaN and anything below 1, negatives included, fail both tests and stay 0, so a negative is
    // never converted; 812.9 gives "812KB/S".
    if (speedKB >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        whole = std::numeric_limits<uint32_t>::max();
    else if (speedKB >= 1)
        whole = static_cast<uint32_t>(speedKB);
    return std::to_string(whole) + "KB/S";
}

// A value ends at its first line break: a break would start a new line, and so a new key or
// section, in the record.
std::string_view SingleLine(std::string_view value) {
    // With no break find gives npos and the whole value is kept; "a\r\nb" keeps "a".
    return value.substr(0, value.find_first_of("\r\n"));
}

}  // namespace

std::string_view RecordSectionName(RecordSection section) {
    const int id = static_cast<int>(section);
    // A number outside 1..11, reachable only through a cast, gives the empty name that makes Write
    // and Read return at once.
    return id >= 1 && id <= 11 ? kSectionNames[static_cast<size_t>(id - 1)] : std::string_view();
}

std::string ProgressRecordPathFor(std::u16string_view tempFolder) {
    std::string path = Utf16ToUtf8(tempFolder) + "/downinfo.ini";
    // The empty path then makes Create, Write and Read do nothing.
    return Utf8ToUtf16(path).size() > kMaxPathUnits ? std::string() : path;
}

bool CreateProgressRecord(const std::string& path) {
    if (path.empty())
        return false;
    std::string content;
    // Sections are laid down in numeric order, Downloaded first, Error last.
    for (int id = 1; id <= 11; ++id)
        content += EmptySection(static_cast<RecordSection>(id));
    return CreateProfileFile(path, content);
}

bool WriteProgressRecord(const std::string& path, RecordSection section,
                         const RecordValues& values) {
    const std::string_view name = RecordSectionName(section);
    if (path.empty() || name.empty())
        return false;
    bool ok = true;
    const auto write = [&](std::string_view key, std::string_view value) {
        // The call comes before `&& ok`, so keys after a failed one are still written while the
        // result stays false.
        ok = WriteProfileString(path, name, key, SingleLine(value)) && ok;
    };
    if (section == RecordSection::Error)
        write(kErrorType, values.errorType);
    write(kVersion, Utf16ToUtf8(values.version));
    write(kDownloaded, PercentText(values.downloadPercent));
    write(kExtracted, PercentText(values.extractPercent));
    write(kAverageSpeed, SpeedText(values.averageSpeedKB));
    write(kTime, values.time);
    if (section == RecordSection::Downloaded || section == RecordSection::Error)
        write(kCdn, values.cdn);
    return ok;
}

RecordTexts ReadProgressRecord(const std::string& path, RecordSection section) {
    RecordTexts texts;
    const std::string_view name = RecordSectionName(section);
    if (path.empty() || name.empty())
        return texts;
    const auto read = [&](std::string_view key) {
        // A missing key reads as the empty default.
        return ReadProfileStringW(path, name, key, u"", kReadCapacity);
    };
    if (section == RecordSection::Error)
        texts.errorType = read(kErrorType);
    texts.version = read(kVersion);
    texts.downloaded = read(kDownloaded);
    texts.extracted = read(kExtracted);
    texts.averageSpeed = read(kAverageSpeed);
    texts.time = read(kTime);
    if (section == RecordSection::Downloaded || section == RecordSection::Error)
        texts.cdn = read(kCdn);
    return texts;
}

std::string ElapsedTimeText(uint32_t now, uint32_t start) {
    // The unsigned difference survives one wrap of the tick count: now 5 and start 0xFFFFFFFB give
    // 10 ms.
    const uint32_t d = now - start;
    // For d = 90061000 ms the day is dropped, leaving 3661000, which gives "01:01:01".
    const unsigned hours = (d % 86400000u) / 3600000u;
    const unsigned minutes = (d % 3600000u) / 60000u;
    const unsigned seconds = (d % 60000u) / 1000u;
    // The longest text, "23:59:59", and its terminator fit in 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
    return text;
}

}  // namespace enqx
