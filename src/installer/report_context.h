// The installer's side of the event reports: a report reads the progress record, the channel
// value, the operating-system name and the version text through this context.
#pragma once

#include <memory>

#include "installer/controller_values.h"
#include "report/event_report.h"

namespace enqx {

class ControllerReportContext : public ReportContext {
  public:
    // Report threads may outlive the call that started them, so the context shares ownership of
    // the controller's values.
    explicit ControllerReportContext(std::shared_ptr<const ControllerValues> values)
        : values_(std::move(values)) {}

    RecordFigures ReadRecordSection(int section) const override;
    std::u16string ChannelValue() const override;
    std::u16string OsName() const override;
    std::u16string VersionText() const override;

  private:
    std::shared_ptr<const ControllerValues> values_;
};

}  // namespace enqx
