// The report page as a browser shows it, offline: it loads with no script error, and every
// chart on it is drawn (its canvas has pixels painted).
#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <fstream>

#include "report_numbers.h"
#include "report_page.h"
#include "support/temp_dir.h"

namespace {

class ErrorRecordingPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;
    QStringList errors;

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override {
        if (level == ErrorMessageLevel)
            errors << QString("%1:%2: %3").arg(source).arg(line).arg(message);
    }
};

// Numbers with something in every chart, and a text that tries to be markup.
enqx::ReportNumbers SampleNumbers() {
    enqx::ReportNumbers n;
    n.events = 30;
    n.devices = 6;
    enqx::FunnelRow row;
    row.channel = "c1";
    row.version = "1.0";
    row.devices = {6, 5, 4, 3, 2};
    n.funnel.push_back(row);
    row.channel = "";
    row.version = "0";
    row.devices = {2, 0, 0, 0, 0};
    n.funnel.push_back(row);
    n.errorsByType["2026-12-01"]["5"] = 2;
    n.errorsByType["2026-12-02"]["<b>7</b>"] = 1;
    n.errorsByMirror["2026-12-01"]["1"] = 2;
    n.errorsByMirror["2026-12-02"][""] = 1;
    n.installSeconds = {3, 300, 600, 3600};
    n.downloadSpeedKB = {3, 200, 800, 1000};
    n.systems["Win10"] = 4;
    n.systems[""] = 2;
    n.refused["bad signature"] = 3;
    n.refusedTotal = 3;
    return n;
}

// Per canvas: whether a chart owns it and how many of its pixels are painted.
constexpr const char* kInspect = R"(
(() => {
  const canvases = [...document.querySelectorAll("canvas")];
  return JSON.stringify({
    drawn: window.enqxReportDrawn === true,
    canvases: canvases.map((c) => ({
      id: c.id,
      chart: Chart.getChart(c) !== undefined,
      painted: (() => {
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) ++n;
        return n;
      })()
    })),
    markup: document.querySelectorAll("b").length
  });
})()
)";

}  // namespace

class StatsPageTest : public QObject {
    Q_OBJECT

  private slots:
    void drawsEveryChartWithoutAScriptError() {
        enqx::test::TempDir dir;
        const std::string path = dir / "report.html";
        std::ofstream(path, std::ios::binary) << enqx::ReportHtml(SampleNumbers());

        QWebEngineView view;
        auto* page = new ErrorRecordingPage(&view);
        view.setPage(page);
        view.resize(1200, 900);
        view.show();
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(QUrl::fromLocalFile(QString::fromStdString(path)));
        QVERIFY(loaded.wait(60000));
        QCOMPARE(loaded.front().front().toBool(), true);

        QString result;
        QEventLoop loop;
        page->runJavaScript(kInspect, [&](const QVariant& value) {
            result = value.toString();
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY2(page->errors.isEmpty(), qPrintable(page->errors.join("\n")));
        const QJsonObject report = QJsonDocument::fromJson(result.toUtf8()).object();
        QVERIFY2(report["drawn"].toBool(), qPrintable(result));
        const QJsonArray canvases = report["canvases"].toArray();
        QCOMPARE(canvases.size(), 7);
        for (const QJsonValue& canvas : canvases) {
            const QJsonObject c = canvas.toObject();
            QVERIFY2(c["chart"].toBool(), qPrintable(c["id"].toString()));
            QVERIFY2(c["painted"].toInt() > 1000, qPrintable(c["id"].toString()));
        }
        QCOMPARE(report["markup"].toInt(), 0);  // the error type "<b>7</b>" stays text
    }
};

int main(int argc, char** argv) {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    StatsPageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "stats_page_test.moc"
