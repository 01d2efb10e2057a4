// The keyboard focus mark of the skinned controls: a rounded outline in the skin's light gold on
// a dark halo (so that it shows on the orange plates and on the dark art alike). A control shows
// it only while its focus came from the keyboard (Tab, Shift+Tab, a shortcut): a click that gives
// a control focus marks nothing. The window losing and regaining the keyboard keeps the mark as it
// was.
#pragma once

#include <QFocusEvent>
#include <QRectF>

class QPainter;
class QWidget;

namespace enqx::ui {

// Whether focus given for `reason` is shown with the mark.
bool FocusFromKeyboard(Qt::FocusReason reason);

// Follows a control's focus events: call Take from focusInEvent and focusOutEvent.
class KeyboardFocusMark {
  public:
    // Notes whether the mark is shown now and repaints the control when that changed.
    void Take(QWidget& control, const QFocusEvent& event);
    bool shown() const { return shown_; }

  private:
    bool shown_ = false;
};

// Draws the mark along the inside of `area`.
void DrawFocusMark(QPainter& painter, const QRectF& area);

}  // namespace enqx::ui
