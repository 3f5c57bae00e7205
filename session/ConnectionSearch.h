// Finding the controller and going online and offline: the probes with the stored
// settings, the port scan, the full search, the communication settings menu, the
// model-option check and the online button. Part of the controller session (session/):
// it reaches the window only through SessionHost.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

#include "DataModel.h"

class RequestJobs;
class SessionHost;
class SessionTimers;

class ConnectionSearch : public QObject
{
    Q_OBJECT
public:
    ConnectionSearch(SessionHost &host, SessionTimers &timers, RequestJobs &jobs, QObject *parent = nullptr);

    // The opening screen's hand-over: the stored settings, then (asked) the full
    // search or the port scan, then taking the controller into use.
    void StartupSearch();

    void checkcommunicate1();
    void checkcommunicate();
    void checkcommunicate2();
    void communicate();

    // Reads the controller's model and option information and compares it with the
    // options in force (first connection, going online, after a menu download).
    void Setdata_read();

    void Cmd_ONOFF_Click();
    void mnuComset_Click();
    void mnuUpload_Click();
    void mnuDownload_Click();
    // The two File menu commands in their halves: the checks and the question need no
    // line and are asked where the click is taken, with that thread's model; the request
    // they end in is queued where the session runs. A request that finds the session
    // offline by then (the operator went offline meanwhile) is refused as an offline
    // click would be.
    static bool confirmUpload();
    void queueUpload();
    // The set values to send, as they were when the operator said Yes; none when the
    // download was refused or declined.
    static std::optional<SetValueArray> confirmDownload();
    void queueDownload(const SetValueArray &values);

    // Milliseconds a probe waits for each try; the controller's protocol wants 300.
    int probeTimeOut = 300;

    // Where the full search is, as the search notice shows it.
    static QString SearchPosition(int port, const QString &speed, int protocol, const QString &station);

    // True while a probe, the port scan or the full search runs. The searches let window
    // events run, and a command that started another connection attempt then would
    // replace the communication object under the running search.
    bool searchRunning() const { return m_running > 0; }

private:
    class Running;
    bool openPort(const QString &port, const QString &speed);
    bool probe();
    void recordAnswer();
    void giveMenusBack();
    void setMenusEnabled(bool enabled);
    void showSearchNotice(bool shown, const QString &where = QString());
    void showSettings();
    void storeSettingsFromObject();
    // Lets pending window events run; false when the search must stop there.
    bool letEventsRun();
    void runStartSequence(int16_t firstJob, bool portRetry, bool secondModelRead);
    void goOffline();
    void refreshFrames();
    static QString protocolName(int protocol);

    SessionHost &m_host;
    SessionTimers &m_timers;
    RequestJobs &m_jobs;
    int m_running = 0;
};
