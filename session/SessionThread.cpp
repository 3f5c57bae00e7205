#include "SessionThread.h"

#include "CrossThread.h"
#include "DataModel.h"
#include "MessageService.h"
#include "RequestJobs.h"
#include "STDComm.h"
#include "Sendcomm.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <utility>

namespace {
// What a job changes reaches the window this long after the last hand-over at the latest.
constexpr int handoverAfterMs = 100;
} // namespace

// ------------------------------------------------------------------ the session's host

// Runs on the session's thread; every call is handed to the window's own host.
class SessionThread::QueuedHost : public SessionHost
{
public:
    explicit QueuedHost(SessionThread &t) : t(t) {}

    bool programEnding() const override { return t.m_ending.load(); }
    void setPanelText(int panel, const QString &text) override { t.holdPanelText(panel, text); }
    void showCommErrorNotice(bool shown) override
    {
        // The watchdog hides it at every tick while the line is healthy.
        if (t.commErrorNoticeUnchanged(shown))
            return;
        t.toWindow([=](SessionHost &h) { h.showCommErrorNotice(shown); });
    }
    void showKeyOperationNotice(bool shown) override
    {
        t.toWindow([=](SessionHost &h) { h.showKeyOperationNotice(shown); });
    }
    void showSearchNotice(bool shown, const QString &text) override
    {
        t.toWindow([=](SessionHost &h) { h.showSearchNotice(shown, text); });
    }
    void showTransfer(int textId) override
    {
        t.toWindow([=](SessionHost &h) { h.showTransfer(textId); });
    }
    void showTransferProgress(int value) override
    {
        t.toWindow([=](SessionHost &h) { h.showTransferProgress(value); });
    }
    void setTransferProgress(int value) override
    {
        t.toWindow([=](SessionHost &h) { h.setTransferProgress(value); });
    }
    void hideTransfer(TransferParts parts) override
    {
        t.toWindow([=](SessionHost &h) { h.hideTransfer(parts); });
    }
    void showConnectionFace(bool online, bool resetButtonPalette) override
    {
        t.toWindow([=](SessionHost &h) { h.showConnectionFace(online, resetButtonPalette); });
    }
    void setMenusEnabled(bool enabled) override
    {
        t.toWindow([=](SessionHost &h) { h.setMenusEnabled(enabled); });
    }
    void enableConnectedCommands() override
    {
        t.toWindow([](SessionHost &h) { h.enableConnectedCommands(); });
    }
    void setWaitCursor(bool shown) override
    {
        t.toWindow([=](SessionHost &h) { h.setWaitCursor(shown); });
    }
    void clearWaitCursor() override
    {
        t.toWindow([](SessionHost &h) { h.clearWaitCursor(); });
    }
    void showCommInformation(const CommInformation &info) override
    {
        t.toWindow([=](SessionHost &h) { h.showCommInformation(info); });
    }
    void chartAfterMonitorRead() override
    {
        t.toWindow([](SessionHost &h) { h.chartAfterMonitorRead(); });
    }
    void refreshAfterPoll() override
    {
        t.toWindow([](SessionHost &h) { h.refreshAfterPoll(); });
    }
    void framesMayHaveChanged() override
    {
        t.toWindow([](SessionHost &h) { h.framesMayHaveChanged(); });
    }
    void forgetMonitorValues() override
    {
        // The record is the session's: forgotten here, before the next read can land.
        MonCurrent.forget();
        t.toWindow([](SessionHost &h) { h.forgetMonitorValues(); });
    }
    void redrawSetValueFrames() override
    {
        t.toWindow([](SessionHost &h) { h.redrawSetValueFrames(); });
    }
    bool stopTrace() override
    {
        auto stopped = std::make_shared<bool>(false);
        t.toWindowAndWait([stopped](SessionHost &h) { *stopped = h.stopTrace(); });
        return *stopped;
    }
    void focusFirstTab() override
    {
        t.toWindow([](SessionHost &h) { h.focusFirstTab(); });
    }
    void runCommSettingsDialog() override
    {
        t.askOperator([](SessionHost &h) { h.runCommSettingsDialog(); });
        // Accepting the dialog closes the port the old settings opened; the port is the
        // session's, so that happens here.
        if (!ComCancelflg && PortOpenflg && VQ7RCom)
            VQ7RCom->PortClose();
    }
    void saveSetValues() override
    {
        t.askOperator([](SessionHost &h) { h.saveSetValues(); });
    }
    void unloadWindow() override
    {
        t.askOperator([](SessionHost &h) { h.unloadWindow(); });
    }

private:
    SessionThread &t;
};

