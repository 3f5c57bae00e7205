// What the main window shows of the controller: the monitor area after every poll and
// the set-value frames with their rows, units and values.
#pragma once

#include <cstdint>
#include <functional>

class MainDisp;
class QLabel;

class MonitorDisplay
{
public:
    explicit MonitorDisplay(MainDisp &window);

    // Monitor area from the monitor words, then the set-value frames, then the chart's
    // value texts; called by the request timer after every poll.
    void SelectDispItem();
    // Every set-value frame from SetData, ModelOp, Setdataflg and the status word. The tab
    // is the caller's current one; nothing depends on it.
    void Disp_SStab2(int16_t tab);
    // Shows set values 11 to 63 one by one after a file load, stepping both progress bars.
    void Read_data3();

    // The value label of set value 11 to 63 on the window; nullptr for 46 and any other index.
    QLabel *valueLabelOf(int index) const;

    // The choice dialog keeps its Auto/Manual option in step with the control mode the
    // controller reports (0 automatic, 1 manual) when it installs itself here.
    std::function<void(int option)> selectAutoManualOption;

private:
    void alarmFrame(bool second);
    void heaterBurnout();
    void heatingFrame();
    void coolingFrame();
    void otherSettings();
    void controlMode();
    void abnormalAndKeyRows();

    MainDisp &w;
};
