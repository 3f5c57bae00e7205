/*
 * Creates five timers as children of this object, which deletes them with itself, and sets their
 * intervals in milliseconds without starting them.
 */
#include "SessionTimers.h"

#include <QTimer>

SessionTimers::SessionTimers(QObject *parent) : QObject(parent)
{
    Timer1 = new QTimer(this);
    Timer1->setInterval(1);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(2000);
    Timer4 = new QTimer(this);
    Timer4->setInterval(2000);
    Timer5 = new QTimer(this);
    Timer5->setInterval(10000);
    Timer6 = new QTimer(this);
    Timer6->setInterval(100);
}
