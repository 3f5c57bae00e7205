#include "MonitorDisplay.h"

#include "MainDisp.h"

MonitorDisplay::MonitorDisplay(MainDisp &window) : w(window) {}

void MonitorDisplay::SelectDispItem() {}

void MonitorDisplay::Disp_SStab2(int16_t) {}

void MonitorDisplay::Read_data3() {}
