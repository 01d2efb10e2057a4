// The module "enqx-agreement-view.so": the agreement page in a Qt WebEngine view, without the
// view's context menu and keyboard input (the page is read, not driven). The view never takes the
// focus, and a key that reaches it all the same goes to the panel around it, whose keys close the
// panel and scroll the text.
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "ui/agreement_view.h"

namespace {

class AgreementWebView : public QWebEngineView, public enqx::ui::AgreementPageView {
  public:
    explicit AgreementWebView(QWidget* parent) : QWebEngineView(parent) {
        setContextMenuPolicy(Qt::NoContextMenu);
        setFocusPolicy(Qt::NoFocus);
        page()->setBackgroundColor(Qt::transparent);
        settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        installEventFilter(this);
    }

    QWidget* Widget() override { return this; }

    void Load(const QString& path, std::function<void(bool)> finished) override {
        connect(this, &QWebEngineView::loadFinished, this,
                [finished = std::move(finished)](bool ok) { finished(ok); });
        load(QUrl::fromLocalFile(path));
    }

    void RunScript(const QString& script, std::function<void(const QVariant&)> result) override {
        if (result)
            page()->runJavaScript(script, std::move(result));
        else
            page()->runJavaScript(script);
    }

    void SetZoom(double factor) override { setZoomFactor(factor); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Input goes to a child the view makes later, so each child is watched as it appears.
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) {
                static_cast<QWidget*>(child)->setFocusPolicy(Qt::NoFocus);
                child->installEventFilter(this);
            }
        }
        if (event->type() == QEvent::KeyPress && parentWidget())
            QCoreApplication::sendEvent(parentWidget(), event);
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
            event->type() == QEvent::ShortcutOverride)
            return true;
        return QWebEngineView::eventFilter(watched, event);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) enqx::ui::AgreementPageView*
EnqxCreateAgreementPageView(QWidget* parent) {
    return new AgreementWebView(parent);
}
