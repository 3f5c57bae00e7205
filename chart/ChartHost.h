// What the chart needs of the window that hosts it, kept narrow so the chart never holds
// the main window itself.
#pragma once

class ChartHost
{
public:
    virtual ~ChartHost() = default;
    // The main window's first tab strip takes the keyboard focus after several chart commands.
    virtual void FocusSSTab1() = 0;
};
