// The agreement page's web view lives in a module of its own ("enqx-agreement-view.so" beside the
// program), loaded the first time the agreement panel opens: the web engine's libraries then cost
// an installation that never shows the page neither start-up time nor memory.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <string>

class QWidget;

namespace enqx::ui {

class AgreementPageView {
  public:
    virtual ~AgreementPageView() = default;
    // The view's widget, a child of the parent it was made with (which owns it).
    virtual QWidget* Widget() = 0;
    // Loads the local page; `finished` gets whether it loaded.
    virtual void Load(const QString& path, std::function<void(bool ok)> finished) = 0;
    // Runs a script in the loaded page; `result` (when given) gets the script's value.
    virtual void RunScript(const QString& script,
                           std::function<void(const QVariant& value)> result = {}) = 0;
    // Draws the page `factor` times its size (the panel scaled with a window that fits a small
    // screen).
    virtual void SetZoom(double factor) = 0;
};

// The module's one export: a new view, a child of `parent`.
using CreateAgreementPageViewFunction = AgreementPageView* (*)(QWidget* parent);
inline constexpr char kCreateAgreementPageView[] = "EnqxCreateAgreementPageView";
inline constexpr char kAgreementViewModule[] = "enqx-agreement-view.so";

// Loads the module at `modulePath` (kept loaded for the process's life) and makes a view; null,
// with a line in the diagnostic log, when the module or its export is missing.
AgreementPageView* LoadAgreementPageView(const std::string& modulePath, QWidget* parent);

}  // namespace enqx::ui
