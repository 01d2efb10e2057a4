// The release stage of a run: the version from the first mirror that tells it, then the check
// list (with its signed manifest in a build with the publisher's key), within one deadline shared
// out among the mirrors.
#include <algorithm>
#include <array>
#include <cstring>

#include "down/curl_requests.h"
#include "http/http_client.h"
#include "installer/error_types.h"
#include "installer/fetch_check_list.h"
#include "installer/fetch_release_manifest.h"
#include "installer/installed_release.h"
#include "installer/installer_deps.h"
#include "installer/pipeline_run.h"
#include "platform/text.h"

namespace enqx {
namespace {

// The secondary version fetch reads into a buffer of this size.
constexpr size_t kVersionBufferBytes = 260;
// A version names a folder on the mirrors; anything longer or stranger is not a version.
constexpr size_t kMaxVersionChars = 64;

bool IsUsableVersion(std::string_view version) {
    if (version.empty() || version.size() > kMaxVersionChars || version == "." || version == "..")
        return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '.' || c == '_' || c == '-';
    });
}

std::string WithoutCrLf(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 2);
    return text;
}

}  // namespace

namespace {

struct VersionPair {
    const std::u16string& primary;
    const std::u16string& secondary;
    const char* code;
};

std::array<VersionPair, 3> VersionPairs(const ServerConfig& config) {
    return {{{config.domainurl, config.domainurlhttp, "11"},
             {config.domainurl2, config.domainurlhttp2, "13"},
             {config.sourceip, config.sourceiphttp, "12"}}};
}

}  // namespace

std::string PipelineRun::MirrorVersion(size_t mirror, const StageDeadline& share) {
    const VersionPair pair = VersionPairs(values().ServerConfig)[mirror];
    std::string version;
    if (CurlGetToText(*engine_, Utf16ToUtf8(pair.primary) + "version.dat", version,
                      &share.stop()) != 1 &&
        !share.stop().load()) {
        // Only when the request itself failed: an empty answer is the mirror's answer.
        char buffer[kVersionBufferBytes] = {};
        size_t length = 0;
        HttpGetToMemory(pair.secondary + u"version.dat", buffer, sizeof buffer, &length,
                        engine_->netLog(), &share.stop());
        version.assign(buffer, strnlen(buffer, sizeof buffer));
    }
    version = WithoutCrLf(std::move(version));
    return IsUsableVersion(version) ? version : std::string();
}

bool PipelineRun::FetchVersion(const StageDeadline& stage, ReleaseMissing& why) {
    if (!values().VersionText.Get().empty())
        return true;
    const size_t mirrors = VersionPairs(values().ServerConfig).size();
    for (size_t i = 0; i < mirrors; ++i) {
        if (stopped())
            return false;
        if (stage.expired())
            break;
        // Every request of the stage watches the stop of this mirror's share of the stage: a
        // pause, the stage's deadline or the end of the share ends it.
        const std::string version = MirrorVersion(i, MirrorShare(stage, mirrors - i));
        if (stopped())
            return false;
        if (!version.empty()) {
            values().VersionText.Set(Utf8ToUtf16(version));
            return true;
        }
        if (stage.expired())
            break;
        services_.RecordError(VersionPairs(values().ServerConfig)[i].code, std::to_string(i + 1));
    }
    services_.RecordError(error_type::kNoMirrorVersion);
    why = ReleaseMissing::NoAnswer;
    return false;
}

StageDeadline PipelineRun::MirrorShare(const StageDeadline& stage, size_t mirrorsLeft) {
    // Each mirror gets its share of what is left of the stage, so that one which accepts the
    // connection and never answers cannot use up the stage before the others are asked. The share
    // ends the run engine's tasks, as the stage's own deadline does.
    return StageDeadline(stage.stop(), stage.remaining() / std::max<size_t>(mirrorsLeft, 1),
                         [this] { engine_->StopAll(); });
}

