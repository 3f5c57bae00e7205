// What the chart needs of the window that hosts it, kept narrow so the chart never holds
// the main window itself.
#pragma once

#include <QString>

class ChartHost
{
public:
    virtual ~ChartHost() = default;
    // The main window's first tab strip takes the keyboard focus after several chart commands.
    virtual void FocusSSTab1() = 0;

    // The check mark of the trace menu item: the window's record of a running trace.
    virtual bool TraceMenuChecked() const { return false; }
    virtual void SetTraceMenuChecked(bool /*checked*/) {}
    // Status bar panel texts, panels counted from 1; the trace writes panels 2 and 3.
    virtual void SetStatusPanelText(int /*panel*/, const QString & /*text*/) {}
    // Full path of a new trace log for the current date and time; "" lets the chart build it
    // in its own data folder by the same rule.
    virtual QString LogFileName() const { return QString(); }
};
