#include "platform/message_box.h"

#include <atomic>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace enqx {
namespace {

std::atomic<MessageBoxPresenter*> presenter{nullptr};

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter* replacement) {
    presenter.store(replacement);
}

int ShowMessageBox(const std::u16string& text, const std::u16string& caption, unsigned buttons) {
    if (MessageBoxPresenter* current = presenter.load()) {
        return current->Show(text, caption, buttons);
    }
    OutputDebugText(Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text));
    return (buttons & MB_YESNO) ? IDYES : IDOK;
}

}  // namespace enqx
