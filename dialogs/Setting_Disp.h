#pragma once

#include <QDialog>

class Setting_Disp : public QDialog
{
    Q_OBJECT
public:
    explicit Setting_Disp(QWidget *parent = nullptr);
};
