// What the model options dialog needs of the main window when the operator confirms a
// change; the window implements it, so the dialog never depends on the window itself.
#pragma once

class ModelOptionsHost
{
public:
    virtual ~ModelOptionsHost() = default;
    // The general refresh of the set-value frames, for the tab shown now.
    virtual void refreshSetValueFrames() = 0;
    // Shows, hides and disables rows and frames for the options in ModelOp.
    virtual void layoutForModelOptions() = 0;
    // Empties the chart's MV2 and SV2 to SV4 value texts, in that order.
    virtual void clearChartOptionTexts() = 0;
};
