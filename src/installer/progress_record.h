// The progress record "downinfo.ini": for each kind of installation event, the values at its
// latest occurrence. Each event first writes its section, then its report reads the section back.
// Plain ASCII, CR LF line ends; every key write goes through the platform's profile writer, which
// is atomic and serialised, so concurrent writers never lose a key or tear the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx {

// The sections of the record; the numbers are also the event ids of the event reports.
enum class RecordSection : int {
    Downloaded = 1,
    Install = 2,
    Quit = 3,
    Play = 4,
    Init = 5,
    Pause = 6,
    Continue = 7,
    Finish = 8,
    CheckStatus = 9,
    Decompress = 10,
    Error = 11,
};

// The section's name, or empty for a number outside 1..11.
std::string_view RecordSectionName(RecordSection section);

// The values a section is written with.
struct RecordValues {
    std::u16string version;
    int32_t downloadPercent = 0;  // written "42%"
    int32_t extractPercent = 0;   // written "42%"
    double averageSpeedKB = 0;    // truncated to a whole number, written "812KB/S"
    std::string time;             // ElapsedTimeText
    std::string errorType;        // written only to Error
    std::string cdn;              // written only to Downloaded and Error
};

// The texts of a section as read back; errorType only for Error, cdn only for Downloaded and Error.
struct RecordTexts {
    std::u16string errorType;
    std::u16string version;
    std::u16string downloaded;
    std::u16string extracted;
    std::u16string averageSpeed;
    std::u16string time;
    std::u16string cdn;
};

// "<tempFolder>/downinfo.ini", or empty when that is longer than 259 characters (the record is
// then not written rather than written under a cut name).
std::string ProgressRecordPathFor(std::u16string_view tempFolder);

// Creates the record with its eleven empty sections, whole or not at all; an existing record is
// left untouched. True when the record exists afterwards; false for an empty path or when it
// cannot be created.
bool CreateProgressRecord(const std::string& path);

// Writes the section's keys one by one: ErrorType (Error only), Version, Downloaded,
// EnVantorExtracted, AverageSpeed, Time, CDN (Downloaded only). An empty path drops the write.
// True when every key was written.
bool WriteProgressRecord(const std::string& path, RecordSection section,
                         const RecordValues& values);

// The section's texts, each empty when missing; all empty for an empty path.
RecordTexts ReadProgressRecord(const std::string& path, RecordSection section);

// The time between two tick counts (unsigned 32-bit difference) as "hh:mm:ss"; hours wrap after 24.
std::string ElapsedTimeText(uint32_t now, uint32_t start);

}  // namespace enqx
