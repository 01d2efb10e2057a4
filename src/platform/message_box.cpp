/*
 * Shows a box through the presenter when there is one; otherwise it writes "caption: text" to the
 * debug output and answers IDYES for yes/no boxes and IDOK for the rest.
 */
#include "platform/message_box.h"

#include "platform/debug_output.h"
#include "platform/text.h"

namespace enqx {
int ShowMessageBox(MessageBoxPresenter* presenter, const std::u16string& text,
                   const std::u16string& caption, unsigned buttons) {
    if (presenter)
        return presenter->Show(text, caption, buttons);
    OutputDebugText(Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text));
    return (buttons & MB_YESNO) ? IDYES : IDOK;
}

}  // namespace enqx
