#include "report/event_report.h"

#include <system_error>

#include "http/http_client.h"
#include "platform/text.h"

namespace enqx {
namespace {

// Bounds of the token header line and of the body; a report beyond them is dropped whole, never
// cut into invalid JSON.
constexpr size_t kMaxHeaderChars = 259;
constexpr size_t kMaxBodyChars = 8191;
// Each progress-record value is read into a buffer of this many UTF-16 units.
constexpr size_t kValueCapacity = 2048;
// How long the end of the reports lets those still in flight or waiting go out before it drops
// them.
constexpr std::chrono::milliseconds kEndGrace{3000};
// How many reports are sent at once; more wait for one of them to end. The milestones at 100 %
// and the end of an installation start about a dozen reports within a second.
constexpr int kReportsInFlight = 8;

std::string Figure(const std::u16string& value, std::string_view fallback) {
    std::string text = Utf16ToUtf8(CutToCapacity(value, kValueCapacity));
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace

void ReportHandle::Wait() {
    if (finished_)
        finished_->Wait();
}

bool ReportHandle::WaitFor(std::chrono::milliseconds timeout) {
    return !finished_ || finished_->WaitFor(timeout);
}

EventReports::Threads::~Threads() {
    // The reports get a moment to go out as usual; then those still waiting are dropped and
    // those being sent give up.
    const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
    for (Entry& entry : entries_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !entry.finished->WaitFor(left))
            break;
    }
    stop_.store(1);
    {
        std::lock_guard guard(slotsLock_);
        slotFreed_.notify_all();
    }
    for (Entry& entry : entries_) {
        if (entry.thread.joinable())
            entry.thread.join();
    }
}

bool EventReports::Threads::TakeSlot() {
    std::unique_lock guard(slotsLock_);
    slotFreed_.wait(guard, [this] { return stop_.load() != 0 || inFlight_ < kReportsInFlight; });
    if (stop_.load() != 0)
        return false;
    ++inFlight_;
    return true;
}

void EventReports::Threads::GiveSlot() {
    std::lock_guard guard(slotsLock_);
    --inFlight_;
    slotFreed_.notify_one();
}

std::shared_ptr<const ManualResetEvent> EventReports::Threads::Start(std::function<void()> body) {
    auto finished = std::make_shared<ManualResetEvent>();
    std::lock_guard guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->finished->IsSet()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = entries_.erase(it);
    }
    entries_.push_back({std::thread([body = std::move(body), finished] {
                            body();
                            finished->Set();
                        }),
                        finished});
    return finished;
}

EventReports::EventReports(std::shared_ptr<const ReportContext> context,
                           std::optional<ReportSettings> settings)
    : shared_(std::make_shared<const Shared>(Shared{std::move(context), std::move(settings)})) {}

std::string EventReports::EventBody(const Shared& shared, int eventId) {
    const bool hasSection =
        eventId >= kEventDownloaded && eventId <= kEventError && eventId != kEventLaunch;
    const RecordFigures record =
        hasSection && shared.context ? shared.context->ReadRecordSection(eventId) : RecordFigures{};
    EventFigures figures;
    if (eventId == kEventError)
        figures["errortype"] = Figure(record.errorType, "0");
    if (shared.context) {
        figures["channelid"] = Figure(shared.context->ChannelValue(), "");
        figures["os"] = Figure(shared.context->OsName(), "");
    }
    figures["version"] = Figure(record.version, "0");
    figures["downloaded"] = Figure(record.downloaded, "0%");
    figures["enqxextracted"] = Figure(record.extracted, "0%");
    figures["averagespeed"] = Figure(record.averageSpeed, "0");
    figures["time"] = Figure(record.time, "00:00:00");
    // The mirror that served the file: of a download milestone, and of an error where one
    // mirror is to blame (an empty figure is left out of the event).
    if (eventId == kEventDownloaded || eventId == kEventError)
        figures["CDN"] = Figure(record.cdn, "");
    return BuildEventJson(eventId, figures);
}

std::string EventReports::BuildEventBody(int eventId) const {
    return EventBody(*shared_, eventId);
}

std::string EventReports::BuildLaunchBody() const {
    EventFigures figures;
    figures["version"] = shared_->context ? Figure(shared_->context->VersionText(), "") : "";
    figures["downloaded"] = "0%";
    figures["enqxextracted"] = "0%";
    figures["averagespeed"] = "0KB/S";
    figures["time"] = "00:00:00";
    return BuildEventJson(kEventLaunch, figures);
}

void EventReports::Send(const Shared& shared, const std::string& body, const StopFlag* stop) {
    if (!shared.settings || body.size() > kMaxBodyChars || (stop && stop->load() != 0))
        return;
    const std::string header = "_KW_TOKEN_: " + BuildToken(*shared.settings);
    if (header.size() > kMaxHeaderChars)
        return;
    // The reply and the result are not used: a report that cannot be delivered is lost.
    (void)HttpPostJson(shared.settings->endpoint, header, stop, body);
}

ReportHandle EventReports::ReportEvent(int eventId) const {
    if (!shared_->settings)
        return {};
    try {
        // The body is read from the record now, right after the event's section was written, so
        // a later write of the same section cannot change what this report says. Reports go out
        // together, a few at a time: a slow statistics service delays none behind another, and
        // Play waits for its own report only.
        std::string body = EventBody(*shared_, eventId);
        Threads* threads = threads_.get();
        auto finished = threads_->Start([shared = shared_, body = std::move(body), threads] {
            if (!threads->TakeSlot())
                return;
            Send(*shared, body, threads->stop());
            threads->GiveSlot();
        });
        return ReportHandle(finished);
    } catch (const std::exception&) {
        return {};  // no thread: the report is dropped, like one that cannot connect
    }
}

void EventReports::ReportLaunch() const {
    Send(*shared_, BuildLaunchBody(), nullptr);
}

}  // namespace enqx
