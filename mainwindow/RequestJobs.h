// The jobs that talk to the controller once the port is open: the request timer with
// its poll, write, upload and download, the special access exchanges, the periodic
// special reads and the communication watchdog.
#pragma once

#include <QObject>

class MainDisp;

class RequestJobs : public QObject
{
    Q_OBJECT
public:
    explicit RequestJobs(MainDisp &window);

private:
    MainDisp &w;
};