// The session's message boxes and beeps, shown by the window's thread.
class SessionThread::ThreadMessages : public MessageService
{
public:
    explicit ThreadMessages(SessionThread &t) : t(t) {}

    MessageAnswer show(const MessageRequest &request) override
    {
        // A box that is never shown (the session ending) answers as one closed without a
        // choice.
        auto answer = std::make_shared<MessageAnswer>(
            request.buttons == MessageRequest::Buttons::YesNo ? MessageAnswer::No : MessageAnswer::Ok);
        t.askOperator([answer, request](SessionHost &) { *answer = Messages().show(request); });
        return *answer;
    }
    void beep() override
    {
        t.toWindow([](SessionHost &) { Messages().beep(); });
    }

private:
    SessionThread &t;
};

class SessionThread::Thread : public QThread
{
public:
    explicit Thread(SessionThread &t) : t(t) {}

protected:
    void run() override
    {
        t.threadStarted();
        exec();
        t.threadEnding();
    }

private:
    SessionThread &t;
};

// ------------------------------------------------------------------ window's thread

SessionThread::SessionThread(SessionHost &windowHost, QObject *parent)
    : QObject(parent), m_windowHost(windowHost), m_queuedHost(std::make_unique<QueuedHost>(*this)),
      m_messages(std::make_unique<ThreadMessages>(*this))
{
}

SessionThread::~SessionThread()
{
    stop();
}

SessionHost &SessionThread::sessionHost()
{
    return *m_queuedHost;
}

void SessionThread::start(QObject *root, RequestJobs *jobs)
{
    if (m_thread)
        return;
    m_jobs = jobs;
    m_thread = new Thread(*this);
    m_sessionContext = new QObject;
    m_sessionContext->moveToThread(m_thread);
    root->moveToThread(m_thread);
    m_windowBase = ModelSnapshot::capture();
    // The session starts from the window's model as it stands.
    send({ModelChanges::whole(), [this] { m_sentToWindow = ModelSnapshot::capture(); }});
    m_rootOnThread = root;
    m_thread->start();
}

void SessionThread::post(std::function<void()> command)
{
    if (!m_thread || m_ending.load())
        return;
    send({takeWindowChanges(), std::move(command)});
}

void SessionThread::urgent(std::function<void()> command)
{
    if (!m_thread || m_ending.load())
        return;
    QMetaObject::invokeMethod(
        m_sessionContext,
        [this, command = std::move(command)] {
            command();
            armHandover();
        },
        Qt::QueuedConnection);
}

void SessionThread::requestStop()
{
    if (m_jobs)
        m_jobs->requestStop();
}

void SessionThread::stop()
{
    if (!m_thread)
        return;
    m_ending.store(true);
    // The request on the line sends no further try, a write's neither.
    if (m_jobs)
        m_jobs->requestEnd();
    // Every event loop of the thread ends; the jobs see the end and send nothing more.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void SessionThread::runAndWait(std::function<void()> fn)
{
    if (!m_thread)
        return;
    QEventLoop loop;
    bool done = false;
    post([this, fn, &loop, &done] {
        fn();
        toWindow([&loop, &done](SessionHost &) {
            done = true;
            loop.quit();
        });
    });
    if (!done)
        loop.exec();
}

void SessionThread::flushWindowChanges()
{
    if (!m_thread)
        return;
    const ModelChanges changes = takeWindowChanges();
    if (!changes.isEmpty())
        send({changes, nullptr});
}

void SessionThread::holdWaitsOnWindow(bool held)
{
    m_holds = std::max(0, m_holds + (held ? 1 : -1));
    m_windowHeld.store(m_holds > 0);
}

ModelChanges SessionThread::takeWindowChanges()
{
    ModelChanges changes = m_windowBase.takeChanges();
    if (!changes.isEmpty()) {
        changes.setOrder(++m_windowOrder);
        changes.recordOrders(m_windowNewest);
    }
    return changes;
}

void SessionThread::receiveOnWindow(const ModelChanges &changes)
{
    // What the window changed itself goes to the session first, so that nothing of it is
    // lost under the session's values, and is numbered: a value the session had before it
    // took the window's change of the field does not overwrite that change here.
    flushWindowChanges();
    m_windowBase.apply(changes.applyToModel(m_windowNewest));
}

void SessionThread::runWindowCalls()
{
    // One call at a time: a call the session adds meanwhile is taken in this same turn.
    // None of these calls runs an event loop of its own, so none waits on a later one.
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(m_windowCallsLock);
            if (m_windowCalls.empty()) {
                m_windowCallsPosted = false;
                return;
            }
            call = std::move(m_windowCalls.front());
            m_windowCalls.pop_front();
        }
        try {
            call();
        } catch (...) {
            // The event is abandoned (the application reports it); the calls after it
            // still run, in a turn of their own.
            bool more;
            {
                std::lock_guard<std::mutex> lock(m_windowCallsLock);
                more = !m_windowCalls.empty();
                m_windowCallsPosted = more;
            }
            if (more)
                QMetaObject::invokeMethod(
                    this, [this] { runWindowCalls(); }, Qt::QueuedConnection);
            throw;
        }
    }
}

