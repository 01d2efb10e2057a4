/*
 * Loads the agreement view module by path, resolves its creation export and makes a view as a
 * child of the given parent. On success the library object is kept with a no-unload hint. On
 * failure the loader's error is logged, the object is deleted, and null is returned.
 */
#include "ui/agreement_view.h"

#include <QLibrary>

#include "platform/debug_output.h"

namespace enqx::ui {

AgreementPageView* LoadAgreementPageView(const std::string& modulePath, QWidget* parent) {
    // Never unloaded: the web engine does not support being unloaded.
    auto* module = new QLibrary(QString::fromStdString(modulePath));
    module->setLoadHints(QLibrary::PreventUnloadHint);
    const auto create = reinterpret_cast<CreateAgreementPageViewFunction>(
        module->resolve(kCreateAgreementPageView));
    if (!create) {
        OutputDebugText("agreement view module " + modulePath +
                        " not loaded: " + module->errorString().toStdString());
        delete module;
        return nullptr;
    }
    return create(parent);
}

}  // namespace enqx::ui
