// The opening screen: shown while the program starts, gone on its third tick, when
// the main window appears and the search for the controller begins.
#pragma once

#include <QWidget>

class MainDisp;
class QLabel;
class QTimer;

class OpeningDisp : public QWidget
{
    Q_OBJECT
public:
    explicit OpeningDisp(MainDisp *mainWindow, QWidget *parent = nullptr);
    void Form_Load();
    void Timer1_Timer();

    QLabel *Image1;
    QTimer *Timer1;

private:
    MainDisp *m_main;
};
