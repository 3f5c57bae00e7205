// The main window: monitor area, communication information, the set-value frames on
// their tabs, the trend chart, menus and status bar. It is the controller session's
// host (session/SessionHost.h): the session's jobs and search run on its timers and
// show what they do through it.
#pragma once

#include "ControlArray.h"
#include "SessionHost.h"
#include "chart/ChartHost.h"

#include <QMainWindow>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class Tavrel_ChartCtl;
class HelpViewer;
class MonitorDisplay;
class RequestJobs;
class ConnectionSearch;
class SessionTimers;
class SessionThread;
class SubDisp_comm;
class EditEntry;
class OptionsLayout;

class MainDisp : public QMainWindow, public ChartHost, public SessionHost
{
    Q_OBJECT
public:
    // Where the controller session runs. The program gives it a thread of its own, so the
    // window never waits for the line; on the window's thread the session's jobs run
    // inside the window's own calls, which tests of the jobs' behaviour drive directly.
    enum class SessionPlacement { WindowThread, OwnThread };
    // dataFolder holds the chart settings files, "Logging" and "Setdata".
    explicit MainDisp(const QString &dataFolder, QWidget *parent = nullptr,
                      SessionPlacement placement = SessionPlacement::WindowThread);
    ~MainDisp() override;

    // ---- lifecycle
    void Form_Load();
    void Form_Unload(int16_t &Cancel);
    // Reads the chart settings files and sets up the chart (program start).
    void system_init();
    // What the opening screen hands over to on its third tick; the connection search
    // installs itself here.
    std::function<void()> startConnectionSearch;
    // True once the operator has confirmed the end of the program.
    bool programEnding() const override { return m_ending; }

    // ---- handlers
    void Command1_Click();
    void Command2_Click();
    void Cmd_True_Click(int Index);
    void mnuOpset_Click();
    void mnuHelp2_Click();
    void mnupsel_Click();
    void mnuFilePrint_Click();
    void mnuTrace_Click();
    void mnuVer_Click();
    void mnuExit_Click();
    void mnuSave_Click();
    void mnuLoad_Click();
    // The file dialogs of save and load; they give the chosen path, "" when cancelled.
    std::function<QString()> chooseSaveFile;
    std::function<QString()> chooseOpenFile;
    // Shown by mnuOpset_Click while offline; the model-options dialog installs itself here.
    std::function<void()> showModelOptions;

    // The chart hands the keyboard focus back to the first tab strip after its commands.
    void FocusSSTab1() override;
    bool TraceMenuChecked() const override;
    void SetTraceMenuChecked(bool checked) override;
    void SetStatusPanelText(int panel, const QString &text) override { setPanelText(panel, text); }
    QString LogFileName() const override;

    // ---- the controller session's host
    void showCommErrorNotice(bool shown) override;
    void showKeyOperationNotice(bool shown) override;
    void showSearchNotice(bool shown, const QString &text) override;
    void showTransfer(int textId) override;
    void showTransferProgress(int value) override;
    void setTransferProgress(int value) override;
    void hideTransfer(TransferParts parts) override;
    void showConnectionFace(bool online, bool resetButtonPalette) override;
    void setMenusEnabled(bool enabled) override;
    void enableConnectedCommands() override;
    void setWaitCursor(bool shown) override;
    void clearWaitCursor() override;
    void showCommInformation(const CommInformation &info) override;
    void chartAfterMonitorRead() override;
    void refreshAfterPoll() override;
    void framesMayHaveChanged() override;
    void forgetMonitorValues() override;
    void redrawSetValueFrames() override;
    bool stopTrace() override;
    void focusFirstTab() override;
    void runCommSettingsDialog() override;
    void saveSetValues() override;
    void unloadWindow() override;
    void askingOperator(bool asking) override;
    // Shows the communication settings dialog modally; tests answer it through this.
    std::function<void(SubDisp_comm &)> execSettingsDialog;

    // ---- status bar, panels counted from 1
    void setPanelText(int panel, const QString &text) override;
    QString panelText(int panel) const;

    // The unit label on the row of a set value, nullptr when its row has none.
    QLabel *unitLabelOf(int param) const;

    // The help file name for the language in use ("VQ Monitor_E" or "VQ Monitor_J").
    QString helpFileName() const;

    // ---- controls, named and indexed as the window's code uses them
    QTabWidget *SSTab1 = nullptr;
    QTabWidget *SSTab2 = nullptr;
    QLabel *Text_readmsg2 = nullptr;
    QLabel *Picture2 = nullptr;

    QGroupBox *Frame1 = nullptr;
    QPushButton *Cmd_ONOFF = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Text_PV = nullptr;
    ControlArray<QLabel> Text_SV, Text_MV, Text_HB;
    ControlArray<QLabel> Label3, Label18, Lbl_HB, Label_HB, lbl_alm;
    QLabel *Label23 = nullptr;
    QLabel *Label58 = nullptr;
    QLabel *Label_atm = nullptr;
    QLabel *Label_OUTOFF = nullptr;
    QLabel *Label5 = nullptr;
    ControlArray<QPushButton> Manuval;

    QGroupBox *Frame2 = nullptr;
    ControlArray<QLabel> Lbl_com, Lbl_comm;

