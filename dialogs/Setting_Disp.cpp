#include "Setting_Disp.h"

Setting_Disp::Setting_Disp(QWidget *parent) : QDialog(parent) {}
