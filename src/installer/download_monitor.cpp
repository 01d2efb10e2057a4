#include "installer/download_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "config/text_format.h"

namespace enqx {
namespace {

constexpr double kBytesToMB = 9.5367431640625e-7;  // 2^-20
// A run's first second, in which no speed and no estimate are shown.
constexpr uint32_t kFirstSecond = 1000;

// A double truncated toward zero into [0, UINT32_MAX]; NaN gives 0.
uint32_t TruncatedUnsigned(double value) {
    if (!(value >= 1))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

int32_t TruncatedPercent(double value) {
    if (!(value >= 0))
        return 0;
    return value >= 1e9 ? 1000000000 : static_cast<int32_t>(value);
}

}  // namespace

std::string MirrorFragment(const std::string& baseUrl) {
    const size_t scheme = baseUrl.find("://");
    if (scheme == std::string::npos)
        return {};
    const size_t hostStart = scheme + 1;  // keep the "//"
    const size_t hostEnd = baseUrl.find('/', scheme + 3);
    std::string fragment = baseUrl.substr(
        hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    return fragment.size() > 2 ? fragment + "/" : std::string();
}

DownloadMonitor::DownloadMonitor(const LanguageTextTable& texts,
                                 std::array<std::string, 3> mirrorFragments)
    : texts_(texts), fragments_(std::move(mirrorFragments)) {}

MonitorUpdate DownloadMonitor::Update(const DownJob& job, const MonitorInputs& inputs,
                                      double averageSpeedKB) {
    MonitorUpdate update;
    const std::string_view url(job.url, strnlen(job.url, sizeof job.url));
    static constexpr const char16_t* kMirrorNumbers[] = {u"1", u"2", u"3"};
    for (size_t i = 0; i < fragments_.size(); ++i) {
        if (!fragments_[i].empty() && url.find(fragments_[i]) != std::string_view::npos) {
            update.cdn = kMirrorNumbers[i];
            break;
        }
    }

    // A file found complete before its download counts from the first report.
    for (size_t i = 0; i < 3; ++i) {
        if (inputs.keptSizes[i] != 0 && doneSizes_[i] == 0)
            doneSizes_[i] = inputs.keptSizes[i];
    }
    // Every listed data file counts, not only the three the records name: the percentage reaches
    // 100 once every listed byte is there. Other files report as kind 0; only the download tasks
    // of the release's files report here.
    if (job.kind < kJobCheckList || job.kind > kJobData)
        return update;
    for (const auto& [name, size] : inputs.keptOthers)
        otherSizes_[name] = std::max(otherSizes_[name], size);
    if (job.kind == kJobCheckList) {
        const size_t slash = url.rfind('/');
        const std::string name(url.substr(slash == std::string_view::npos ? 0 : slash + 1));
        if (name.empty())
            return update;
        if (job.current != 0)
            otherSizes_[name] = static_cast<double>(job.current);
    } else if (job.current != 0) {
        doneSizes_[static_cast<size_t>(job.kind - 1)] = static_cast<double>(job.current);
    }
    update.displayed = true;
    Sum();
    int32_t percent = Percent(inputs.totalSizeMB);
    if (percent >= 99) {
        percent = 100;
        update.status = texts_.Text(LanguageKey::downloadTip);
    } else {
        update.status = texts_.Text(LanguageKey::downloadTip1);
    }
    update.downloadPercent = percent;

    if (inputs.runMilliseconds < kFirstSecond) {
        // Too early to tell: the lines say nothing rather than something wrong.
        update.speed = std::u16string();
        update.remaining = std::u16string();
        update.averageSpeedKB = averageSpeedKB;
    } else {
        ShowSpeed(job, inputs, averageSpeedKB, update);
    }
    // Every listed byte is here: nothing downloads any more (the checks and the unpacking may
    // still run), so the line shows no speed rather than the last one for as long as they take.
    if (inputs.totalSizeMB > 0 && (doneMB_ - inputs.totalSizeMB) / kBytesToMB > -0.5)
        update.speed = std::u16string();
    update.size = FormatText(texts_.Text(LanguageKey::fileSize1),
                             {TextArg::Double(doneMB_), TextArg::Double(inputs.totalSizeMB)});

    if (inputs.savedProgress != 0)
        update.barPosition = inputs.savedProgress;
    if (inputs.savedProgress < percent)
        update.barPosition = percent;

    struct Milestone {
        bool reached;
        int indicator;
    };
    const Milestone milestones[6] = {{percent >= 1, -1}, {percent >= 5, -1}, {percent >= 10, 0},
                                     {percent >= 30, 1}, {percent >= 70, 2}, {percent == 100, 3}};
    for (size_t i = 0; i < 6; ++i) {
        if (!milestones[i].reached)
            continue;
        if (milestones[i].indicator >= 0)
            update.indicators.push_back(milestones[i].indicator);
        if (!milestonesSent_[i]) {
            milestonesSent_[i] = true;
            ++update.milestoneEvents;
        }
    }
    update.hideRemaining = percent == 100;
    return update;
}

void DownloadMonitor::ShowSpeed(const DownJob& job, const MonitorInputs& inputs,
                                double averageSpeedKB, MonitorUpdate& update) {
    lastJobSpeed_ = job.speed;
    if (seedAverage_) {
        // The run's first settled report: its own speed, not one from before the run.
        seedAverage_ = false;
        prevJobSpeed_ = job.speed;
        averageSpeedKB = job.speed;
    }
    // The speed of this report enters the average only at the next one.
    update.averageSpeedKB = (TruncatedUnsigned(averageSpeedKB) + prevJobSpeed_) * 0.5;
    const uint32_t averageWhole = TruncatedUnsigned(update.averageSpeedKB);

    if (job.speed >= 1024) {
        update.speed = FormatText(texts_.Text(LanguageKey::speedM),
                                  {TextArg::Double(job.speed * 0.0009765625)});
        stallCount_ = 0;
    } else if (lastJobSpeed_ != 0) {
        update.speed = FormatText(texts_.Text(LanguageKey::speedK), {TextArg::Double(job.speed)});
        stallCount_ = 0;
    } else if (stallCount_ < 2) {
        ++stallCount_;
    } else {
        // Three silent reports in a row: the speed line says nothing moves any more.
        stallCount_ = 0;
        update.speed = texts_.Text(LanguageKey::fileSize);
    }

    // Without an average speed there is no estimate; the line keeps its last text.
    if (averageWhole != 0) {
        const uint32_t seconds =
            TruncatedUnsigned((inputs.totalSizeMB - doneMB_) * 1024 / averageWhole);
        const uint32_t minutes = seconds / 60;
        if (minutes > 30)
            update.remaining = std::u16string();
        else if (seconds % 60 != 0)
            update.remaining = FormatText(texts_.Text(LanguageKey::estimatedTime),
                                          {TextArg::Int(minutes), TextArg::Int(seconds % 60)});
    }
    prevJobSpeed_ = lastJobSpeed_;
}

void DownloadMonitor::NewRun() {
    lastJobSpeed_ = 0;
    prevJobSpeed_ = 0;
    stallCount_ = 0;
    seedAverage_ = true;
}

void DownloadMonitor::Forget(const std::string& name) {
    static constexpr const char* kNamed[] = {"enqx.7z", "k5.rpk", "data.rpk"};
    for (size_t i = 0; i < std::size(kNamed); ++i) {
        if (name == kNamed[i])
            doneSizes_[i] = 0;
    }
    otherSizes_.erase(name);
    Sum();
}

void DownloadMonitor::Sum() {
    double done = doneSizes_[0] + doneSizes_[1] + doneSizes_[2];
    for (const auto& [name, size] : otherSizes_)
        done += size;
    doneMB_ = done * kBytesToMB;
}

int32_t DownloadMonitor::Percent(double totalSizeMB) const {
    return totalSizeMB > 0 ? TruncatedPercent(doneMB_ / totalSizeMB * 100) : 0;
}

}  // namespace enqx
