// The model options in the main window: the options dialog's hand-over and the layout
// of the window for the options in force.
#pragma once

#include <QObject>

class MainDisp;

class OptionsLayout : public QObject
{
    Q_OBJECT
public:
    explicit OptionsLayout(MainDisp &window);

private:
    MainDisp &w;
};
