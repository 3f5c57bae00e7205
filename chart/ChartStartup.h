// The chart's part of the program start: the settings files are read (or created with their
// defaults) and the stored scales, X mode and series selection are pushed into the chart.
#pragma once

class Tavrel_ChartCtl;

// Loads the seven files from the chart's data folder into the shared chart settings, then sets
// YScaleDivision, the X mode, XScaleTime, YScaleHigh and YScaleLow in this order and calls
// color_set. False when a file could not be read or created; the chart then runs on defaults
// for that file.
bool ConfigureChartAtStartup(Tavrel_ChartCtl &chart);
