// Chart drawing costs as an operator meets them: heating/cooling fitted, PV, SV, MV1 and
// MV2 traced over a full X 9000 run of real trace ticks (value texts of a poll, then the
// chart's own tick with its log line), at the chart's design size and at a large one.
// Prints the full redraw of the canvas (what a resize does) and one tick, as CPU time of
// the thread, and how many pixels the redraw puts differently from drawing
// the operations one by one. Prints, asserts nothing.
#include "chart/ChartCanvas.h"
#include "chart/ChartStartup.h"
#include "chart/Tavrel_ChartCtl.h"
#include "core/AppServices.h"
#include "core/DataModel.h"
#include "core/MessageService.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this thread; getrusage counts in scheduler ticks, too coarse for one redraw.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <typename F> double medianCpuMs(int repeats, F &&f)
{
    std::vector<double> samples;
    for (int r = 0; r < repeats; ++r) {
        const double t0 = cpuMs();
        f();
        samples.push_back(cpuMs() - t0);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// A heat-up to the set value with a small ripple, the heating output falling as it
// nears, the cooling output taking over briefly at the overshoot.
struct Sample
{
    double pv, sv, mv1, mv2;
};
Sample sampleAt(int i)
{
    const double sv = 200.0;
    const double pv = sv - 180.0 * std::exp(-i / 900.0) + 6.0 * std::sin(i / 37.0) * std::exp(-i / 3000.0) +
                      0.4 * std::sin(i * 1.7);
    const double mv1 = std::clamp(100.0 * std::exp(-i / 700.0) + 20.0 + 5.0 * std::sin(i / 23.0), 0.0, 100.0);
    const double mv2 = std::clamp(15.0 * std::sin(i / 400.0) - 5.0, 0.0, 100.0);
    return {pv, sv, mv1, mv2};
}

QString text(double v)
{
    return QString::number(v, 'f', 1);
}

// The canvas drawn operation by operation, as it is drawn while tracing.
QImage opByOp(const ChartCanvas &canvas)
{
    QImage image(canvas.image().size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(canvas.image().devicePixelRatio());
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setTransform(canvas.unitsToPixels());
    for (const CanvasOp &op : canvas.operations()) {
        QPen pen(op.colour);
        pen.setWidth(0);
        painter.setPen(pen);
        if (op.kind == CanvasOp::Kind::Point)
            painter.drawPoint(op.line.p1());
        else
            painter.drawLine(op.line);
    }
    return image;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += la[x] != lb[x];
    }
    return n;
}

void measure(const QSize &size)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Logging"));
    SetProgramFolderOverride(dir.path());
    Tavrel_ChartCtl chart(dir.path());
    chart.resize(size);
    chart.show();
    QCoreApplication::processEvents();
    ConfigureChartAtStartup(chart);
    chart.setXScaleLong(true);

    ScriptedMessageService quiet;
    SetMessageService(&quiet);
    Onlineflg = true;
    chart.auto_run();

    // The full run: 9000 ticks, each with the value texts a poll hands over.
    const int ticks = 9000;
    const double t0 = cpuMs();
    for (int i = 0; i < ticks; ++i) {
        const Sample s = sampleAt(i);
        chart.setChartMaxCh(0);
        chart.setPv0Caption(text(s.pv));
        chart.setSv0Caption(text(s.sv));
        chart.setMv1Caption(text(s.mv1));
        chart.setMv2Caption(text(s.mv2));
        chart.timChart_Timer();
    }
    const double perTickUs = (cpuMs() - t0) * 1e3 / ticks;
    ChartCanvas *canvas = chart.canvas();
    const int ops = int(canvas->operations().size());

    const double redraw = medianCpuMs(9, [&] { canvas->rebuild(); });
    const int differ = differingPixels(canvas->image(), opByOp(*canvas));
    const double repaint = medianCpuMs(9, [&] {
        canvas->repaint();
        QCoreApplication::processEvents();
    });
    chart.cmdStop_Click();
    SetMessageService(nullptr);
    SetProgramFolderOverride(QString());

    const QImage &image = canvas->image();
    std::printf("widget %dx%d (canvas %dx%d px)\n", size.width(), size.height(), image.width(),
                image.height());
    std::printf("  full run: %d ticks of 4 series, %d drawing operations\n", ticks, ops);
    std::printf("  full redraw of the canvas:                       %8.2f ms CPU\n", redraw);
    std::printf("    pixels placed differently from op by op:       %8d of %d\n", differ,
                image.width() * image.height());
    std::printf("  canvas shown on screen (paint of the widget):     %8.2f ms CPU\n", repaint);
    std::printf("  one tick (value texts, 4 series plotted, log):   %8.1f us CPU\n", perTickUs);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ResetDataModel();
    // Heating/cooling fitted: MV2 is traced with the others.
    ModelOp.HeatCool = 1;
    Mon_option1 = int16_t(OptionBits::B_HeatCool);
    measure(QSize(1000, 470));
    measure(QSize(1920, 1000));
    return 0;
}
