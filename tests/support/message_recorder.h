// A message receiver that records what it is sent and posted, and a message-box presenter that
// records the boxes and answers with a preset button.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/message_box.h"

namespace enqx::test {

struct RecordedMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool posted;
};

class MessageRecorder : public MessageReceiver {
  public:
    // Called for every message before it is recorded (on the sender's thread), for example to
    // copy what wParam points at while it is still valid.
    std::function<void(const RecordedMessage&)> onMessage;

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    std::vector<RecordedMessage> messages() const;

  private:
    void Record(const RecordedMessage& m);
    mutable std::mutex lock_;
    std::vector<RecordedMessage> messages_;
};

struct RecordedBox {
    std::u16string text;
    std::u16string caption;
    unsigned buttons;
};

class MessageBoxRecorder : public MessageBoxPresenter {
  public:
    explicit MessageBoxRecorder(int answer = IDOK);
    int Show(const std::u16string& text, const std::u16string& caption, unsigned buttons) override;
    std::vector<RecordedBox> boxes() const;

  private:
    int answer_;
    mutable std::mutex lock_;
    std::vector<RecordedBox> boxes_;
};

}  // namespace enqx::test
