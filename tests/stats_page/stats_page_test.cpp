// The report page as a browser shows it, offline: it loads with no script error, every chart on
// it is drawn (its canvas has pixels painted) with whole numbers on its count axis, error types
// read as words, and a section with nothing to show says so instead of drawing empty axes.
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

// Numbers with something in every chart (small counts, where an axis would show fractions),
// and a text that tries to be markup.
enqx::ReportNumbers SampleNumbers() {
    enqx::ReportNumbers n;
    n.events = 30;
    n.devices = 6;
    n.firstEventAt = 1796083200;  // 2026-12-01 00:00:00 UTC
    n.lastEventAt = 1796255999;
    n.installsByDay["2026-12-01"] = {2, 1};
    n.installsByDay["2026-12-02"] = {1, 2};
    enqx::FunnelRow row;
    row.channel = "c1";
    row.version = "1.0";
    row.devices = {6, 5, 4, 3, 2};
    row.reported = {6, 5, 3, 3, 2};
    n.funnel.push_back(row);
    row.channel = "";
    row.version = "0";
    row.devices = {2, 0, 0, 0, 0};
    n.funnel.push_back(row);
    n.errorsByType["2026-12-01"]["23"] = 2;
    n.errorsByType["2026-12-02"]["<b>7</b>"] = 1;
    n.errorsByMirror["2026-12-01"]["1"] = 2;
    n.errorsByMirror["2026-12-02"][""] = 1;
    n.installationSeconds = {3, 85, 600, 3600};
    n.runSecondsAtFinish = {3, 34, 300, 600};
    n.downloadSpeedKB = {3, 200, 800, 1000};
    n.systems["Win10"] = 4;
    n.systems[""] = 2;
    n.refused["bad signature"] = 3;
    n.refusedTotal = 3;
    return n;
}

// Per canvas: whether a chart owns it, how many of its pixels are painted, whether every tick of
// its count axis is a whole number, and its series' names; per section, whether it says "none".
constexpr const char* kInspect = R"(
(() => {
  const canvases = [...document.querySelectorAll("canvas")];
  return JSON.stringify({
    drawn: window.enqxReportDrawn === true,
    canvases: canvases.map((c) => {
      const chart = Chart.getChart(c);
      const counts = chart && (chart.options.indexAxis === "y" ? chart.scales.x : chart.scales.y);
      return {
        id: c.id,
        chart: chart !== undefined,
        wholeTicks: counts !== undefined && counts.ticks.length > 1 &&
                    counts.ticks.every((t) => Number.isInteger(t.value)),
        series: chart ? chart.data.datasets.map((d) => d.label) : [],
        painted: (() => {
          const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
          let n = 0;
          for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) ++n;
          return n;
        })()
      };
    }),
    none: [...document.querySelectorAll("section")]
              .filter((s) => s.querySelector(".none") !== null).map((s) => s.id),
    period: document.getElementById("period").textContent,
    text: document.body.innerText,
    markup: document.querySelectorAll("b").length
  });
})()
)";

struct Inspected {
    QJsonObject report;
    QStringList errors;
};

// Loads the page of these numbers and runs kInspect in it once it has drawn.
Inspected Inspect(const enqx::ReportNumbers& numbers) {
    enqx::test::TempDir dir;
    const std::string path = dir / "report.html";
    std::ofstream(path, std::ios::binary) << enqx::ReportHtml(numbers);

    QWebEngineView view;
    auto* page = new ErrorRecordingPage(&view);
    view.setPage(page);
    view.resize(1200, 900);
    view.show();
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->load(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (!loaded.wait(60000) || !loaded.front().front().toBool())
        return {{}, {"the page did not load"}};
    QString result;
    QEventLoop loop;
    page->runJavaScript(kInspect, [&](const QVariant& value) {
        result = value.toString();
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return {QJsonDocument::fromJson(result.toUtf8()).object(), page->errors};
}

QStringList Strings(const QJsonArray& array) {
    QStringList list;
    for (const QJsonValue& value : array)
        list << value.toString();
    return list;
}

}  // namespace

class StatsPageTest : public QObject {
    Q_OBJECT

  private slots:
    void drawsEveryChartWithoutAScriptError() {
        const Inspected page = Inspect(SampleNumbers());
        QVERIFY2(page.errors.isEmpty(), qPrintable(page.errors.join("\n")));
        const QJsonObject& report = page.report;
        QVERIFY2(report["drawn"].toBool(), qPrintable(QJsonDocument(report).toJson()));
        const QJsonArray canvases = report["canvases"].toArray();
        QCOMPARE(canvases.size(), 5);
        QStringList series;
        for (const QJsonValue& canvas : canvases) {
            const QJsonObject c = canvas.toObject();
            const QByteArray id = c["id"].toString().toUtf8();
            QVERIFY2(c["chart"].toBool(), id);
            QVERIFY2(c["painted"].toInt() > 1000, id);
            QVERIFY2(c["wholeTicks"].toBool(), id);
            series << Strings(c["series"].toArray());
        }
        QVERIFY2(series.contains("23 package download failed"), qPrintable(series.join(", ")));
        QVERIFY2(series.contains("mirror unknown"), qPrintable(series.join(", ")));
        QCOMPARE(Strings(report["none"].toArray()), QStringList());
        QVERIFY2(report["period"].toString().contains("2026-12-01 00:00:00 to 2026-12-02 23:59:59"),
                 qPrintable(report["period"].toString()));
        const QString text = report["text"].toString();
        for (const char* shown :
             {"1 min 25 s", "bad signature", "Installer's timer", "all channels"})
            QVERIFY2(text.contains(shown), shown);
        QCOMPARE(report["markup"].toInt(), 0);  // the error type "<b>7</b>" stays text
    }

    void saysWhatHasNothingToShow() {
        const Inspected page = Inspect(enqx::ReportNumbers{});
        QVERIFY2(page.errors.isEmpty(), qPrintable(page.errors.join("\n")));
        QVERIFY(page.report["drawn"].toBool());
        QCOMPARE(page.report["canvases"].toArray().size(), 0);
        QCOMPARE(Strings(page.report["none"].toArray()),
                 QStringList({"daily-panel", "funnel-panel", "errors-type-panel",
                              "errors-mirror-panel", "refused-panel", "systems-panel"}));
        QVERIFY(page.report["period"].toString().contains("No reports in this period"));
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
