// What the controller session (session/: the request jobs and the connection search)
// asks of the window it runs in. The session shows nothing itself: the main window
// implements this in mainwindow/, and tests record the calls.
//
// In the program the session runs on a thread of its own and each call reaches the
// window as a queued call (SessionThread.h); a text that a job replaces at once may
// never be seen. Every call still counts.
#pragma once

#include <QString>

class SessionHost
{
public:
    virtual ~SessionHost() = default;

    // True once the operator has confirmed the end of the program: the session then
    // sends nothing more and starts nothing.
    virtual bool programEnding() const = 0;

    // ---- status bar, panels counted from 1
    virtual void setPanelText(int panel, const QString &text) = 0;

    // ---- notices
    // The communication-error notice (no reply from the controller).
    virtual void showCommErrorNotice(bool shown) = 0;
    // The notice that the controller's keys are being operated, on both tabs.
    virtual void showKeyOperationNotice(bool shown) = 0;
    // The search notice with its Cancel button, on both tabs, showing text.
    virtual void showSearchNotice(bool shown, const QString &text) = 0;

    // ---- the transfer display (upload, download)
    // The progress frames of both tabs with the text of textId, also in status panel 4;
    // status panel 1 cleared.
    virtual void showTransfer(int textId) = 0;
    // The progress bars shown at value.
    virtual void showTransferProgress(int value) = 0;
    virtual void setTransferProgress(int value) = 0;
    // A finished transfer hides frames and bars, a refused one frames and texts, a
    // stopped one everything.
    enum class TransferParts { FramesAndBars, FramesAndTexts, All };
    virtual void hideTransfer(TransferParts parts) = 0;

    // ---- the online/offline face
    // Online: the state labels in the online colour, the button offering "Offline", the
    // communication and option settings menus off. Offline: the reverse, status panel 1
    // cleared and the communication-error notice hidden; going offline by the watchdog
    // also gives the button its style's own palette back (resetButtonPalette).
    virtual void showConnectionFace(bool online, bool resetButtonPalette) = 0;

    // ---- menus and commands
    // The File, Online and Settings menus (off while a probe or search runs).
    virtual void setMenusEnabled(bool enabled) = 0;
    // Upload, download, save, load, trace and the first edit button, once connected.
    virtual void enableConnectedCommands() = 0;
    // The wait cursor while the full search runs: shown adds one, hidden takes one away;
    // clearWaitCursor takes every one away.
    virtual void setWaitCursor(bool shown) = 0;
    virtual void clearWaitCursor() = 0;

    // ---- the communication information panel
    struct CommInformation
    {
        QString port, speed, dataBitsAndParity, stopBits, station, protocol;
    };
    virtual void showCommInformation(const CommInformation &info) = 0;

    // ---- what the window shows of the controller
    // After every read of a monitor word (the chart's value labels).
    virtual void chartAfterMonitorRead() = 0;
    // The refresh of the monitor area after the poll of a request tick.
    virtual void refreshAfterPoll() = 0;
    // A job may have changed what the set-value frames show in ways a poll does not see.
    virtual void framesMayHaveChanged() = 0;
    // The monitor values count as current again only once read anew.
    virtual void forgetMonitorValues() = 0;
    // The set-value frames of the tab in front, drawn again.
    virtual void redrawSetValueFrames() = 0;

    // ---- the rest of the window
    // Going offline: stops a running trace (its menu item unchecked), and the status bar
    // says that logging has stopped; false when none was running.
    virtual bool stopTrace() = 0;
    // The keyboard focus back on the first tab strip.
    virtual void focusFirstTab() = 0;
    // The communication settings dialog, filled from the settings in force (ComPortNo,
    // Speed, ...); it leaves ComCancelflg set when cancelled.
    virtual void runCommSettingsDialog() = 0;
    // Saving the set values to a file, as the File menu's Save does.
    virtual void saveSetValues() = 0;
    // The window's unload: the operator is asked whether the program is to end.
    virtual void unloadWindow() = 0;
    // A box or dialog of the session opens for the operator (true) and has been answered
    // (false); in the program the session waits for it meanwhile.
    virtual void askingOperator(bool asking) { (void)asking; }
};
