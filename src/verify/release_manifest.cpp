/*
 * Reads and writes the release manifest text in both formats. ParseManifest walks the text with
 * Lines: the header, version, release (format 2 only) and key lines, then file lines in strictly
 * ascending path order. In format 2, the first non-file line after the files hands control to
 * PartsReader, which checks the package's spans against the listed package's size.
 * ReadSignedManifest parses, then requires a signature and a matching usable key, then verifies
 * over signedPart. FormatManifestBody is the writing side and applies the same name, order and
 * coverage rules.
 */
#include "verify/release_manifest.h"

#include <algorithm>
#include <charconv>

namespace enqx {
namespace {

constexpr std::string_view kHeader = "enqx-release-manifest 1";
constexpr std::string_view kHeader2 = "enqx-release-manifest 2";
constexpr size_t kMaxNameChars = 200;

bool IsPlainName(std::string_view name) {
    // A leading "." is refused, so "." and ".." never appear as a folder or a name.
    if (name.empty() || name.size() > kMaxNameChars || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool IsFilePath(std::string_view path) {
    // The text is split at the first slash, so any second slash falls into the name and
    // IsPlainName rejects it: "12/a/b" gives "12" and "a/b", which fails.
    const size_t slash = path.find('/');
    return slash != std::string_view::npos && IsPlainName(path.substr(0, slash)) &&
           IsPlainName(path.substr(slash + 1));
}

// Decimal digits without a leading zero (but "0"), within 63 bits.
std::optional<uint64_t> ReadSize(std::string_view text) {
    // "007" is refused and "0" is accepted, so each size has one spelling.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars fails on anything above 2^64-1, and the INT64_MAX test also refuses
    // 9223372036854775808 through 18446744073709551615.
    if (ec != std::errc() || end != text.data() + text.size() || value > INT64_MAX)
        return std::nullopt;
    return value;
}

// Walks the text line by line; every line must end in LF.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    // True only after the last LF has been consumed; number() then counts the lines read so far,
    // which is the 1-based number of the current line used in error texts.
    bool AtEnd() const { return at_ == text_.size(); }
    size_t number() const { return number_; }
    size_t offset() const { return at_; }
    // The next line without its LF; false when the text ends without one.
    bool Next(std::string_view& line) {
        const size_t end = text_.find('\n', at_);
        // A final line without an LF leaves at_ and number_ unchanged.
        if (end == std::string_view::npos)
            return false;
        line = text_.substr(at_, end - at_);
        at_ = end + 1;
        ++number_;
        return true;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

// "<word> <value>": the value, or nothing when the line has another form.
std::optional<std::string_view> Field(std::string_view line, std::string_view word) {
    // The length test refuses "version " with an empty value, and the space test refuses
    // "versionX"; the value may still contain spaces, which the callers reject.
    if (line.size() <= word.size() + 1 || !line.starts_with(word) || line[word.size()] != ' ')
        return std::nullopt;
    return line.substr(word.size() + 1);
}

// The value is "SIZE SHA256 PATH". For "12 <64 hex> 3/a.dat", first is 2, second is 67, the digest
// is substr(3, 64), and the path is everything after it, so a path containing a space fails
// IsFilePath.
std::optional<ManifestFile> ReadFileLine(std::string_view value) {
    const size_t first = value.find(' ');
    // Without a first space, second stays npos and the line is refused.
    const size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    ManifestFile file;
    const std::optional<uint64_t> size = ReadSize(value.substr(0, first));
    file.path = std::string(value.substr(second + 1));
    if (!size || !ReadHexText(value.substr(first + 1, second - first - 1), file.digest.sha256) ||
        !IsFilePath(file.path))
        return std::nullopt;
    file.digest.size = *size;
    return file;
}

// Splits `value` at single spaces into exactly `count` fields.
bool SplitFields(std::string_view value, std::string_view* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Every field but the last ends at the next space, and the last takes the rest. A double
        // space yields an empty field, which ReadSize, ReadHexText or the index comparison
        // rejects.
        const size_t space = i + 1 < count ? value.find(' ') : value.size();
        if (space == std::string_view::npos)
            return false;
        fields[i] = value.substr(0, space);
        value = space < value.size() ? value.substr(space + 1) : std::string_view();
    }
    // The loop always leaves value empty, so this test refuses extra fields: a space left in the
    // last field means there were more than `count` fields.
    return value.empty() && fields[count - 1].find(' ') == std::string_view::npos;
}

// "OFFSET SIZE SHA256" of a part that must start at `expectedOffset`, hold at least one byte and
// end within `packageSize`.
std::optional<PackageSpan> ReadSpan(const std::string_view* fields, uint64_t expectedOffset,
                                    uint64_t packageSize) {
    const std::optional<uint64_t> offset = ReadSize(fields[0]);
    const std::optional<uint64_t> size = ReadSize(fields[1]);
    PackageSpan span;
    // offset > packageSize is tested first, so packageSize - *offset cannot wrap. Comparing with
    // it also avoids overflowing offset + size. With a package of 100 bytes and an expected offset
    // of 32, "32 68" passes and "32 69" fails.
    if (!offset || !size || *offset != expectedOffset || *size == 0 || *offset > packageSize ||
        *size > packageSize - *offset || !ReadHexText(fields[2], span.sha256))
        return std::nullopt;
    span.offset = *offset;
    span.size = *size;
    return span;
}

std::string SpanText(const PackageSpan& span) {
    return std::to_string(span.offset) + " " + std::to_string(span.size) + " " +
           HexText(span.sha256);
}

// Whether `parts` cover a package of `packageSize` bytes exactly, in order, without a gap.
bool PartsCover(const PackageParts& parts, uint64_t packageSize) {
    // This mirrors PartsReader's checks. A 100-byte package may have blocks at 32 (size 8) and 40
    // (size 50), then an end header at 90 with size 10.
    if (packageSize < kPackageStartHeaderBytes || parts.blocks.size() > kMaxManifestBlocks)
        return false;
    uint64_t at = kPackageStartHeaderBytes;
    for (const PackageSpan& block : parts.blocks) {
        // at never exceeds packageSize, because each earlier block fit, so the subtraction cannot
        // wrap.
        if (block.offset != at || block.size == 0 || block.size > packageSize - at)
            return false;
        at += block.size;
    }
    // The end header must be non-empty, so the blocks cannot reach the package's end on their own.
    return parts.endHeader.offset == at && parts.endHeader.size == packageSize - at &&
           parts.endHeader.size > 0;
}

std::string FormatParts(const PackageParts& parts) {
    std::string text = "startheader " + HexText(parts.startHeader) + "\n";
    // The loop index is written as INDEX, which is the number PartsReader requires on each block
    // line.
    for (size_t i = 0; i < parts.blocks.size(); ++i)
        text += "block " + std::to_string(i) + " " + SpanText(parts.blocks[i]) + "\n";
    return text + "endheader " + SpanText(parts.endHeader) + "\n";
}

}  // namespace

// Only the part after the first slash is compared. Two folders that both hold kManifestPackageName
// give null, as no package does, so a non-null result means exactly one.
const ManifestFile* ReleaseManifest::PackageFile() const {
    const ManifestFile* found = nullptr;
    for (const ManifestFile& file : files) {
        if (std::string_view(file.path).substr(file.path.find('/') + 1) == kManifestPackageName) {
            if (found)
                return nullptr;
            found = &file;
        }
    }
    return found;
}

const ManifestFile* ReleaseManifest::Find(std::string_view path) const {
    // The binary search relies on files being ascending by path, which ParseManifest enforces and
    // FormatManifestBody establishes by sorting.
    const auto at = std::lower_bound(
        files.begin(), files.end(), path,
        [](const ManifestFile& file, std::string_view p) { return file.path < p; });
    return at != files.end() && at->path == path ? &*at : nullptr;
}

bool ReleaseManifest::Matches(std::string_view path, const FileDigest& digest) const {
    const ManifestFile* file = Find(path);
    // FileDigest's defaulted == compares both size and SHA-256.
    return file && file->digest == digest;
}

std::string FormatManifestBody(ReleaseManifest manifest) {
    // The manifest is taken by value, so this sort leaves the caller's copy untouched.
    std::sort(manifest.files.begin(), manifest.files.end(),
              [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
    const bool second = manifest.format == 2;
    // A format other than 1 or 2, an empty file list, or a release above INT64_MAX all give the
    // empty string.
    if (!IsPlainName(manifest.version) || manifest.files.empty() ||
        (manifest.format != 1 && !second) || manifest.release > INT64_MAX)
        return {};
    std::string text = std::string(second ? kHeader2 : kHeader) + "\nversion " + manifest.version +
                       "\n" + (second ? "release " + std::to_string(manifest.release) + "\n" : "") +
                       "key " + HexText(manifest.key) + "\n";
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFile& file = manifest.files[i];
        // Duplicates are adjacent after the sort, so comparing with the previous path finds each
        // one.
        if (!IsFilePath(file.path) || file.digest.size > INT64_MAX ||
            (i > 0 && manifest.files[i - 1].path == file.path))
            return {};
        text += "file " + std::to_string(file.digest.size) + " " + HexText(file.digest.sha256) +
                " " + file.path + "\n";
    }
    if (second) {
        const ManifestFile* package = manifest.PackageFile();
        // The package must be unique, its parts must be present, and those parts must cover
        // exactly the size listed on its file line.
        if (!package || !manifest.package || !PartsCover(*manifest.package, package->digest.size))
            return {};
        text += FormatParts(*manifest.package);
    }
    // 140 bytes are left for the signature line: "signature " (10) + 128 hex + LF = 139. The
    // finished manifest therefore stays within kMaxManifestBytes, the limit ParseManifest accepts.
    return text.size() + 140 <= kMaxManifestBytes ? text : std::string();
}

std::string FormatManifestSignature(const ReleaseSignature& signature) {
    return "signature " + HexText(signature) + "\n";
}

namespace {

// Reads the package's parts (format 2), line by line, up to the end header's line.
class PartsReader {
  public:
    // The reader takes a startheader line first, then block lines in index order, then one
    // endheader line. at_ holds the offset where the next part must start.
    explicit PartsReader(uint64_t packageSize) : packageSize_(packageSize) {}
    // Takes the next line; an error text when it does not fit.
    std::optional<std::string> Read(std::string_view line) {
        std::string_view fields[4];
        if (!started_) {
            const std::optional<std::string_view> value = Field(line, "startheader");
            if (!value || !ReadHexText(*value, parts_.startHeader))
                return "expected \"startheader\" and 64 lower-case hexadecimal digits";
            // A package shorter than its 32-byte start header cannot hold any part, so it is
            // refused at once.
            if (packageSize_ < kPackageStartHeaderBytes)
                return "the package is shorter than its signature header";
            started_ = true;
            return std::nullopt;
        }
        if (const std::optional<std::string_view> value = Field(line, "block")) {
            // The index must equal the number of blocks read so far, so "block 1" before "block 0"
            // is refused.
            if (!SplitFields(*value, fields, 4) ||
                fields[0] != std::to_string(parts_.blocks.size()))
                return "expected \"block " + std::to_string(parts_.blocks.size()) +
                       " OFFSET SIZE SHA256\"";
            // This test runs after the index check, so the 65537th block is refused with this
            // text.
            if (parts_.blocks.size() == kMaxManifestBlocks)
                return "more than " + std::to_string(kMaxManifestBlocks) + " blocks";
            const std::optional<PackageSpan> span = ReadSpan(fields + 1, at_, packageSize_);
            if (!span)
                return "the block does not start where the one before ends, is empty or runs past "
                       "the package";
            parts_.blocks.push_back(*span);
            at_ += span->size;
            return std::nullopt;
        }
        const std::optional<std::string_view> value = Field(line, "endheader");
        if (!value || !SplitFields(*value, fields, 3))
            return "expected \"block\" or \"endheader OFFSET SIZE SHA256\"";
        const std::optional<PackageSpan> span = ReadSpan(fields, at_, packageSize_);
        // ReadSpan only bounds the end header within the package; it must also end exactly at the
        // package's end. Its size is at least 1.
        if (!span || span->offset + span->size != packageSize_)
            return "the end header does not run from the last block's end to the package's end";
        parts_.endHeader = *span;
        done_ = true;
        return std::nullopt;
    }
    bool done() const { return done_; }
    // This moves the parts out, so call it once and only after done().
    PackageParts Result() { return std::move(parts_); }

  private:
    const uint64_t packageSize_;
    PackageParts parts_;
    uint64_t at_ = kPackageStartHeaderBytes;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace

std::optional<ParsedManifest> ParseManifest(std::string_view text, std::string& error) {
    // The size is tested before any line is read.
    if (text.size() > kMaxManifestBytes) {
        error = "larger than " + std::to_string(kMaxManifestBytes) + " bytes";
        return std::nullopt;
    }
    ParsedManifest parsed;
    ReleaseManifest& manifest = parsed.manifest;
    Lines lines(text);
    std::string_view line;
    // The line number is the current line's, because Next has already counted it.
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lines.number()) + ": " + why;
        return std::nullopt;
    };
    if (!lines.Next(line) || (line != kHeader && line != kHeader2))
        return fail("not a release manifest (expected \"" + std::string(kHeader) + "\" or \"" +
                    std::string(kHeader2) + "\")");
    manifest.format = line == kHeader ? 1 : 2;
    std::optional<std::string_view> value;
    if (!lines.Next(line) || !(value = Field(line, "version")) || !IsPlainName(*value))
        return fail("expected \"version V\"");
    manifest.version = std::string(*value);
    if (manifest.format == 2) {
        std::optional<uint64_t> release;
        // ReadSize is used, so the release number takes no leading zeros.
        if (!lines.Next(line) || !(value = Field(line, "release")) || !(release = ReadSize(*value)))
            return fail("expected \"release N\" (decimal)");
        manifest.release = *release;
    }
    if (!lines.Next(line) || !(value = Field(line, "key")) || !ReadHexText(*value, manifest.key))
        return fail("expected \"key\" and 64 lower-case hexadecimal digits");
    std::optional<PartsReader> parts;  // format 2, from the first line after the files
    for (;;) {
        // The offset is recorded before Next, so signedPart ends just before the signature line's
        // first byte.
        const size_t lineStart = lines.offset();
        if (lines.AtEnd()) {
            // A text that ends without a signature line still parses. The whole text becomes
            // signedPart and signature stays empty, which ReadSignedManifest reports as Unsigned.
            parsed.signedPart = text.substr(0, lineStart);
            break;
        }
        if (!lines.Next(line))
            return fail("the text ends without a line feed");
        if ((value = Field(line, "signature"))) {
            ReleaseSignature signature{};
            if (!ReadHexText(*value, signature))
                return fail("expected \"signature\" and 128 lower-case hexadecimal digits");
            // The signature line must be the last line.
            if (!lines.AtEnd())
                return fail("text after the signature");
            parsed.signedPart = text.substr(0, lineStart);
            parsed.signature = signature;
            break;
        }
        // In format 2, the first line after at least one file that is not a file line starts the
        // parts. A signature line that arrives before the end header is taken above, and the check
        // at the end then reports the missing end header.
        if (manifest.format == 2 && !manifest.files.empty() && !Field(line, "file")) {
            if (!parts) {
                // The package is looked up only now, once the file list is complete.
                const ManifestFile* package = manifest.PackageFile();
                if (!package)
                    return fail("no single file is the package " +
                                std::string(kManifestPackageName));
                parts.emplace(package->digest.size);
            }
            if (parts->done())
                return fail("expected \"signature\" after the end header");
            if (std::optional<std::string> why = parts->Read(line))
                return fail(*why);
            continue;
        }
        // Once the parts have started, a file line is refused here.
        if (parts || !(value = Field(line, "file")))
            return fail("expected \"file SIZE SHA256 FOLDER/NAME\" or \"signature\"");
        std::optional<ManifestFile> file = ReadFileLine(*value);
        if (!file)
            return fail(
                "expected \"file SIZE SHA256 FOLDER/NAME\" (decimal size, 64 lower-case "
                "hexadecimal digits, plain names)");
        // Strict < on std::string refuses both out-of-order paths and duplicates; for the ASCII
        // names allowed, this is byte order.
        if (!manifest.files.empty() && !(manifest.files.back().path < file->path))
            return fail(file->path + " is out of order or listed twice");
        manifest.files.push_back(std::move(*file));
    }
    if (manifest.files.empty())
        return fail("no file is listed");
    if (manifest.format == 2) {
        // A format 2 manifest must reach its end header before the signature or the end of the
        // text.
        if (!parts || !parts->done())
            return fail("the package's parts end before its end header");
        manifest.package = parts->Result();
    }
    return parsed;
}

ManifestReading ReadSignedManifest(std::string_view text, const ReleaseKey& key) {
    ManifestReading reading;
    // The parse error lands in detail; for the other refusals, detail is left empty or replaced.
    std::optional<ParsedManifest> parsed = ParseManifest(text, reading.detail);
    if (!parsed) {
        reading.refusal = ManifestRefusal::Malformed;
        return reading;
    }
    if (!parsed->signature) {
        reading.refusal = ManifestRefusal::Unsigned;
        return reading;
    }
    // An unusable key refuses every manifest, whatever bytes it holds. The named key is compared
    // first, so the detail can name it.
    if (parsed->manifest.key != key.bytes() || !key.usable()) {
        reading.refusal = ManifestRefusal::OtherKey;
        reading.detail = "signed by key " + HexText(parsed->manifest.key);
        return reading;
    }
    // The signature is checked over signedPart, the exact bytes before the signature line.
    if (!key.Verifies(parsed->signedPart, *parsed->signature)) {
        reading.refusal = ManifestRefusal::BadSignature;
        return reading;
    }
    reading.refusal = ManifestRefusal::None;
    reading.manifest = std::move(parsed->manifest);
    return reading;
}

const char* ManifestRefusalText(ManifestRefusal refusal) {
    // Every enumerator returns here; the fallback serves values outside the enum.
    switch (refusal) {
        case ManifestRefusal::None:
            return "signed";
        case ManifestRefusal::Missing:
            return "missing";
        case ManifestRefusal::Malformed:
            return "malformed";
        case ManifestRefusal::Unsigned:
            return "unsigned";
        case ManifestRefusal::OtherKey:
            return "signed by another key";
        case ManifestRefusal::BadSignature:
            return "bad signature";
    }
    return "refused";
}

}  // namespace enqx
