/*
 * Supplies accessible interfaces for three skinned widget classes so assistive tools read them as
 * a text, a progress bar and a check box. SkinnedControlInterface is the factory Qt asks for an
 * object's interface. It picks a wrapper by the object's class through qobject_cast and returns
 * null for any other object. InstallAccessibleControls registers that factory once per process
 * through a function-local static.
 */
#include "ui/accessible_controls.h"

#include <QAccessibleWidget>

#include "ui/bmp_prog_ctrl.h"
#include "ui/check_button.h"
#include "ui/x_static.h"

namespace enqx::ui {
namespace {

class AccessibleText : public QAccessibleWidget {
  public:
    explicit AccessibleText(CXStatic* text) : QAccessibleWidget(text, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        // An accessible name set on the widget wins; otherwise the control's shown text serves as
        // its name.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const CXStatic*>(widget())->Text();
        return QAccessibleWidget::text(kind);
    }
};

class AccessibleBar : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit AccessibleBar(CBmpProgCtrl* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return QString::number(Bar()->GetPos()) + " %";
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return Bar()->GetPos(); }
    void setCurrentValue(const QVariant&) override {}  // shown, never set by the reader
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    const CBmpProgCtrl* Bar() const { return static_cast<const CBmpProgCtrl*>(widget()); }
};

class AccessibleCheckBox : public QAccessibleWidget {
  public:
    explicit AccessibleCheckBox(CCheckButton* box)
        : QAccessibleWidget(box, QAccessible::CheckBox) {}
    // Starts from the widget's general state and adds checkable and the current tick, read afresh
    // on each query.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<const CCheckButton*>(widget())->GetCheck();
        return state;
    }
};

QAccessibleInterface* SkinnedControlInterface(const QString&, QObject* object) {
    if (auto* text = qobject_cast<CXStatic*>(object))
        return new AccessibleText(text);
    if (auto* bar = qobject_cast<CBmpProgCtrl*>(object))
        return new AccessibleBar(bar);
    if (auto* box = qobject_cast<CCheckButton*>(object))
        return new AccessibleCheckBox(box);
    return nullptr;
}

}  // namespace

void InstallAccessibleControls() {
    // The lambda runs on the first call only; later calls find the static already initialised and
    // install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(SkinnedControlInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace enqx::ui
