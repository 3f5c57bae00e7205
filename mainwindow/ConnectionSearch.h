// Finding the controller and going online and offline: the probes with the stored
// settings, the port scan, the full search, the communication settings menu, the
// model-option check and the online button.
#pragma once

#include <QObject>

class MainDisp;

class ConnectionSearch : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionSearch(MainDisp &window);

    // Reads the controller's model and option information and compares it with the
    // options in force (first connection, going online, after a menu download).
    void Setdata_read();

private:
    MainDisp &w;
};
