#include "Select_Disp.h"

Select_Disp::Select_Disp(QWidget *parent) : QDialog(parent) {}
