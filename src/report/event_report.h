// Event reports: each installation event is sent as one signed JSON POST to the statistics
// endpoint of the build profile, on a thread of its own, fire and forget.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    std::u16string cdn;           // "CDN" (section 1 only)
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

// The thread of one report. Wait() returns once the report has been sent or dropped; a handle
// that is dropped without waiting lets its report finish on its own.
class ReportHandle {
  public:
    ReportHandle() = default;
    explicit ReportHandle(std::thread thread) : thread_(std::move(thread)) {}
    ReportHandle(ReportHandle&&) noexcept = default;
    ReportHandle& operator=(ReportHandle&& other) noexcept;
    ~ReportHandle();

    void Wait();
    // False when no report thread was started (no settings, or no thread could be made).
    bool started() const { return thread_.joinable(); }

  private:
    std::thread thread_;
};

class EventReports {
  public:
    // `context` may be null (every figure then takes its default); without `settings` reports
    // are built but never sent. The reporter and its report threads share the context.
    explicit EventReports(std::shared_ptr<const ReportContext> context,
                          std::optional<ReportSettings> settings = LoadReportSettings());

    // Starts the report thread of `eventId` (1..11) and returns at once.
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
    static void Send(const Shared& shared, const std::string& body);

    std::shared_ptr<const Shared> shared_;
};

}  // namespace enqx
