/*
 * Answers a report's questions from the controller's shared values: the progress record is read
 * from the path those values hold at the time of the call, and the other three texts are the
 * values' current contents.
 */
#include "installer/report_context.h"

#include "installer/progress_record.h"

namespace enqx {

RecordFigures ControllerReportContext::ReadRecordSection(int section) const {
    const RecordTexts texts =
        ReadProgressRecord(values_->ProgressRecordPath.Get(), static_cast<RecordSection>(section));
    // Copies the record's seven texts into the figures in this order.
    return {texts.version, texts.downloaded, texts.extracted, texts.averageSpeed,
            texts.time,    texts.errorType,  texts.cdn};
}

std::u16string ControllerReportContext::ChannelValue() const {
    return values_->ChannelValue.Get();
}

std::u16string ControllerReportContext::OsName() const {
    return values_->OsName.Get();
}

std::u16string ControllerReportContext::VersionText() const {
    return values_->VersionText.Get();
}

}  // namespace enqx