bool PipelineRun::PrepareRelease(ReleaseMissing& why) {
    // The whole stage has one deadline; once it has passed every fetch of the stage ends, the
    // check-list task of the run's engine included.
    const StageDeadline stage(stop_, deps_.releaseStageDeadline, [this] { engine_->StopAll(); });
    if (!FetchVersion(stage, why))
        return false;
    const bool known = Release()->CheckList.size() >= 3;
    const bool refetch = known && shared_.mirrors.TakeListRefetch();
    if (known && !refetch)
        return true;
    std::u16string version = values().VersionText.Get();
    const ServerConfig& config = values().ServerConfig;
    const std::u16string listMirror = shared_.release.listMirror();
    const std::u16string* const bases[] = {&config.domainurl, &config.domainurl2, &config.sourceip};
    bool unsignedOffered = false;
    bool olderOffered = false;
    for (size_t i = 0; i < std::size(bases); ++i) {
        const std::u16string* base = bases[i];
        if (stopped() || stage.expired())
            break;
        if (refetch && *base == listMirror)
            continue;  // the list asked for again comes from another mirror
        const StageDeadline share = MirrorShare(stage, std::size(bases) - i);
        ReleaseCheckList fetched;
        if (!FetchCheckList(*engine_, fetched, *base + version + u"/checkdownloadlist.dat\r\n",
                            downloadFolder_, values().Texts, &services_))
            continue;
        // A build with the publisher's key takes a mirror's check list only when the same mirror
        // has a manifest signed by the key that signs that very list.
        const Signing signing =
            deps_.releaseKey ? AttachSignedManifest(*base, version, fetched) : Signing::Signed;
        if (signing != Signing::Signed && stopped())
            return false;
        if (signing == Signing::NotSigned) {
            // A mirror that fell silent has not shown an unsigned release.
            if (!share.expired()) {
                unsignedOffered = true;
                services_.RecordError(error_type::kReleaseNotSigned);
            }
            continue;
        }
        if (signing == Signing::Older) {
            // An older release than the folder holds: the version comes from the next mirror that
            // tells one, and its list from there on.
            services_.RecordError(error_type::kReleaseRollback, std::to_string(i + 1));
            olderOffered = true;
            std::string next;
            while (next.empty() && i + 1 < std::size(bases) && !stopped() && !stage.expired()) {
                ++i;
                next = MirrorVersion(i, MirrorShare(stage, std::size(bases) - i));
            }
            if (next.empty())
                break;
            version = Utf8ToUtf16(next);
            values().VersionText.Set(version);
            --i;  // the list of the mirror that told the version is asked next
            continue;
        }
        shared_.release.Set(std::move(fetched), *base);
        if (refetch)
            shared_.mirrors.ForgetVerificationFailures();
        return true;
    }
    if (stopped())
        return false;
    if (refetch)
        return true;  // no other mirror had a list: the one known stays
    services_.RecordError(error_type::kNoCheckList);
    // A mirror that offered an older signed release, or a list without a signed manifest, tells
    // more than one that fell silent.
    why = olderOffered      ? ReleaseMissing::Older
          : unsignedOffered ? ReleaseMissing::NotSigned
          : stage.expired() ? ReleaseMissing::NoAnswer
                            : ReleaseMissing::NotListed;
    return false;
}

PipelineRun::Signing PipelineRun::AttachSignedManifest(const std::u16string& base,
                                                       const std::u16string& version,
                                                       ReleaseCheckList& fetched) {
    const std::string listPath = Utf16ToUtf8(downloadFolder_) + "/" + kCheckListFileName;
    const std::optional<uint64_t> installed = ReadInstalledRelease(InstallFolderPath());
    // The second manifest, when the mirror has one signed for this list, also names the release's
    // number and signs the package's parts.
    ManifestReading reading =
        FetchReleaseManifest(*engine_, base, version, downloadFolder_, *deps_.releaseKey, 2);
    if (reading.manifest && IsSignedCheckList(*reading.manifest, Utf16ToUtf8(version), listPath)) {
        if (!MayInstallRelease(installed, reading.manifest->release, deps_.reinstall))
            return Signing::Older;
        fetched.Manifest = std::make_shared<const ReleaseManifest>(std::move(*reading.manifest));
        return Signing::Signed;
    }
    reading = FetchReleaseManifest(*engine_, base, version, downloadFolder_, *deps_.releaseKey, 1);
    if (!reading.manifest || !IsSignedCheckList(*reading.manifest, Utf16ToUtf8(version), listPath))
        return Signing::NotSigned;
    // A folder that remembers a signed release number takes no release that cannot show its own.
    if (installed && !deps_.reinstall)
        return Signing::Older;
    fetched.Manifest = std::make_shared<const ReleaseManifest>(std::move(*reading.manifest));
    return Signing::Signed;
}

}  // namespace enqx
