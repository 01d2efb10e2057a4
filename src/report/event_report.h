// Event reports: each installation event is sent as one signed JSON POST to the statistics
// endpoint of the build profile, on a thread of its own, fire and forget; a few are sent at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/stop_flag.h"
#include "report/event_json.h"
#include "report/report_settings.h"

namespace enqx {

// The texts of one section of the progress record, as the controller reads them back.
struct RecordFigures {
    std::u16string version;       // "Version"
    std::u16string downloaded;    // "Downloaded"
    std::u16string extracted;     // "EnVantorExtracted"
    std::u16string averageSpeed;  // "AverageSpeed"
    std::u16string time;          // "Time"
    std::u16string errorType;     // "ErrorType" (section 11 only)
    std::u16string cdn;           // "CDN" (sections 1 and 11)
};

// What reports need from the installer controller, which provides it. Every method may be called
// from any report thread at any time while a report runs.
class ReportContext {
  public:
    virtual ~ReportContext() = default;
    // The keys of progress-record section `section` (1..11) as they are now; empty texts when the
    // record or a key is missing.
    virtual RecordFigures ReadRecordSection(int section) const = 0;
    // The channel value, read as a whole value, never while it is being replaced.
    virtual std::u16string ChannelValue() const = 0;
    // The operating-system name kept since start-up.
    virtual std::u16string OsName() const = 0;
    // The package version text held now (the launch report's "version").
    virtual std::u16string VersionText() const = 0;
};

// One report's thread, seen from outside. Wait() returns once the report has been sent or
// dropped; a handle dropped without waiting lets the report finish on its own. The thread itself
// belongs to the EventReports that started it.
class ReportHandle {
  public:
    ReportHandle() = default;
    explicit ReportHandle(std::shared_ptr<const ManualResetEvent> finished)
        : finished_(std::move(finished)) {}

    void Wait();
    // True when the report ended within `timeout` (or none was started).
    bool WaitFor(std::chrono::milliseconds timeout);
    // False when no report thread was started (no settings, or no thread could be made).
    bool started() const { return finished_ != nullptr; }

  private:
    std::shared_ptr<const ManualResetEvent> finished_;
};

class EventReports {
  public:
    // `context` may be null (every figure then takes its default); without `settings` reports
    // are built but never sent. The reporter and its report threads share the context.
    explicit EventReports(std::shared_ptr<const ReportContext> context,
                          std::optional<ReportSettings> settings = LoadReportSettings());

    // Reads the event's section now and starts the report thread of `eventId` (1..11), which
    // sends as soon as fewer than a few reports are in flight; returns at once.
    ReportHandle ReportEvent(int eventId) const;
    // Sends the launch report (id 5, fixed figures) on the calling thread.
    void ReportLaunch() const;

    // The body of `eventId` from its section of the progress record, the channel value and the
    // operating-system name.
    std::string BuildEventBody(int eventId) const;
    // The body of the launch report.
    std::string BuildLaunchBody() const;

  private:
    struct Shared {
        std::shared_ptr<const ReportContext> context;
        std::optional<ReportSettings> settings;
    };
    static std::string EventBody(const Shared& shared, int eventId);
    // Sends nothing once `stop` (may be null) is set.
    static void Send(const Shared& shared, const std::string& body, const StopFlag* stop);

    // The report threads started so far; the last EventReports sharing them waits for them at
    // its end, so that none outlives what it uses. The end lets them go out for a few seconds,
    // then sets `stop`: reports still waiting for a slot are dropped unsent and those being sent
    // give up, so the wait is bounded however many reports there are and whatever the service
    // does.
    class Threads {
      public:
        Threads() = default;
        Threads(const Threads&) = delete;
        Threads& operator=(const Threads&) = delete;
        ~Threads();
        const StopFlag* stop() const { return &stop_; }
        // Waits until fewer than the bound of reports are being sent and counts this one in;
        // false, counting nothing, once `stop` is set.
        bool TakeSlot();
        void GiveSlot();
        // Starts `body` and returns the event set when it has returned. Joins the threads that
        // already ended. Throws std::system_error when no thread can be made.
        std::shared_ptr<const ManualResetEvent> Start(std::function<void()> body);

      private:
        struct Entry {
            std::thread thread;
            std::shared_ptr<ManualResetEvent> finished;
        };
        StopFlag stop_{0};
        std::mutex lock_;
        std::list<Entry> entries_;
        std::mutex slotsLock_;
        std::condition_variable slotFreed_;
        int inFlight_ = 0;
    };

    std::shared_ptr<const Shared> shared_;
    std::shared_ptr<Threads> threads_ = std::make_shared<Threads>();
};

}  // namespace enqx
