/*
 * Loads the settings and hands them to the chart. Loading comes first because the setters read the
 * variables it fills; a failed load is reported but does not stop the setup.
 */
#include "ChartStartup.h"

#include "chart/Tavrel_ChartCtl.h"
#include "core/DataModel.h"

bool ConfigureChartAtStartup(Tavrel_ChartCtl &chart)
{
    const bool loaded = chart.settingsFiles().LoadAtStartup();
    chart.setYScaleDivision(QString::number(Chart_YDiv));
    if (Chart_XMode != 0)
        chart.setXScaleLong(true);
    else
        chart.setXScaleShort(true);
    chart.setXScaleTime(QString::number(Chart_Cycle));
    chart.setYScaleHigh(QString::number(Chart_YHigh));
    chart.setYScaleLow(QString::number(Chart_YLow));
    chart.color_set();
    return loaded;
}
