// The platform's standard message box, behind an interface that the window implements and tests
// record. The owner passes its presenter to whoever shows boxes; without one (null) the text goes
// to the debug output and the answer is the default.
#pragma once

#include <string>

namespace enqx {

enum MessageBoxButtons : unsigned { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4 };
enum MessageBoxAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class MessageBoxPresenter {
  public:
    virtual ~MessageBoxPresenter() = default;
    // Shows the box modally and returns the button pressed.
    virtual int Show(const std::u16string& text, const std::u16string& caption,
                     unsigned buttons) = 0;
};

int ShowMessageBox(MessageBoxPresenter* presenter, const std::u16string& text,
                   const std::u16string& caption, unsigned buttons = MB_OK);

}  // namespace enqx