void SessionThread::send(Message message)
{
    QMetaObject::invokeMethod(
        m_sessionContext, [this, message = std::move(message)]() mutable { enqueue(std::move(message)); },
        Qt::QueuedConnection);
}

// ------------------------------------------------------------------ session's thread

void SessionThread::threadStarted()
{
    SetThreadMessageService(m_messages.get());
    m_handoverTimer = new QTimer;
    m_handoverTimer->setSingleShot(true);
    m_handoverTimer->setInterval(handoverAfterMs);
    // What a job changed reaches the window also while the job shows nothing. A session
    // that hands over at every call (the poll) finds it armed again whenever it falls due.
    connect(m_handoverTimer, &QTimer::timeout, m_handoverTimer, [this] {
        // Armed again since it was set: it falls due 100 ms after that (a coarse timer
        // may fall due a twentieth early).
        const qint64 since = m_sinceArmed.elapsed();
        if (since < handoverAfterMs - handoverAfterMs / 20) {
            m_handoverTimer->start(int(handoverAfterMs - since));
            return;
        }
        const bool sent = toWindow(nullptr);
        postWindowCalls();
        if (sent || sessionRuns())
            armHandover();
    });
    m_sinceArmed.start();
    m_handoverTimer->start();
    // The calls on the window wait here until the session next looks at its events, waits
    // on the line or waits for the window, whichever comes first: a poll's verdict, chart
    // and refresh go together and wake the window once.
    m_flushTimer = new QTimer;
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(0);
    connect(m_flushTimer, &QTimer::timeout, m_flushTimer, [this] {
        if (!m_heldPanels.isEmpty())
            toWindow(nullptr);
        postWindowCalls();
    });
    SetBeforeTransaction([this] { postWindowCalls(); });
}

void SessionThread::armHandover()
{
    if (!m_handoverTimer)
        return;
    // The poll arms it at every exchange: setting the timer again each time costs more
    // than looking, when it falls due, whether it was armed since.
    m_sinceArmed.start();
    if (!m_handoverTimer->isActive())
        m_handoverTimer->start(handoverAfterMs);
}

bool SessionThread::sessionRuns() const
{
    if (m_inCommand || (m_jobs && m_jobs->isBusy()))
        return true;
    if (!m_rootOnThread)
        return false;
    const QList<QTimer *> timers = m_rootOnThread->findChildren<QTimer *>();
    return std::any_of(timers.begin(), timers.end(), [](const QTimer *t) { return t->isActive(); });
}

bool SessionThread::commErrorNoticeUnchanged(bool shown)
{
    const bool unchanged = !shown && !m_commErrorNoticeSent;
    m_commErrorNoticeSent = shown;
    return unchanged;
}

void SessionThread::threadEnding()
{
    SetBeforeTransaction(nullptr);
    delete m_handoverTimer;
    m_handoverTimer = nullptr;
    delete m_flushTimer;
    m_flushTimer = nullptr;
    delete m_rootOnThread;
    m_rootOnThread = nullptr;
    if (VQ7RCom) {
        VQ7RCom->PortClose();
        VQ7RCom.reset();
    }
    SetThreadMessageService(nullptr);
    delete m_sessionContext;
    m_sessionContext = nullptr;
    // The thread's own model goes with the rest of the session, before the window hears
    // that the thread has finished, not in the thread's last moments after that.
    ResetDataModel();
}

void SessionThread::enqueue(Message message)
{
    m_waiting.append(std::move(message));
    armHandover();
    takeWaiting();
}

void SessionThread::takeWaiting()
{
    while (!m_waiting.isEmpty()) {
        if (m_ending.load()) {
            m_waiting.clear();
            return;
        }
        // The command or job running now takes the rest when it has returned.
        if (m_inCommand)
            return;
        if (m_jobs && m_jobs->isBusy()) {
            if (!m_askedForIdle) {
                m_askedForIdle = true;
                m_jobs->runWhenIdle([this] {
                    m_askedForIdle = false;
                    takeWaiting();
                });
            }
            return;
        }
        const Message message = m_waiting.takeFirst();
        takeFromWindow(message.changes);
        if (!message.command)
            continue;
        m_inCommand = true;
        try {
            message.command();
        } catch (const std::exception &e) {
            qCritical("VQ Monitor: a command was abandoned after an error: %s", e.what());
        } catch (...) {
            qCritical("VQ Monitor: a command was abandoned after an unknown error");
        }
        m_inCommand = false;
    }
    toWindow(nullptr);
}

