// A report context with preset figures, for tests of the event reports.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "report/event_report.h"

namespace enqx::test {

class FakeReportContext : public ReportContext {
  public:
    std::map<int, RecordFigures> sections;
    std::u16string channel = u"LOCL0001";
    std::u16string os = u"Linux_6_1";
    std::u16string version = u"1.0.2";

    RecordFigures ReadRecordSection(int section) const override {
        std::lock_guard guard(lock_);
        read_.push_back(section);
        const auto found = sections.find(section);
        return found == sections.end() ? RecordFigures{} : found->second;
    }
    std::u16string ChannelValue() const override { return channel; }
    std::u16string OsName() const override { return os; }
    std::u16string VersionText() const override { return version; }

    // The sections read so far, in order.
    std::vector<int> read() const {
        std::lock_guard guard(lock_);
        return read_;
    }

  private:
    mutable std::mutex lock_;
    mutable std::vector<int> read_;
};

}  // namespace enqx::test