    QGroupBox *Frame_Alarm1 = nullptr, *Frame_Alarm2 = nullptr, *Frame_HB = nullptr;
    QGroupBox *Frame_Heat = nullptr, *Frame_Cool = nullptr, *Frame_Other = nullptr;
    ControlArray<QLabel> Label_Alm1, Label_A1val, Label_Alm2, Label_A2val, Label_Alm_HB, Label_HBval;
    ControlArray<QLabel> Label_pid, Label_pidval, Label_cool, Label_coolval, Label_oth, Label_othval;
    ControlArray<QLabel> Label_CF, Label1, Label_UD, Label21;
    QLabel *Label_Min = nullptr;
    ControlArray<QPushButton> Cmd_set, Cmd_True;

    QGroupBox *Frame3 = nullptr, *Frame4 = nullptr, *Frame5 = nullptr, *Frame6 = nullptr;
    QProgressBar *ProgressBar1 = nullptr, *ProgressBar2 = nullptr;
    QLabel *Lbl_UPmsg = nullptr, *Lbl_UPmsg2 = nullptr;
    QLabel *Text_readmsg1 = nullptr, *Text_readmsg3 = nullptr, *Text_readmsg4 = nullptr, *Text_readmsg5 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr;

    Tavrel_ChartCtl *Tavrel_ChartCtl1 = nullptr;

    QMenu *mnuFile = nullptr, *mnuOnline = nullptr, *mnuSet = nullptr, *mnuHelp = nullptr;
    QAction *mnuUpload = nullptr, *mnuDownload = nullptr, *mnuSave = nullptr, *mnuLoad = nullptr;
    QAction *mnupsel = nullptr, *mnuFilePrint = nullptr, *mnuExit = nullptr, *mnuTrace = nullptr;
    QAction *mnuComset = nullptr, *mnuOpset = nullptr, *mnuHelp2 = nullptr, *mnuVer = nullptr;

    // Timer2 is the window's clock; the others are the session's (SessionTimers).
    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr, *Timer4 = nullptr;
    QTimer *Timer5 = nullptr, *Timer6 = nullptr;

    // The window's behaviour, one part each: what it shows of the controller, the jobs
    // that talk to it, and finding it and going online.
    std::unique_ptr<MonitorDisplay> Display;
    std::unique_ptr<RequestJobs> Jobs;
    std::unique_ptr<ConnectionSearch> Search;
    std::unique_ptr<EditEntry> Edit;
    std::unique_ptr<OptionsLayout> Options;

    // Runs command where the session runs: on its thread at its next safe point (with the
    // window's model changes handed over first), or at once on the window's thread.
    void onSession(std::function<void()> command);
    // What a click needs besides the session: Line, nothing more (Online/Offline, the
    // communication settings); Online, the program online (an edit's write, a manual
    // output step); Transfer, online and then the upload or download it queues to begin.
    enum class ClickNeeds { Line, Online, Transfer };
    // The same for a click of the operator: while the command waits for the session (the
    // exchanges running before its safe point) and runs, and a transfer it queues has not
    // begun, the status bar says that the click was taken and waits for the controller;
    // not while a box of the session waits for the operator, nor once the program is
    // offline for a click that needs it online.
    void clickOnSession(std::function<void()> command, ClickNeeds needs = ClickNeeds::Line);
    // How long a click may wait before the sign shows.
    static constexpr int waitingSignDelayMs = 250;
    // The session's own thread; nullptr when the session runs on the window's thread.
    SessionThread *sessionThread() const { return m_session.get(); }

signals:
    // Every text put into a status panel, also the ones a blocking job replaces before
    // the window is painted again.
    void panelTextSet(int panel, const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    QWidget *buildMainTab();
    QWidget *buildTraceTab();
    QGroupBox *buildFrame1();
    QGroupBox *buildFrame2();
    QWidget *buildSetValueTabs();
    void alignSetValueColumns();
    QWidget *buildPanels(bool traceTab);
    QLabel *valueLabel();
    void cancelOnSession();
    void clickTaken(ClickNeeds needs, bool transferQueued);
    // Shows the waiting sign (after its delay) or takes it away, as the clicks stand.
    void updateWaitingSign();
    bool clickWaitsForController() const;
    // A transfer queued by a click has begun, or can no longer begin.
    void transferNoLongerAwaited();
    QPushButton *editButton(int index);

    QString m_dataFolder;
    SessionTimers *m_sessionTimers = nullptr;
    std::unique_ptr<SessionThread> m_session;
    // What the session's waits on the window give up on; none without a thread of its own.
    const std::atomic<bool> *sessionEndingFlag() const;
    // The search notice is up: the Online/Offline button waits for the search's end.
    bool m_searchShown = false;
    // The online face is shown: the Online/Offline button offers "Offline".
    bool m_faceOnline = false;
    // Clicks posted to the session and not yet run to their end, and of them those that
    // need the program online.
    int m_clicksOnSession = 0;
    int m_onlineClicksOnSession = 0;
    // Transfers queued by clicks that have not begun yet.
    int m_transfersAwaited = 0;
    // Boxes and dialogs of the session open for the operator.
    int m_operatorAsked = 0;
    QLabel *m_waitingSign = nullptr;
    QTimer *m_waitingSignDelay = nullptr;
    std::map<int, QLabel *> m_unitOf;
    QWidget *m_leftColumn = nullptr;
    QLabel *m_panels[4] = {};
    QString m_panelTexts[4];
    bool m_panelsPending = false;
    HelpViewer *m_help = nullptr;
    bool m_ending = false;
};
