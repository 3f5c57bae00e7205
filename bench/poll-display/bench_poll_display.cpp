// The cost of the refresh after one poll: SelectDispItem on the full, shown main window.
// Steady state repeats one controller state, as between changes at the controller: the
// set-value frames are then left as they are. Alternating two states makes texts,
// colours and rows really change, so the frames are redrawn every time. Prints, asserts
// nothing.
#include "MainDisp.h"
#include "MonitorDisplay.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "MonotonicClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void controllerState(bool alternate)
{
    Mon_PV = alternate ? 1500 : 253;
    Mon_SV = 250;
    Mon_MV = alternate ? 0 : 473;
    Mon_MV2 = alternate ? 120 : 0;
    Mon_HB1 = alternate ? 0 : 150;
    Mon_HB2 = alternate ? 0 : 148;
    Mon_status = int16_t(alternate ? 0x5102 : 0x0805);
    Mon_option1 = 0x7D; // every option: SV2 to SV4, heater burnout 3-phase, alarm 2, heating/cooling
    // Every word as a good poll leaves it, so that all of them are shown.
    for (int i = Param::Mon_PV; i <= Param::Mon_option2; ++i)
        MonCurrent.readGood(i, MonotonicMs(), 3600 * 1000); // young for the whole run
    SetData(Param::P_band) = alternate ? 0 : 30;
    SetData(Param::Input_type) = int16_t(alternate ? 33 : 0);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

template <typename F> void report(MainDisp &w, const char *name, F &&prepare)
{
    const int warmup = 50, runs = 2000;
    std::vector<double> us;
    us.reserve(runs);
    for (int i = 0; i < warmup + runs; ++i) {
        prepare(i);
        QElapsedTimer t;
        t.start();
        w.Display->SelectDispItem();
        const double elapsed = double(t.nsecsElapsed()) / 1000.0;
        if (i >= warmup)
            us.push_back(elapsed);
        // Let the window repaint now and then, as the event loop would between polls.
        if (i % 100 == 0)
            QApplication::processEvents();
    }
    double sum = 0;
    for (double v : us)
        sum += v;
    std::printf("SelectDispItem, full window, %d refreshes, %s:\n", runs, name);
    std::printf("  median %.1f us   p90 %.1f us   p99 %.1f us   mean %.1f us\n", percentile(us, 0.5),
                percentile(us, 0.9), percentile(us, 0.99), sum / double(us.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    SetProgramFolderOverride(dir.path());
    ScriptedMessageService quiet;
    SetMessageService(&quiet);
    ResetDataModel();
    SetDefaultSetData();
    ModelOp = ModelOption{1, 1, 4, 1, 0, 0};
    Setdataflg = true;
    Onlineflg = true;

    MainDisp w(dir.path());
    w.show();
    QApplication::processEvents();

    // Steady: the same state poll after poll, as between changes at the controller.
    // Alternating: every refresh changes texts, colours and rows.
    report(w, "steady state (frames unchanged)", [](int) { controllerState(false); });
    report(w, "alternating states (frames redrawn)", [](int i) { controllerState(i % 2 == 1); });
    SetMessageService(nullptr);
    return 0;
}
