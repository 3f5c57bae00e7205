#include "OptionsLayout.h"

#include "MainDisp.h"

OptionsLayout::OptionsLayout(MainDisp &window) : QObject(&window), w(window) {}
