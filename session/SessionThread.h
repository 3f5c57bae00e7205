// The controller session on a thread of its own, so that the window never waits for the
// line.
//
// The session's parts (its timers, the jobs and the search, one QObject tree) are built
// on the window's thread and moved onto the session's thread by start(); from then on
// only the session's thread touches them, the communication object and the session's
// model (each thread has its own model, DataModel.h).
//
// - What the session shows goes through the host it was built with, sessionHost(). That
//   host hands each call over to the window's thread, in order, together with what
//   changed in the session's model since the last handover; the window takes those
//   values into its own model before it shows anything. Calls that answer (stopTrace,
//   the communication settings dialog, saving, the window's unload) and message boxes
//   wait for the window, which never waits for the session.
// - What the window asks of the session goes through post(): the command runs on the
//   session's thread at its next safe point, when no job and no other command is
//   running (so never between an unlock and its relock), after the window's own model
//   changes since its last handover have been taken into the session's model. Commands
//   run in the order posted. The window's model changes are numbered in the order the
//   window made them: those it makes inside a call the session waits for are taken at
//   once when the call returns, and an older change that arrives after them is not
//   taken over a newer one of the same field. What the session takes of the window's
//   changes is not handed back; and a value the session had before it took the
//   window's latest change of a field does not overwrite that change on the window, so
//   the window's copy of a field it changed never goes back to an older value, also
//   while a job holds the change back for seconds.
// - The calls that wait for no answer go to the window together, with the values changed
//   up to each, before the session next waits on the line or for the window or looks at
//   its events: a poll's verdict, chart and refresh wake the window once. What a job
//   changes while it makes no call on the window is handed over 100 ms after the last
//   hand-over at the latest; a session that runs nothing (no job, command or timer of
//   its own) and changed nothing leaves that timer at rest.
// - urgent() reaches the session as soon as its thread looks at its events, also in the
//   middle of a job (the Cancel of a search); requestStop() ends a running job at its
//   next step boundary.
#pragma once

#include "ModelHandover.h"
#include "SessionHost.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class QTimer;
class RequestJobs;

class SessionThread : public QObject
{
    Q_OBJECT
public:
    // windowHost: the window's own host, called on the window's thread.
    explicit SessionThread(SessionHost &windowHost, QObject *parent = nullptr);
    ~SessionThread() override;

    // The host to build the session's parts with.
    SessionHost &sessionHost();

    // Moves root (the parent of the session's parts) onto the session's thread and starts
    // it, with the window's whole model handed over first. jobs is the session's request
    // jobs, under root. The thread owns root from now on.
    void start(QObject *root, RequestJobs *jobs);

    void post(std::function<void()> command);
    void urgent(std::function<void()> command);
    // The running transfer or round of periodic reads ends at its next step boundary; a
    // posted command clears the request when it has taken its effect.
    void requestStop();

    // Ends the session: nothing is sent after this, its parts are released on its thread,
    // the port closes and the thread ends. Waits for that.
    void stop();
    bool ending() const { return m_ending.load(); }
    // Turns true when stop() begins: every wait of the session on the window gives up
    // on it (CallAndWait's giveUp).
    const std::atomic<bool> *endingFlag() const { return &m_ending; }

    // Runs fn on the session's thread at its next safe point and waits for it, handing
    // the models over both ways. For tests that look into the session.
    void runAndWait(std::function<void()> fn);

    // Hands the window's model changes to the session now (the window's thread).
    void flushWindowChanges();

    // The session's thread: runs onWindow on the window's thread after every call the
    // session has made on the window so far, which may still be on their way together.
    void afterCallsOnWindow(std::function<void()> onWindow);

    // The window's thread, around its question whether the program is to end: while it
    // is open, every call of the session that waits for the operator (its message boxes,
    // saving, the settings dialog) is held back, so that no box opens over the question
    // and takes the click meant for it. Held calls go on once the answer keeps the
    // program running; an answer that ends it ends the session, and they never come.
    void holdWaitsOnWindow(bool held);

private:
    class QueuedHost;
    class ThreadMessages;
    class Thread;
    struct Message
    {
        ModelChanges changes;
        std::function<void()> command;
    };

    // ---- on the window's thread
    ModelChanges takeWindowChanges();
    void showHeldPanels(const QList<QPair<int, QString>> &panels);
    void receiveOnWindow(const ModelChanges &changes);
    void send(Message message);
    void runWindowCalls();

    // ---- on the session's thread
    void enqueue(Message message);
    void takeWaiting();
    void takeFromWindow(const ModelChanges &changes);
    ModelChanges takeSessionChanges();
    // True when something went to the window: the call, or changes or held panel texts.
    bool toWindow(std::function<void(SessionHost &)> call);
    // operatorCall: a box or dialog for the operator, held back while the window asks
    // whether the program is to end (holdWaitsOnWindow).
    bool toWindowAndWait(std::function<void(SessionHost &)> call, bool operatorCall = false);
    // A box or dialog that waits for the operator; the window is told.
    bool askOperator(std::function<void(SessionHost &)> call);
    // The calls made since the last hand-over, on their way to the window.
    void postWindowCalls();
    void armHandover();
    // A job or command runs, or a timer of the session's is active.
    bool sessionRuns() const;
    // The communication error notice is shown only by the session: a hide when the last
    // word on it was a hide changes nothing on the window and is not sent.
    bool commErrorNoticeUnchanged(bool shown);
    // A status bar text goes to the window at once; a blank one with the session's next
    // call on the window, or when the session next looks at its events: the blank a read
    // starts with and the verdict it ends with reach the window together, as when the
    // session ran on the window's thread.
    void holdPanelText(int panel, const QString &text);
    void threadStarted();
    void threadEnding();

    SessionHost &m_windowHost;
    std::unique_ptr<QueuedHost> m_queuedHost;
    std::unique_ptr<ThreadMessages> m_messages;
    Thread *m_thread = nullptr;
    QObject *m_sessionContext = nullptr; // lives on the session's thread
    QObject *m_rootOnThread = nullptr;   // released by the session's thread
    RequestJobs *m_jobs = nullptr;
    std::atomic<bool> m_ending{false};
    // Set and cleared by the window's thread (holdWaitsOnWindow), read by both.
    std::atomic<bool> m_windowHeld{false};
    int m_holds = 0; // window's thread

    // Window's thread only: the window's model as last handed over either way, the
    // number of its last changes and, per field, the number of its last change of it.
    ModelSnapshot m_windowBase;
    uint64_t m_windowOrder = 0;
    std::vector<uint64_t> m_windowNewest;

    // Session's thread only: the window's model as the session knows it (what it handed
    // over and what it took from the window) and, per field, the number of the window's
    // change of it that it took last.
    ModelSnapshot m_sentToWindow;
    std::vector<uint64_t> m_newestWindowChange;
    QList<Message> m_waiting;
    QList<QPair<int, QString>> m_heldPanels;
    bool m_inCommand = false;
    bool m_askedForIdle = false;
    QTimer *m_handoverTimer = nullptr;
    QElapsedTimer m_sinceArmed; // since the hand-over timer was last armed
    QTimer *m_flushTimer = nullptr;
    std::vector<std::function<void()>> m_pendingCalls;
    std::optional<bool> m_commErrorNoticeSent;

    // The calls on the window that wait for no answer, in the order made; a queued call
    // to runWindowCalls is on its way while m_windowCallsPosted.
    std::mutex m_windowCallsLock;
    std::deque<std::function<void()>> m_windowCalls;
    bool m_windowCallsPosted = false;
};
