// What the main window shows of the controller: the monitor area after every poll and
// the set-value frames with their rows, units and values.
#pragma once

#include <cstdint>

class MainDisp;

class MonitorDisplay
{
public:
    explicit MonitorDisplay(MainDisp &window);

    // Monitor area from the monitor words, then the set-value frames, then the chart's
    // value texts; called by the request timer after every poll.
    void SelectDispItem();
    // Every set-value frame from SetData, ModelOp, Setdataflg and the status word.
    void Disp_SStab2(int16_t tab);
    // Shows set values 11 to 63 one by one after a file load, stepping both progress bars.
    void Read_data3();

private:
    MainDisp &w;
};
