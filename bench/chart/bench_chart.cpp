// Chart drawing costs: a full canvas redraw (grid and a complete run of four series) and the
// cost of one sample (value texts of a poll plus four plotted segments). Prints, asserts nothing.
#include "chart/ChartCanvas.h"
#include "chart/ChartStartup.h"
#include "chart/Tavrel_ChartCtl.h"
#include "core/DataModel.h"
#include "core/MessageService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double timeMs(int repeats, F &&f)
{
    std::vector<double> samples;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        samples.push_back(t.nsecsElapsed() / 1e6);
    }
    return medianMs(samples);
}

// The y of series s at sample i, inside the 0 to 400 scale.
double valueAt(int s, int i)
{
    return 200.0 + 150.0 * std::sin(i / (300.0 + 50.0 * s) + s);
}

void fullRun(Tavrel_ChartCtl &chart, int samples)
{
    ChartCanvas *canvas = chart.canvas();
    const QColor colours[4] = {Qt::magenta, Qt::darkGreen, Qt::red, Qt::darkRed};
    const double vpu = chart.ValuePerUnit();
    for (int i = 1; i < samples; ++i) {
        for (int s = 0; s < 4; ++s)
            canvas->Line(i - 1, (chart.TopValue() - valueAt(s, i - 1)) / vpu, i,
                         (chart.TopValue() - valueAt(s, i)) / vpu, colours[s]);
    }
}

void measure(const QSize &size)
{
    QTemporaryDir dir;
    Tavrel_ChartCtl chart(dir.path());
    chart.resize(size);
    chart.show();
    QCoreApplication::processEvents();
    ConfigureChartAtStartup(chart);

    const double scaleSet = timeMs(50, [&] {
        chart.canvas()->Cls();
        chart.ScaleSet();
    });

    const double drawRun = timeMs(5, [&] {
        chart.canvas()->Cls();
        chart.ScaleSet();
        fullRun(chart, 9000);
    });
    const int ops = chart.canvas()->operations().size();
    const double redraw = timeMs(10, [&] { chart.canvas()->rebuild(); });
    const double grab = timeMs(10, [&] { chart.grab(); });

    int i = 0;
    const int samples = 2000;
    QElapsedTimer t;
    t.start();
    for (int n = 0; n < samples; ++n, ++i) {
        chart.setChartMaxCh(0);
        chart.setPv0Caption(QString::number(valueAt(0, i), 'f', 1));
        chart.setSv0Caption(QStringLiteral("200.0"));
        chart.setMv1Caption(QString::number(valueAt(2, i), 'f', 1));
        chart.setMv2Caption(QStringLiteral("0.0"));
        ChartCanvas *canvas = chart.canvas();
        for (int s = 0; s < 4; ++s)
            canvas->Line(i % 9000, 1000 + s * 100, i % 9000 + 1, 1010 + s * 100, Qt::blue);
    }
    const double perSample = t.nsecsElapsed() / 1e3 / samples;

    const QSize canvasPx = chart.canvas()->size();
    std::printf("widget %dx%d (canvas %dx%d px, ratio %.1f)\n", size.width(), size.height(), canvasPx.width(),
                canvasPx.height(), chart.canvas()->devicePixelRatioF());
    std::printf("  ScaleSet after a clear (grid, axes, labels):      %8.3f ms\n", scaleSet);
    std::printf("  draw a full X 9000 run of 4 series, op by op:     %8.3f ms\n", drawRun);
    std::printf("  redraw the full canvas (%d ops) into the image: %8.3f ms\n", ops, redraw);
    std::printf("  grab the whole control (paint to an image):      %8.3f ms\n", grab);
    std::printf("  one sample (ChartMaxCh, 4 value texts, 4 lines):  %8.3f us\n", perSample);

    // A trace tick as it runs: plot the selected series and append one line to the CSV log.
    ScriptedMessageService quiet;
    SetMessageService(&quiet);
    Onlineflg = true;
    chart.auto_run();
    const int ticks = 2000;
    QElapsedTimer tickTimer;
    tickTimer.start();
    for (int n = 0; n < ticks; ++n) {
        chart.setPv0Caption(QString::number(valueAt(0, n), 'f', 1));
        chart.timChart_Timer();
    }
    const double perTick = tickTimer.nsecsElapsed() / 1e3 / ticks;
    chart.cmdStop_Click();
    SetMessageService(nullptr);
    std::printf("  one trace tick (4 series plotted, 1 log line):    %8.3f us (%d boxes)\n", perTick,
                int(quiet.shown.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ResetDataModel();
    measure(QSize(1000, 470));
    measure(QSize(1920, 1000));
    return 0;
}