void SessionThread::takeFromWindow(const ModelChanges &changes)
{
    // What the session takes of the window's changes the window has already: it is not
    // handed back. The window keeps its change of a field until the session has taken it
    // (receiveOnWindow), so once taken the window's copy holds it.
    m_sentToWindow.apply(changes.applyToModel(m_newestWindowChange));
}

ModelChanges SessionThread::takeSessionChanges()
{
    ModelChanges changes = m_sentToWindow.takeChanges();
    changes.setOrders(m_newestWindowChange);
    return changes;
}

void SessionThread::holdPanelText(int panel, const QString &text)
{
    const auto held = std::find_if(m_heldPanels.begin(), m_heldPanels.end(),
                                   [panel](const QPair<int, QString> &p) { return p.first == panel; });
    if (held != m_heldPanels.end())
        held->second = text;
    else
        m_heldPanels.append({panel, text});
    if (!text.isEmpty()) {
        toWindow(nullptr);
        return;
    }
    // Sent when the session next looks at its events, unless a call takes it first.
    if (m_flushTimer && !m_flushTimer->isActive())
        m_flushTimer->start();
}

void SessionThread::showHeldPanels(const QList<QPair<int, QString>> &panels)
{
    for (const auto &[panel, text] : panels)
        m_windowHost.setPanelText(panel, text);
}

bool SessionThread::toWindow(std::function<void(SessionHost &)> call)
{
    if (m_sentToWindow.isNull())
        return false; // the window's model has not arrived yet
    ModelChanges changes = takeSessionChanges();
    if (!call && changes.isEmpty() && m_heldPanels.isEmpty())
        return false;
    auto onWindow = [this, changes = std::move(changes), panels = std::exchange(m_heldPanels, {}),
                     call = std::move(call)] {
        if (!m_thread)
            return;
        receiveOnWindow(changes);
        showHeldPanels(panels);
        if (call)
            call(m_windowHost);
    };
    m_pendingCalls.push_back(std::move(onWindow));
    if (!m_flushTimer)
        postWindowCalls();
    else if (!m_flushTimer->isActive())
        m_flushTimer->start();
    return true;
}

void SessionThread::afterCallsOnWindow(std::function<void()> onWindow)
{
    toWindow([onWindow = std::move(onWindow)](SessionHost &) { onWindow(); });
}

void SessionThread::postWindowCalls()
{
    if (m_pendingCalls.empty())
        return;
    bool post;
    {
        std::lock_guard<std::mutex> lock(m_windowCallsLock);
        for (auto &call : m_pendingCalls)
            m_windowCalls.push_back(std::move(call));
        post = !std::exchange(m_windowCallsPosted, true);
    }
    m_pendingCalls.clear();
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { runWindowCalls(); }, Qt::QueuedConnection);
    armHandover();
}

bool SessionThread::askOperator(std::function<void(SessionHost &)> call)
{
    return toWindowAndWait(
        [call = std::move(call)](SessionHost &h) {
            h.askingOperator(true);
            const auto answered = qScopeGuard([&h] { h.askingOperator(false); });
            call(h);
        },
        true);
}

bool SessionThread::toWindowAndWait(std::function<void(SessionHost &)> call, bool operatorCall)
{
    for (;;) {
        // What the session asked before goes first, also while this call is held back.
        postWindowCalls();
        // Held back while the window asks whether to end: looked at now and then, as
        // CallAndWait looks at the end.
        while (operatorCall && m_windowHeld.load() && !m_ending.load())
            QThread::msleep(20);
        if (m_ending.load())
            return false;
        const ModelChanges changes = takeSessionChanges();
        armHandover();
        auto back = std::make_shared<ModelChanges>();
        auto heldBack = std::make_shared<bool>(false);
        const bool ran = CallAndWait(
            this,
            [this, changes, panels = std::exchange(m_heldPanels, {}), call, back, heldBack, operatorCall] {
                if (!m_thread)
                    return;
                receiveOnWindow(changes);
                showHeldPanels(panels);
                // The question came up while this call was on its way: it waits for the
                // answer.
                if (operatorCall && m_windowHeld.load()) {
                    *heldBack = true;
                    return;
                }
                call(m_windowHost);
                *back = takeWindowChanges();
            },
            &m_ending);
        if (ran && *heldBack)
            continue;
        // Taken at once, as the session goes on from what the window did; changes the
        // window made before that and that are still on their way are older and do not
        // overwrite these.
        if (ran)
            takeFromWindow(*back);
        return ran;
    }
}
