#pragma once

#include <QDialog>

class SubDisp_Opset : public QDialog
{
    Q_OBJECT
public:
    explicit SubDisp_Opset(QWidget *parent = nullptr);
};
