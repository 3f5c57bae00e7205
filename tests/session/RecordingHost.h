// A session host that keeps what the session asked of the window: every call in order
// as a short text, and the state the calls leave.
#pragma once

#include "SessionHost.h"

#include <QStringList>

#include <functional>

// Each override turns its call into a short fixed text, or into a change of a public field, so
// that a test can compare a whole run with one list. The calls list keeps order only; panels, the
// notice flags and searchText hold just the latest value. The tests also feed the session through
// this class: ending and tracing are answers that the session reads back, and onSettingsDialog
// runs in place of the operator. A test clears calls itself when it wants to look at a later step
// alone.
class RecordingHost : public SessionHost
{
public:
    QStringList calls;
    QString panels[4];
    bool commErrorShown = false, keyNoticeShown = false, searchShown = false;
    QString searchText;
    int waitCursors = 0;
    bool tracing = false;
    bool ending = false;
    // The operator in the communication settings dialog.
    std::function<void()> onSettingsDialog;

    bool programEnding() const override { return ending; }
    void setPanelText(int panel, const QString &text) override
    {
        // Panels are numbered from 1 and the array from 0, so panel 4 is kept in panels[3]. The
        // number must be 1 to 4.
        panels[panel - 1] = text;
        calls << QStringLiteral("panel %1 %2").arg(panel).arg(text);
    }
    void showCommErrorNotice(bool shown) override
    {
        commErrorShown = shown;
        calls << (shown ? "error notice" : "error notice hidden");
    }
    void showKeyOperationNotice(bool shown) override
    {
        keyNoticeShown = shown;
        calls << (shown ? "key notice" : "key notice hidden");
    }
    void showSearchNotice(bool shown, const QString &text) override
    {
        searchShown = shown;
        searchText = text;
        calls << (shown ? "search notice" : "search notice hidden");
    }
    void showTransfer(int textId) override { calls << QStringLiteral("transfer %1").arg(textId); }
    void showTransferProgress(int value) override { calls << QStringLiteral("progress shown %1").arg(value); }
    void setTransferProgress(int value) override { calls << QStringLiteral("progress %1").arg(value); }
    void hideTransfer(TransferParts parts) override
    {
        calls << (parts == TransferParts::All              ? "transfer hidden"
                  : parts == TransferParts::FramesAndBars ? "transfer hidden but texts"
                                                           : "transfer hidden but bars");
    }
    void showConnectionFace(bool online, bool resetButtonPalette) override
    {
        // The palette request shows in the text only when going offline; with online true both
        // values of it give "online face".
        calls << (online ? "online face" : resetButtonPalette ? "offline face, palette" : "offline face");
    }
    void setMenusEnabled(bool enabled) override { calls << (enabled ? "menus on" : "menus off"); }
    void enableConnectedCommands() override { calls << "commands on"; }
    // Wait cursors are counted and not listed in calls: two shown and one hidden leave 1, and a
    // balanced run ends at 0.
    void setWaitCursor(bool shown) override { waitCursors += shown ? 1 : -1; }
    void clearWaitCursor() override { waitCursors = 0; }
    void showCommInformation(const CommInformation &info) override
    {
        calls << QStringLiteral("information %1 %2 %3").arg(info.port, info.station, info.protocol);
    }
    void chartAfterMonitorRead() override {}
    void refreshAfterPoll() override { calls << "refresh"; }
    void framesMayHaveChanged() override { calls << "frames"; }
    void forgetMonitorValues() override { calls << "forget"; }
    void redrawSetValueFrames() override { calls << "redraw"; }
    bool stopTrace() override
    {
        calls << "stop trace";
        // The old state is taken before it is cleared, so a second stop in a row returns false.
        const bool was = tracing;
        tracing = false;
        return was;
    }
    void focusFirstTab() override {}
    void runCommSettingsDialog() override
    {
        calls << "settings dialog";
        if (onSettingsDialog)
            onSettingsDialog();
    }
    void saveSetValues() override { calls << "save"; }
    void unloadWindow() override { calls << "unload"; }
};
