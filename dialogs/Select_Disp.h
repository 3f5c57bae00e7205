#pragma once

#include <QDialog>

class Select_Disp : public QDialog
{
    Q_OBJECT
public:
    explicit Select_Disp(QWidget *parent = nullptr);
};
