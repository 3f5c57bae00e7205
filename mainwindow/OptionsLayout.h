// The model options in the main window: the options dialog's hand-over and the layout
// of the window for the options in force.
#pragma once

#include "ModelOptionsHost.h"

#include <QObject>

class MainDisp;

class OptionsLayout : public QObject, public ModelOptionsHost
{
    Q_OBJECT
public:
    // Installs the window's model-options hook, which opens a fresh dialog each time.
    explicit OptionsLayout(MainDisp &window);

    // Rows, frames and buttons by ModelOp and the type set values, then the value texts.
    // It shows, hides and disables but never enables.
    void LayoutByModelOptions();

    void refreshSetValueFrames() override;
    void layoutForModelOptions() override { LayoutByModelOptions(); }
    void clearChartOptionTexts() override;

private:
    void alarmRows(bool second);
    void coolingRows();
    void heaterBurnout();
    void svSelection();
    void outputType();
    void valueTexts();

    MainDisp &w;
};
