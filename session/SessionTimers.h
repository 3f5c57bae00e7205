// The timers of the controller session, named as the window's code names them.
#pragma once

#include <QObject>

class QTimer;

class SessionTimers : public QObject
{
    Q_OBJECT
public:
    explicit SessionTimers(QObject *parent = nullptr);

    QTimer *Timer1; // the request timer: one job a tick
    QTimer *Timer3; // hides the key-operation notice
    QTimer *Timer4; // ends Wait_timer
    QTimer *Timer5; // the periodic special reads
    QTimer *Timer6; // the communication watchdog
};
