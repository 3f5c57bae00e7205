#include "SubDisp_Opset.h"

SubDisp_Opset::SubDisp_Opset(QWidget *parent) : QDialog(parent) {}
