#include "MainDisp.h"

#include "ConnectionSearch.h"
#include "EditEntry.h"
#include "OptionsLayout.h"
#include "HelpViewer.h"
#include "MonitorDisplay.h"
#include "RequestJobs.h"
#include "SessionThread.h"
#include "CrossThread.h"
#include "SessionTimers.h"
#include "SubDisp_comm.h"
#include "SetValueFile.h"
#include "Startup.h"
#include "SteadyTabWidget.h"
#include "SubDisp_About.h"
#include "ValueField.h"
#include "WindowPrint.h"

#include "DataModel.h"
#include "LabelColours.h"
#include "MessageBoxes.h"
#include "MessageService.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "chart/ChartStartup.h"
#include "chart/Tavrel_ChartCtl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum class Unit { None, CF, Sec, Pct, Rate, Amp, Min };

struct RowDef
{
    int row;
    int labelId;
    int param;
    Unit unit;
    int unitIndex;
};

struct FrameDef
{
    int captionId;
    std::vector<RowDef> rows; // in screen order
};

// The six set-value frames, toggle index 0 to 5.
const FrameDef frameDefs[6] = {
    {323,
     {{0, 109, 19, Unit::CF, 1},
      {1, 128, 38, Unit::CF, 2},
      {2, 130, 40, Unit::Sec, 0},
      {3, 137, 47, Unit::None, 0},
      {4, 126, 36, Unit::None, 0}}},
    {324,
     {{0, 110, 20, Unit::CF, 3},
      {1, 129, 39, Unit::CF, 4},
      {2, 131, 41, Unit::Sec, 1},
      {3, 138, 48, Unit::None, 0},
      {4, 127, 37, Unit::None, 0}}},
    {325, {{0, 111, 21, Unit::Amp, 0}, {1, 143, 53, Unit::Amp, 1}}},
    {49,
     {{0, 151, 12, Unit::None, 0},
      {1, 103, 13, Unit::CF, 5},
      {2, 105, 15, Unit::Sec, 2},
      {3, 106, 16, Unit::Sec, 3},
      {4, 142, 52, Unit::Pct, 2},
      {5, 107, 17, Unit::Sec, 4},
      {6, 119, 29, Unit::Pct, 0},
      {7, 120, 30, Unit::Pct, 1},
      {8, 121, 31, Unit::CF, 6},
      {9, 141, 51, Unit::CF, 7}}},
    {50,
     {{0, 122, 32, Unit::None, 0},
      {1, 104, 14, Unit::None, 0},
      {2, 108, 18, Unit::Sec, 5},
      {3, 123, 33, Unit::Pct, 3},
      {4, 124, 34, Unit::Pct, 4},
      {5, 114, 24, Unit::CF, 8},
      {6, 125, 35, Unit::CF, 9}}},
    {45,
     {{16, 148, 58, Unit::CF, 15}, {17, 149, 59, Unit::CF, 16}, {18, 150, 60, Unit::CF, 17},
      {0, 112, 22, Unit::None, 0},  {1, 113, 23, Unit::CF, 10},  {2, 139, 49, Unit::None, 0},
      {3, 115, 25, Unit::CF, 11},   {4, 116, 26, Unit::CF, 12},  {5, 117, 27, Unit::None, 0},
      {6, 118, 28, Unit::Sec, 6},   {7, 132, 42, Unit::Rate, 0}, {8, 133, 43, Unit::Rate, 1},
      {9, 140, 50, Unit::None, 0},  {21, 166, 63, Unit::None, 0}, {10, 134, 44, Unit::None, 0},
      {15, 135, 45, Unit::None, 0}, {13, 146, 56, Unit::CF, 13}, {14, 147, 57, Unit::Min, 0},
      {11, 144, 54, Unit::None, 0}, {12, 145, 55, Unit::None, 0}, {19, 164, 61, Unit::None, 0},
      {20, 165, 62, Unit::None, 0}}},
};

// The edit buttons of each frame, in the order the toggle switches them.
const std::vector<int> toggleButtons[6] = {
    {9, 28, 30, 37, 26},
    {10, 27, 29, 31, 38},
    {11, 43},
    {2, 3, 5, 6, 42, 7, 19, 20, 21, 41},
    {4, 8, 14, 22, 23, 24, 25},
    {12, 13, 15, 16, 17, 18, 32, 33, 34, 35, 39, 40, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53},
};

// The frames on each tab of the set-value tab strip, top to bottom.
const std::vector<int> setValuePages[3] = {{0, 1, 2}, {3, 4}, {5}};

// Option bit that must be reported while online for toggles 1, 2 and 4.
uint8_t toggleOptionBit(int index)
{
    switch (index) {
    case 1: return OptionBits::B_Alarm2;
    case 2: return OptionBits::B_HeaterBurnout;
    case 4: return OptionBits::B_HeatCool;
    default: return 0;
    }
}

QIcon editIcon()
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(QColor(250, 210, 80));
    // A pencil: the operator's cue that the row can be edited.
    const QPointF body[] = {{3, 9}, {9, 3}, {11, 5}, {5, 11}};
    p.drawPolygon(body, 4);
    p.setBrush(QColor(60, 60, 60));
    const QPointF tip[] = {{3, 9}, {5, 11}, {2, 12}};
    p.drawPolygon(tip, 3);
    return QIcon(pm);
}

void keepPlaceWhenHidden(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QLabel *notice(const QString &text, const QColor &colour)
{
    auto *label = new QLabel(text);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    SetLabelBackground(label, colour);
    return label;
}

} // namespace

MainDisp::MainDisp(const QString &dataFolder, QWidget *parent, SessionPlacement placement)
    : QMainWindow(parent), m_dataFolder(dataFolder)
{
    RegisterMessageBoxes();
    // The session's parts hang under one root, which moves to the session's thread.
    QObject *sessionRoot = this;
    if (placement == SessionPlacement::OwnThread) {
        m_session = std::make_unique<SessionThread>(*this);
        sessionRoot = new QObject;
    }
    m_sessionTimers = new SessionTimers(sessionRoot);
    Timer1 = m_sessionTimers->Timer1;
    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2_Timer(Timer2, this, Picture2); });
    Timer3 = m_sessionTimers->Timer3;
    Timer4 = m_sessionTimers->Timer4;
    Timer5 = m_sessionTimers->Timer5;
    Timer6 = m_sessionTimers->Timer6;

    buildMenus();
    buildStatusBar();

    auto *central = new QWidget;
    auto *top = new QVBoxLayout(central);
    top->setContentsMargins(6, 6, 6, 0);
    SSTab1 = new SteadyTabWidget;
    SSTab1->addTab(buildMainTab(), QString());
    SSTab1->addTab(buildTraceTab(), QString());
    // The communication-error notice comes and goes with the exchanges: it has its own
    // place beside the tabs, kept while it is hidden, so nothing under the operator's
    // hand moves when it shows.
    Text_readmsg2 = notice(QString(), QColor(255, 200, 200));
    Text_readmsg2->setStyleSheet("color: rgb(192,0,0);");
    Text_readmsg2->setWordWrap(false);
    Text_readmsg2->setMinimumWidth(320);
    keepPlaceWhenHidden(Text_readmsg2);
    SSTab1->setCornerWidget(Text_readmsg2, Qt::TopRightCorner);
    top->addWidget(SSTab1, 1);
    Picture2 = new QLabel(central);
    Picture2->hide();
    setCentralWidget(central);

    // The settings store reads and restores the two tab positions through these.
    // The session's thread reaches the tabs through the window's thread, and stops
    // waiting for it once the window ends the session (the window then waits for the
    // session's thread). A call given up may still run later: it keeps its result in
    // a place of its own, not on the caller's stack.
    SetTabStrips({[this](int strip, int index) {
                      auto done = std::make_shared<bool>(false);
                      CallAndWait(
                          this,
                          [this, strip, index, done] {
                              QTabWidget *tabs = strip == 1 ? SSTab1 : SSTab2;
                              if (index < 0 || index >= tabs->count())
                                  return;
                              tabs->setCurrentIndex(index);
                              *done = true;
                          },
                          sessionEndingFlag());
                      return *done;
                  },
                  [this](int strip) {
                      auto index = std::make_shared<int>(0);
                      CallAndWait(
                          this,
                          [this, strip, index] { *index = (strip == 1 ? SSTab1 : SSTab2)->currentIndex(); },
                          sessionEndingFlag());
                      return *index;
                  }});

    auto fileDialog = [this](bool save) {
        QFileDialog dialog(this);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Overwriting is asked by the save itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDirectory(QDir(m_dataFolder).filePath(QStringLiteral("Setdata")));
        dialog.setNameFilter(QStringLiteral("*.vqm(data file) (*.vqm)"));
        dialog.setDefaultSuffix(QStringLiteral("vqm"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    chooseSaveFile = [fileDialog] { return fileDialog(true); };
    chooseOpenFile = [fileDialog] { return fileDialog(false); };

    Form_Load();
    alignSetValueColumns();
    // The left column is as wide as its captions need once, and stays so: texts and rows
    // that change with the controller's state never push the set-value tabs aside.
    m_leftColumn->setFixedWidth(m_leftColumn->sizeHint().width());
    // The search shows on a second line where it is; its panel keeps the height the
    // longest such text needs in this column, so the Cancel button stays where it is
    // while the search runs.
    Text_readmsg1->setText(LoadResString(261) + QLatin1Char('\n') +
                           ConnectionSearch::SearchPosition(8, QStringLiteral("19200"), ProtocolNo::ModbusAscii,
                                                            QStringLiteral("95")));
    Frame3->setFixedHeight(Frame3->heightForWidth(m_leftColumn->width()));
    Text_readmsg1->setText(LoadResString(261));
    Display = std::make_unique<MonitorDisplay>(*this);
    SessionHost &host = m_session ? m_session->sessionHost() : *this;
    Jobs = std::make_unique<RequestJobs>(host, *m_sessionTimers, sessionRoot);
    Search = std::make_unique<ConnectionSearch>(host, *m_sessionTimers, *Jobs, sessionRoot);
    for (const auto &[index, button] : Manuval)
        connect(button, &QPushButton::clicked, this, [this, i = index] {
            clickOnSession([this, i] { Jobs->Manuval_Click(i); }, ClickNeeds::Online);
        });
    connect(Cmd_ONOFF, &QPushButton::clicked, this, [this] {
        if (!m_session) {
            Search->Cmd_ONOFF_Click();
            return;
        }
        // During a search the button does nothing (the search notice's Cancel ends it);
        // a click taken only after the search would go on or off line unasked.
        if (m_searchShown)
            return;
        // Going offline ends a running transfer or round of special reads at its next
        // step, so the line is let go within an exchange. The button's face says what
        // the click means: the model's flag turns online at the start of going online,
        // and reaches the window with the first read, seconds before the face on a late
        // line; a second click on "Online" then must not take the program offline.
        const bool shownOnline = m_faceOnline;
        if (shownOnline)
            m_session->requestStop();
        clickOnSession([this, shownOnline] {
            // The click means the state the window showed: a session that has meanwhile got
            // there by itself (the watchdog, a second click) is not toggled back.
            if (Onlineflg == shownOnline)
                Search->Cmd_ONOFF_Click();
            Jobs->clearStopRequest();
        });
    });
    connect(mnuComset, &QAction::triggered, this,
            [this] { clickOnSession([this] { Search->mnuComset_Click(); }); });
    // The questions are the window's: asked at the click, whatever the line is doing; only
    // the transfer they start waits for it.
    connect(mnuUpload, &QAction::triggered, this, [this] {
        if (!m_session) {
            Search->mnuUpload_Click();
            return;
        }
        if (ConnectionSearch::confirmUpload())
            clickOnSession([this] { Search->queueUpload(); }, ClickNeeds::Transfer);
    });
    connect(mnuDownload, &QAction::triggered, this, [this] {
        if (!m_session) {
            Search->mnuDownload_Click();
            return;
        }
        if (const auto values = ConnectionSearch::confirmDownload())
            clickOnSession([this, values = *values] { Search->queueDownload(values); }, ClickNeeds::Transfer);
    });
    startConnectionSearch = [this] { onSession([this] { Search->StartupSearch(); }); };
    execSettingsDialog = [](SubDisp_comm &dialog) { dialog.exec(); };
    Edit = std::make_unique<EditEntry>(*this);
    Options = std::make_unique<OptionsLayout>(*this);
    resize(1180, 760);
    if (m_session)
        m_session->start(sessionRoot, Jobs.get());
}

const std::atomic<bool> *MainDisp::sessionEndingFlag() const
{
    return m_session ? m_session->endingFlag() : nullptr;
}

void MainDisp::onSession(std::function<void()> command)
{
    if (m_session)
        m_session->post(std::move(command));
    else
        command();
}

void MainDisp::clickOnSession(std::function<void()> command, ClickNeeds needs)
{
    if (!m_session) {
        command();
        return;
    }
    ++m_clicksOnSession;
    if (needs != ClickNeeds::Line)
        ++m_onlineClicksOnSession;
    updateWaitingSign();
    m_session->post([this, needs, command = std::move(command)] {
        // Also when the command ends in an error: the sign never outlives the click.
        // Behind the session's calls made before it (a poll's refresh among them), which
        // may still be on their way to the window.
        struct Done
        {
            MainDisp *w;
            ClickNeeds needs;
            ~Done()
            {
                // A transfer queued waits for its tick: the sign stays until it begins.
                const bool queued = needs == ClickNeeds::Transfer &&
                                    (ReqCode == TimerReq::Upload || ReqCode == TimerReq::DownloadOld);
                w->m_session->afterCallsOnWindow([w = w, needs = needs, queued] { w->clickTaken(needs, queued); });
            }
        } done{this, needs};
        command();
    });
}

void MainDisp::clickTaken(ClickNeeds needs, bool transferQueued)
{
    if (m_clicksOnSession > 0)
        --m_clicksOnSession;
    if (needs != ClickNeeds::Line && m_onlineClicksOnSession > 0)
        --m_onlineClicksOnSession;
    if (transferQueued)
        ++m_transfersAwaited;
    updateWaitingSign();
}

bool MainDisp::clickWaitsForController() const
{
    // A box of the session waits for the operator, not for the controller.
    if (m_operatorAsked > 0)
        return false;
    // Offline, a click that needs the program online cannot run: it waits for nothing.
    const int canRun = m_clicksOnSession - (m_faceOnline ? 0 : m_onlineClicksOnSession);
    return canRun > 0 || (m_faceOnline && m_transfersAwaited > 0);
}

void MainDisp::updateWaitingSign()
{
    if (!clickWaitsForController()) {
        m_waitingSignDelay->stop();
        m_waitingSign->hide();
        return;
    }
    if (m_waitingSign->isHidden() && !m_waitingSignDelay->isActive())
        m_waitingSignDelay->start();
}

void MainDisp::transferNoLongerAwaited()
{
    if (m_transfersAwaited == 0)
        return;
    m_transfersAwaited = 0;
    updateWaitingSign();
}

void MainDisp::askingOperator(bool asking)
{
    m_operatorAsked = std::max(0, m_operatorAsked + (asking ? 1 : -1));
    // A box in the middle of a transfer's start is the transfer's own: it has begun.
    if (asking)
        m_transfersAwaited = 0;
    updateWaitingSign();
}

MainDisp::~MainDisp()
{
    if (m_session) {
        // The session's thread ends first: until then it may reach anything below (the
        // tab strips, the window's parts). The jobs and the search are that thread's; it
        // releases them and closes the port as it ends. Commands still running there
        // reach them through these pointers, which are let go only once it has ended.
        m_session->stop();
        (void)Search.release();
        (void)Jobs.release();
    }
    SetTabStrips({});
    // Jobs and search are QObject children too; release them while the window is whole.
    Options.reset();
    Edit.reset();
    m_session.reset();
    Search.reset();
    Jobs.reset();
    Display.reset();
    if (VQ7RCom)
        VQ7RCom->PortClose();
}

// ------------------------------------------------------------------ building

void MainDisp::buildMenus()
{
    mnuFile = menuBar()->addMenu(QString());
    mnuUpload = mnuFile->addAction(QString());
    mnuDownload = mnuFile->addAction(QString());
    mnuFile->addSeparator();
    mnuSave = mnuFile->addAction(QString(), this, &MainDisp::mnuSave_Click);
    mnuLoad = mnuFile->addAction(QString(), this, &MainDisp::mnuLoad_Click);
    mnuFile->addSeparator();
    mnupsel = mnuFile->addAction(QString(), this, &MainDisp::mnupsel_Click);
    mnuFilePrint = mnuFile->addAction(QString(), this, &MainDisp::mnuFilePrint_Click);
    mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(QString(), this, &MainDisp::mnuExit_Click);

    mnuOnline = menuBar()->addMenu(QString());
    mnuTrace = mnuOnline->addAction(QString());
    mnuTrace->setCheckable(true);
    // The check mark is the record of a running trace: only the handler changes it, so
    // the toggle the menu makes on its own is taken back first.
    connect(mnuTrace, &QAction::triggered, this, [this](bool checked) {
        mnuTrace->setChecked(!checked);
        mnuTrace_Click();
    });

    mnuSet = menuBar()->addMenu(QString());
    mnuComset = mnuSet->addAction(QString());
    mnuSet->addSeparator();
    mnuOpset = mnuSet->addAction(QString(), this, &MainDisp::mnuOpset_Click);

    mnuHelp = menuBar()->addMenu(QString());
    mnuHelp2 = mnuHelp->addAction(QString(), this, &MainDisp::mnuHelp2_Click);
    mnuHelp->addSeparator();
    mnuVer = mnuHelp->addAction(QString(), this, &MainDisp::mnuVer_Click);
}

void MainDisp::buildStatusBar()
{
    const int widths[4] = {60, 160, 160, 0};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel;
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setMinimumWidth(widths[i]);
        if (i < 3)
            statusBar()->addWidget(m_panels[i]);
        else
            statusBar()->addWidget(m_panels[i], 1);
    }
    // A click the session takes only after the running exchanges says so here, so that
    // it is never taken for lost; a click taken at once shows nothing.
    m_waitingSign = new QLabel;
    m_waitingSign->setObjectName(QStringLiteral("waitingSign"));
    m_waitingSign->hide();
    statusBar()->addPermanentWidget(m_waitingSign);
    m_waitingSignDelay = new QTimer(this);
    m_waitingSignDelay->setSingleShot(true);
    m_waitingSignDelay->setInterval(waitingSignDelayMs);
    connect(m_waitingSignDelay, &QTimer::timeout, this, [this] {
        if (!clickWaitsForController())
            return;
        m_waitingSign->setText(LoadResString(840));
        m_waitingSign->show();
    });
}

QLabel *MainDisp::valueLabel()
{
    auto *label = new ValueField;
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(110);
    label->setMargin(2);
    SetLabelBackground(label, Qt::white);
    return label;
}

QPushButton *MainDisp::editButton(int index)
{
    static const QIcon icon = editIcon();
    auto *button = new QPushButton;
    button->setIcon(icon);
    button->setFixedSize(24, 22);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(QStringLiteral("Cmd_set(%1)").arg(index));
    Cmd_set.add(index, button);
    return button;
}

QGroupBox *MainDisp::buildFrame1()
{
    Frame1 = new QGroupBox;
    auto *grid = new QGridLayout(Frame1);
    grid->setHorizontalSpacing(8);
    // Tight rows: with the step buttons' place kept, the window still holds the left
    // column and the progress panel at its opening size.
    grid->setVerticalSpacing(3);

    Cmd_ONOFF = new QPushButton;
    Cmd_ONOFF->setMinimumHeight(34);
    Cmd_ONOFF->setFocusPolicy(Qt::TabFocus);
    Label2 = notice(QString(), Qt::white);
    Label4 = notice(QString(), Qt::white);
    grid->addWidget(Cmd_ONOFF, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(Label4, 0, 2, 1, 3);

    auto heading = [](const QString &text) {
        auto *l = new QLabel(text);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    auto unit = [](const QString &text) { return new QLabel(text); };

    Label3.add(5, heading(QStringLiteral("PV")));
    Text_PV = valueLabel();
    QFont big = Text_PV->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    Text_PV->setFont(big);
    Text_PV->setMinimumHeight(48);
    Text_PV->setStyleSheet("color: rgb(200,0,0);");
    Label_CF.add(0, unit(QString()));
    grid->addWidget(Label3(5), 1, 0);
    grid->addWidget(Text_PV, 1, 1, 1, 2);
    grid->addWidget(Label_CF(0), 1, 3);

    Label3.add(6, heading(QStringLiteral("SV")));
    Text_SV.add(0, valueLabel());
    QFont mid = Text_SV(0)->font();
    mid.setPointSizeF(mid.pointSizeF() * 1.5);
    mid.setBold(true);
    Text_SV(0)->setFont(mid);
    Text_SV(0)->setStyleSheet("color: rgb(0,120,0);");
    grid->addWidget(Label3(6), 2, 0);
    grid->addWidget(Text_SV(0), 2, 1, 1, 2);

    // The main set value keeps its unit in the unit column and its edit button in a
    // column of its own, so neither touches the value.
    Label3.add(0, new QLabel);
    Text_SV.add(1, valueLabel());
    Label_CF.add(14, unit(QString()));
    m_unitOf[Param::SV] = Label_CF(14);
    grid->addWidget(Label3(0), 3, 0);
    grid->addWidget(Text_SV(1), 3, 1, 1, 2);
    grid->addWidget(Label_CF(14), 3, 3);
    grid->addWidget(editButton(1), 3, 4);

    Label23 = heading(QStringLiteral("OUT 1"));
    Label58 = heading(QStringLiteral("OUT 2"));
    Text_MV.add(0, valueLabel());
    Text_MV.add(1, valueLabel());
    Label18.add(0, unit(QStringLiteral("%")));
    Label18.add(1, unit(QStringLiteral("%")));
    grid->addWidget(Label23, 4, 0);
    grid->addWidget(Text_MV(0), 4, 1, 1, 2);
    grid->addWidget(Label18(0), 4, 3);
    grid->addWidget(Label58, 5, 0);
    grid->addWidget(Text_MV(1), 5, 1, 1, 2);
    grid->addWidget(Label18(1), 5, 3);

    Lbl_HB.add(0, heading(QStringLiteral("HB1")));
    Lbl_HB.add(1, heading(QStringLiteral("HB2")));
    Text_HB.add(1, valueLabel());
    Text_HB.add(2, valueLabel());
    Label_HB.add(2, unit(QStringLiteral("A")));
    Label_HB.add(3, unit(QStringLiteral("A")));
    grid->addWidget(Lbl_HB(0), 6, 0);
    grid->addWidget(Text_HB(1), 6, 1, 1, 2);
    grid->addWidget(Label_HB(2), 6, 3);
    grid->addWidget(Lbl_HB(1), 7, 0);
    grid->addWidget(Text_HB(2), 7, 1, 1, 2);
    grid->addWidget(Label_HB(3), 7, 3);

    // Units get the room of the widest of them, whatever the input type shows.
    const QFontMetrics unitMetrics(Label_CF(0)->font());
    int unitWidth = 0;
    for (const QString &text : {LoadResString(215), LoadResString(216), QStringLiteral("%"), QStringLiteral("A")})
        unitWidth = qMax(unitWidth, unitMetrics.horizontalAdvance(text));
    grid->setColumnMinimumWidth(3, unitWidth + 4);

    auto *lamps = new QHBoxLayout;
    const char *lampCaptions[5] = {"EVT1", "EVT2", "UP", "DOWN", "HB"};
    for (int i = 0; i < 5; ++i) {
        auto *lamp = notice(QString::fromLatin1(lampCaptions[i]), QColor(0xE0, 0xE0, 0xE0));
        lamp->setMinimumWidth(46);
        lbl_alm.add(i, lamp);
        lamps->addWidget(lamp);
    }
    Label_atm = notice(QStringLiteral("AT"), QColor(0xE0, 0xE0, 0xE0));
    Label_atm->setMinimumWidth(46);
    lamps->addWidget(Label_atm);
    grid->addLayout(lamps, 8, 0, 1, 5);

    Label_OUTOFF = notice(QString(), QColor(0xC0, 0xFF, 0xC0));
    Label5 = notice(QString(), Qt::white);
    grid->addWidget(Label_OUTOFF, 9, 0, 1, 2);
    grid->addWidget(Label5, 9, 2, 1, 3);

    // The step buttons of manual control: increases above, decreases below, the largest
    // step first.
    auto *manual = new QGridLayout;
    manual->setSpacing(4);
    const char *steps[6] = {"+1.0", "+0.1", "-0.1", "-1.0", "+10.0", "-10.0"};
    const int places[6][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 1}, {0, 0}, {1, 0}};
    for (int i = 0; i < 6; ++i) {
        auto *b = new QPushButton(QString::fromLatin1(steps[i]));
        b->setFocusPolicy(Qt::TabFocus);
        b->setMinimumWidth(48);
        Manuval.add(i, b);
        manual->addWidget(b, places[i][0], places[i][1]);
    }
    grid->addLayout(manual, 10, 0, 1, 5);

    // Whatever the controller's options and control mode show or hide here keeps its
    // place, so nothing on the window moves when they change.
    std::vector<QWidget *> keepPlace = {Label58,     Text_MV(1), Label18(1), Lbl_HB(0),   Text_HB(1),
                                        Label_HB(2), Lbl_HB(1),  Text_HB(2), Label_HB(3), Label_atm};
    for (const auto &[i, lamp] : lbl_alm)
        keepPlace.push_back(lamp);
    for (const auto &[i, b] : Manuval)
        keepPlace.push_back(b);
    for (QWidget *widget : keepPlace) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    return Frame1;
}

QGroupBox *MainDisp::buildFrame2()
{
    Frame2 = new QGroupBox;
    auto *grid = new QGridLayout(Frame2);
    grid->setVerticalSpacing(3);
    for (int i = 0; i < 6; ++i) {
        Lbl_com.add(i, new QLabel);
        auto *value = valueLabel();
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Lbl_comm.add(i, value);
        grid->addWidget(Lbl_com(i), i, 0);
        grid->addWidget(Lbl_comm(i), i, 1);
    }
    return Frame2;
}

QWidget *MainDisp::buildSetValueTabs()
{
    QGroupBox **frames[6] = {&Frame_Alarm1, &Frame_Alarm2, &Frame_HB, &Frame_Heat, &Frame_Cool, &Frame_Other};
    ControlArray<QLabel> *rowLabels[6] = {&Label_Alm1, &Label_Alm2, &Label_Alm_HB, &Label_pid, &Label_cool, &Label_oth};
    ControlArray<QLabel> *valueLabels[6] = {&Label_A1val, &Label_A2val, &Label_HBval,
                                            &Label_pidval, &Label_coolval, &Label_othval};

    // The frames are display-only most of the time; their texts are what the operator
    // reads, so they keep the normal text colour and only the edit buttons look inert.
    QPalette readable = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));

    std::vector<QWidget *> framePanels;
    for (int f = 0; f < 6; ++f) {
        auto *frame = new QGroupBox;
        frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        frame->setPalette(readable);
        *frames[f] = frame;
        // Columns: caption, value, unit, edit button. A choice has no unit and takes the
        // value and unit columns; the unit column takes the spare width, so the edit
        // buttons of a page stand in one line at its right.
        auto *grid = new QGridLayout(frame);
        grid->setVerticalSpacing(3);
        grid->setHorizontalSpacing(8);
        for (size_t i = 0; i < frameDefs[f].rows.size(); ++i) {
            const RowDef &r = frameDefs[f].rows[i];
            const int gridRow = int(i);
            auto *label = new QLabel;
            auto *value = valueLabel();
            rowLabels[f]->add(r.row, label);
            valueLabels[f]->add(r.row, value);
            grid->addWidget(label, gridRow, 0);
            if (ParamTable(r.param).edit == EditKind::Choice) {
                // Choice texts read from the left and need the room.
                value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                grid->addWidget(value, gridRow, 1, 1, 2);
            } else {
                value->setFixedWidth(110);
                grid->addWidget(value, gridRow, 1);
            }
            QLabel *unitLabel = nullptr;
            switch (r.unit) {
            case Unit::CF: unitLabel = new QLabel; Label_CF.add(r.unitIndex, unitLabel); break;
            case Unit::Sec: unitLabel = new QLabel; Label1.add(r.unitIndex, unitLabel); break;
            case Unit::Pct: unitLabel = new QLabel(QStringLiteral("%")); Label21.add(r.unitIndex, unitLabel); break;
            case Unit::Rate: unitLabel = new QLabel; Label_UD.add(r.unitIndex, unitLabel); break;
            case Unit::Amp: unitLabel = new QLabel(QStringLiteral("A")); Label_HB.add(r.unitIndex, unitLabel); break;
            case Unit::Min: unitLabel = new QLabel; Label_Min = unitLabel; break;
            case Unit::None: break;
            }
            if (unitLabel) {
                m_unitOf[r.param] = unitLabel;
                grid->addWidget(unitLabel, gridRow, 2);
            }
            grid->addWidget(editButton(r.param - 10), gridRow, 3);
        }
        grid->setColumnMinimumWidth(2, 72);
        grid->setColumnStretch(2, 1);

        auto *panel = new QWidget;
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto *v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        auto *toggle = new QPushButton;
        // Drawn pressed while its frame is editable; Cmd_True_Click decides the state.
        toggle->setCheckable(true);
        Cmd_True.add(f, toggle);
        connect(toggle, &QPushButton::clicked, this, [this, f] { Cmd_True_Click(f); });
        auto *head = new QHBoxLayout;
        head->addWidget(toggle);
        head->addStretch(1);
        v->addLayout(head);
        v->addWidget(frame);
        framePanels.push_back(panel);
    }

    // One column of frames a page, as wide as the tab: every value, unit and edit button
    // stays in sight at the window's size, and a long page scrolls down.
    SSTab2 = new SteadyTabWidget;
    for (const auto &page : setValuePages) {
        auto *w = new QWidget;
        auto *column = new QVBoxLayout(w);
        // Thin margins above and below: the longest page, "Other information" with every
        // row, stands whole at the window's opening size.
        column->setContentsMargins(9, 4, 9, 4);
        for (int f : page)
            column->addWidget(framePanels[size_t(f)]);
        column->addStretch(1);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(w);
        SSTab2->addTab(scroll, QString());
    }
    return SSTab2;
}

void MainDisp::alignSetValueColumns()
{
    // All frames share the width of their caption column, so values, units and buttons
    // line up down a page and stay in place from one tab to the next.
    QGroupBox *frames[6] = {Frame_Alarm1, Frame_Alarm2, Frame_HB, Frame_Heat, Frame_Cool, Frame_Other};
    ControlArray<QLabel> *rowLabels[6] = {&Label_Alm1, &Label_Alm2, &Label_Alm_HB,
                                          &Label_pid,  &Label_cool, &Label_oth};
    int width = 0;
    for (int f = 0; f < 6; ++f)
        for (const auto &[row, label] : *rowLabels[f])
            width = qMax(width, label->sizeHint().width());
    for (QGroupBox *frame : frames)
        static_cast<QGridLayout *>(frame->layout())->setColumnMinimumWidth(0, width);
}

QWidget *MainDisp::buildPanels(bool traceTab)
{
    auto *progress = new QGroupBox;
    auto *pv = new QVBoxLayout(progress);
    auto *bar = new QProgressBar;
    bar->setRange(0, 60);
    auto *msg = new QLabel;
    pv->addWidget(msg);
    pv->addWidget(bar);

    auto *search = new QGroupBox;
    auto *searchText = new QLabel;
    searchText->setWordWrap(true);
    auto *cancel = new QPushButton;

    auto *keys = notice(QString(), QColor(255, 255, 192));
    // The panels come and go with transfers, searches and refused writes; their places
    // are kept while they are hidden, so nothing around them ever changes size under the
    // operator.
    for (QWidget *panel : {static_cast<QWidget *>(progress), static_cast<QWidget *>(msg),
                           static_cast<QWidget *>(search), static_cast<QWidget *>(keys)})
        keepPlaceWhenHidden(panel);

    auto *panels = new QWidget;
    if (traceTab) {
        // Across the foot of the chart, side by side.
        auto *sv = new QHBoxLayout(search);
        sv->addWidget(searchText, 1);
        sv->addWidget(cancel);
        auto *h = new QHBoxLayout(panels);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(progress, 1);
        h->addWidget(search, 1);
        h->addWidget(keys, 1);
        Frame5 = progress;
        ProgressBar2 = bar;
        Lbl_UPmsg2 = msg;
        Frame6 = search;
        Text_readmsg4 = searchText;
        Command2 = cancel;
        Text_readmsg5 = keys;
        connect(Command2, &QPushButton::clicked, this, &MainDisp::Command2_Click);
    } else {
        // Under the communication information, in the room the left column has to spare:
        // the set-value pages keep the whole height of the tab. A search and a transfer
        // never run at once, so their panels share one place; a refused write can come
        // during a transfer, so its notice has a place of its own.
        auto *sv = new QVBoxLayout(search);
        sv->setContentsMargins(6, 4, 6, 4);
        sv->setSpacing(2);
        sv->addWidget(searchText, 1, Qt::AlignTop);
        sv->addWidget(cancel, 0, Qt::AlignRight);
        pv->setContentsMargins(6, 4, 6, 4);
        pv->setSpacing(2);
        pv->addStretch(1);
        auto *grid = new QGridLayout(panels);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(progress, 0, 0);
        grid->addWidget(search, 0, 0);
        grid->addWidget(keys, 1, 0);
        // As wide as the column the frames above make, not wider.
        for (QWidget *panel : {static_cast<QWidget *>(progress), static_cast<QWidget *>(search),
                               static_cast<QWidget *>(keys)}) {
            QSizePolicy policy = panel->sizePolicy();
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
            panel->setSizePolicy(policy);
        }
        Frame4 = progress;
        ProgressBar1 = bar;
        Lbl_UPmsg = msg;
        Frame3 = search;
        Text_readmsg1 = searchText;
        Command1 = cancel;
        Text_readmsg3 = keys;
        connect(Command1, &QPushButton::clicked, this, &MainDisp::Command1_Click);
    }
    return panels;
}

QWidget *MainDisp::buildMainTab()
{
    auto *tab = new QWidget;
    auto *h = new QHBoxLayout(tab);
    h->setContentsMargins(6, 6, 6, 6);
    m_leftColumn = new QWidget;
    auto *left = new QVBoxLayout(m_leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(buildFrame1());
    left->addWidget(buildFrame2());
    left->addStretch(1);
    left->addWidget(buildPanels(false));
    h->addWidget(m_leftColumn, 0);
    h->addWidget(buildSetValueTabs(), 1);
    return tab;
}

QWidget *MainDisp::buildTraceTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    Tavrel_ChartCtl1 = new Tavrel_ChartCtl(m_dataFolder);
    Tavrel_ChartCtl1->setHost(this);
    v->addWidget(Tavrel_ChartCtl1, 1);
    v->addWidget(buildPanels(true));
    return tab;
}

// ------------------------------------------------------------------ lifecycle

void MainDisp::Form_Load()
{
    setWindowTitle(LoadResString(1));

    mnuFile->setTitle(LoadResString(3));
    mnuUpload->setText(LoadResString(4));
    mnuDownload->setText(LoadResString(5));
    mnuSave->setText(LoadResString(6));
    mnuLoad->setText(LoadResString(7));
    mnupsel->setText(LoadResString(32));
    mnuFilePrint->setText(LoadResString(33));
    mnuExit->setText(LoadResString(8));
    mnuOnline->setTitle(LoadResString(9));
    mnuTrace->setText(LoadResString(11));
    mnuSet->setTitle(LoadResString(12));
    mnuComset->setText(LoadResString(13));
    mnuOpset->setText(LoadResString(14));
    mnuHelp->setTitle(LoadResString(15));
    mnuHelp2->setText(LoadResString(16));
    mnuVer->setText(LoadResString(17));

    SSTab1->setTabText(0, LoadResString(41));
    SSTab1->setTabText(1, LoadResString(42));
    SSTab2->setTabText(0, LoadResString(43));
    SSTab2->setTabText(1, LoadResString(44));
    SSTab2->setTabText(2, LoadResString(45));

    Frame1->setTitle(LoadResString(306));
    Label3(0)->setText(LoadResString(101));
    Frame2->setTitle(LoadResString(263));
    for (int i = 0; i < 6; ++i)
        Lbl_com(i)->setText(LoadResString(264 + i));

    QGroupBox *frames[6] = {Frame_Alarm1, Frame_Alarm2, Frame_HB, Frame_Heat, Frame_Cool, Frame_Other};
    ControlArray<QLabel> *rowLabels[6] = {&Label_Alm1, &Label_Alm2, &Label_Alm_HB, &Label_pid, &Label_cool, &Label_oth};
    for (int f = 0; f < 6; ++f) {
        frames[f]->setTitle(LoadResString(frameDefs[f].captionId));
        Cmd_True(f)->setText(LoadResString(frameDefs[f].captionId));
        for (const RowDef &r : frameDefs[f].rows)
            (*rowLabels[f])(r.row)->setText(LoadResString(r.labelId));
    }
    Command1->setText(LoadResString(30));
    Command2->setText(LoadResString(30));

    for (const auto &[i, l] : Label1)
        l->setText(LoadResString(374));
    for (const auto &[i, l] : Label_CF)
        l->setText(LoadResString(215));
    for (const auto &[i, l] : Label_UD)
        l->setText(LoadResString(335));
    Label_Min->setText(LoadResString(401));

    Text_readmsg1->setText(LoadResString(261));
    Text_readmsg2->setText(LoadResString(451));
    Text_readmsg3->setText(LoadResString(452));
    Text_readmsg4->setText(LoadResString(261));
    Text_readmsg5->setText(LoadResString(452));

    setPanelText(3, LoadResString(91));

    showConnectionFace(false, false);
    Label_OUTOFF->setText(LoadResString(327));

    for (int index = 2; index <= 53; ++index) {
        if (index != 36)
            Cmd_set(index)->setEnabled(false);
    }

    // The state before any communication: timers off, frames display-only, panels hidden.
    for (QTimer *t : {Timer1, Timer2, Timer3, Timer4, Timer5, Timer6})
        t->stop();
    for (QGroupBox *f : frames)
        f->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(Frame3), static_cast<QWidget *>(Frame4),
                       static_cast<QWidget *>(Frame5), static_cast<QWidget *>(Frame6),
                       static_cast<QWidget *>(Text_readmsg2), static_cast<QWidget *>(Text_readmsg3),
                       static_cast<QWidget *>(Text_readmsg5)})
        w->hide();
    for (const auto &[i, b] : Manuval)
        b->hide();
}

void MainDisp::system_init() { ConfigureChartAtStartup(*Tavrel_ChartCtl1); }

void MainDisp::Form_Unload(int16_t &Cancel)
{
    setPanelText(1, QString());
    RegWriteTabs(SSTab1->currentIndex(), SSTab2->currentIndex());
    if (Connectflg)
        RegWriteStation();
    if (Protocol == ProtocolNo::Native)
        Protocol = SaveProtocol;
    RegWriteProtocol();

    MessageRequest ask;
    ask.text = LoadResString(95);
    ask.title = LoadResString(1);
    ask.icon = MessageRequest::Icon::Question;
    ask.buttons = MessageRequest::Buttons::YesNo;
    // A box of the session (the watchdog's notice on a line that has just died) waits
    // until the question is answered: opened over it, it would take the operator's Yes.
    if (m_session)
        m_session->holdWaitsOnWindow(true);
    const MessageAnswer answer = Messages().show(ask);
    if (answer == MessageAnswer::Yes) {
        Beep();
        if (Connectflg)
            Connectflg = false;
        if (m_session) {
            // The session ends on its thread: its timers stop and the port closes there.
            m_ending = true;
            m_session->stop();
        } else if (PortOpenflg) {
            Timer1->stop();
            Timer5->stop();
            Timer6->stop();
            if (VQ7RCom)
                VQ7RCom->PortClose();
        }
        // The communication object stays until the event loop has unwound, so a job
        // that was waiting when the close came never returns onto a released object;
        // it sees programEnding() and stops.
        m_ending = true;
        for (QTimer *t : findChildren<QTimer *>())
            t->stop();
        hide();
        QCoreApplication::exit(0);
        return;
    }
    if (m_session)
        m_session->holdWaitsOnWindow(false);
    Beep();
    if (!Connectflg) {
        onSession([this] {
            if (!PortOpenflg)
                return;
            Timer1->start();
            Timer5->start();
            Timer6->start();
            if (VQ7RCom)
                VQ7RCom->PortOpen();
        });
        mnuFile->setEnabled(true);
        mnuOnline->setEnabled(true);
        mnuSet->setEnabled(true);
    }
    Cancel = -1;
}

void MainDisp::closeEvent(QCloseEvent *event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    int16_t cancel = 0;
    Form_Unload(cancel);
    if (cancel)
        event->ignore();
    else
        event->accept();
}

// ------------------------------------------------------------------ handlers

void MainDisp::Command1_Click()
{
    Beep();
    cancelOnSession();
}

void MainDisp::Command2_Click()
{
    Beep();
    cancelOnSession();
}

void MainDisp::cancelOnSession()
{
    // The search looks at the flag between its probes: it is set on the session's side
    // at once, not after the search.
    if (m_session)
        m_session->urgent([] { Cancelflg = true; });
    else
        Cancelflg = true;
}

void MainDisp::Cmd_True_Click(int Index)
{
    QGroupBox *frames[6] = {Frame_Alarm1, Frame_Alarm2, Frame_HB, Frame_Heat, Frame_Cool, Frame_Other};
    // A click has already flipped the button; it shows what its frame really is, also
    // after a refusal.
    const auto showToggleStates = [&] {
        for (int f = 0; f < 6; ++f)
            Cmd_True(f)->setChecked(!frames[f]->testAttribute(Qt::WA_ForceDisabled));
    };
    if (!Setdataflg) {
        showToggleStates();
        MsgNotice({717, 718, 719});
        Beep();
        return;
    }
    if (Index >= 0 && Index <= 5) {
        const uint8_t bit = toggleOptionBit(Index);
        const bool refused = bit != 0 && Onlineflg && (uint8_t(Mon_option1 & 0xFF) & bit) == 0;
        if (!refused) {
            QGroupBox *frame = frames[Index];
            const bool enable = frame->testAttribute(Qt::WA_ForceDisabled); // its own flag, not the parent's
            frame->setEnabled(enable);
            for (int b : toggleButtons[Index])
                Cmd_set(b)->setEnabled(enable);
        }
    }
    showToggleStates();
    SSTab2->setFocus();
}

void MainDisp::mnuOpset_Click()
{
    if (Onlineflg) {
        MsgNotice({163});
        return;
    }
    Beep();
    if (showModelOptions)
        showModelOptions();
}

QString MainDisp::helpFileName() const
{
    return LoadResString(41) == QLatin1String("Main display") ? QStringLiteral("VQ Monitor_E")
                                                              : QStringLiteral("VQ Monitor_J");
}

void MainDisp::mnuHelp2_Click()
{
    Beep();
    if (!m_help)
        m_help = new HelpViewer(this);
    m_help->showContents(helpFileName());
}

void MainDisp::mnupsel_Click()
{
    Beep();
    if (SelectPrinter(this) == PrinterChoice::Failed)
        MsgNotice({57});
}

void MainDisp::mnuFilePrint_Click()
{
    Beep();
    StartWindowPrint(this, Timer2);
}

void MainDisp::mnuTrace_Click()
{
    Beep();
    if (!Onlineflg) {
        MsgNotice({159});
        return;
    }
    mnuTrace->setChecked(!mnuTrace->isChecked());
    Tavrel_ChartCtl1->auto_run();
}

void MainDisp::mnuVer_Click()
{
    Beep();
    SubDisp_About about(this);
    about.exec();
}

void MainDisp::mnuExit_Click()
{
    int16_t cancel = 0;
    Form_Unload(cancel);
}

void MainDisp::FocusSSTab1() { SSTab1->setFocus(); }

// ------------------------------------------------------------------ connection face, transfers

namespace {
// Monitoring state colours, given as 0xBBGGRR values.
constexpr uint32_t onlineLabelBgr = 0xC0FFFF;
constexpr uint32_t offlineLabelBgr = 0xFFFFFF;
constexpr uint32_t onlineButtonBgr = 0xFF0000;
} // namespace

void MainDisp::showConnectionFace(bool online, bool resetButtonPalette)
{
    auto state = [](QLabel *label, int textId, uint32_t bgr) {
        label->setText(LoadResString(textId));
        SetLabelBackground(label, ColourFromBgr(bgr));
    };
    m_faceOnline = online;
    if (online) {
        state(Label4, 162, onlineLabelBgr);
        mnuComset->setEnabled(false);
        mnuOpset->setEnabled(false);
        Cmd_ONOFF->setText(LoadResString(75));
        const QColor button = ColourFromBgr(onlineButtonBgr);
        Cmd_ONOFF->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: white; }").arg(button.name()));
        state(Label2, 74, onlineLabelBgr);
        // The log stopped by going offline is history once online again; a trace the
        // operator starts says so itself.
        if (panelText(2) == LoadResString(832))
            setPanelText(2, QString());
        updateWaitingSign();
        return;
    }
    // Offline, a queued transfer never begins.
    m_transfersAwaited = 0;
    updateWaitingSign();
    mnuComset->setEnabled(true);
    mnuOpset->setEnabled(true);
    Cmd_ONOFF->setText(LoadResString(74));
    // Going online dressed the button with a style sheet; its offline face has none.
    Cmd_ONOFF->setStyleSheet(QString());
    if (resetButtonPalette)
        Cmd_ONOFF->setPalette(QApplication::palette(Cmd_ONOFF));
    setPanelText(1, QString());
    state(Label2, 75, offlineLabelBgr);
    state(Label4, 161, offlineLabelBgr);
    // An error of a line that is no longer in use is not left on the window.
    Text_readmsg2->hide();
}

void MainDisp::showCommErrorNotice(bool shown)
{
    if (!shown) {
        Text_readmsg2->hide();
        return;
    }
    Text_readmsg2->setText(LoadResString(451));
    Text_readmsg2->show();
}

void MainDisp::showKeyOperationNotice(bool shown)
{
    // A download refused because the keys are operated ends with this notice.
    if (shown)
        transferNoLongerAwaited();
    Text_readmsg3->setVisible(shown);
    Text_readmsg5->setVisible(shown);
}

void MainDisp::showSearchNotice(bool shown, const QString &text)
{
    m_searchShown = shown;
    Text_readmsg1->setText(text);
    Text_readmsg4->setText(text);
    Frame3->setVisible(shown);
    Frame6->setVisible(shown);
}

void MainDisp::showTransfer(int textId)
{
    transferNoLongerAwaited();
    Frame4->show();
    Lbl_UPmsg->show();
    Lbl_UPmsg->setText(LoadResString(textId));
    Frame5->show();
    Lbl_UPmsg2->show();
    Lbl_UPmsg2->setText(LoadResString(textId));
    setPanelText(4, LoadResString(textId));
    setPanelText(1, QString());
}

void MainDisp::showTransferProgress(int value)
{
    ProgressBar1->show();
    ProgressBar2->show();
    setTransferProgress(value);
}

void MainDisp::setTransferProgress(int value)
{
    ProgressBar1->setValue(value);
    ProgressBar2->setValue(value);
}

void MainDisp::hideTransfer(TransferParts parts)
{
    transferNoLongerAwaited();
    Frame4->hide();
    Frame5->hide();
    if (parts != TransferParts::FramesAndBars) {
        Lbl_UPmsg->hide();
        Lbl_UPmsg2->hide();
    }
    if (parts != TransferParts::FramesAndTexts) {
        ProgressBar1->hide();
        ProgressBar2->hide();
    }
}

QLabel *MainDisp::unitLabelOf(int param) const
{
    const auto it = m_unitOf.find(param);
    return it == m_unitOf.end() ? nullptr : it->second;
}

bool MainDisp::TraceMenuChecked() const { return mnuTrace->isChecked(); }

void MainDisp::SetTraceMenuChecked(bool checked) { mnuTrace->setChecked(checked); }

QString MainDisp::LogFileName() const { return ::LogFileName(); }

// A poll clears panel 1 and sets it again within one tick; the panels show the texts
// as they stand when the tick is over, so that "OK" after "OK" paints nothing.
void MainDisp::setPanelText(int panel, const QString &text)
{
    if (panel < 1 || panel > 4)
        return;
    m_panelTexts[panel - 1] = text;
    emit panelTextSet(panel, text);
    // A text the panel already shows (the poll's "OK" at every read) asks for nothing.
    if (m_panelsPending || m_panels[panel - 1]->text() == text)
        return;
    m_panelsPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_panelsPending = false;
            for (int i = 0; i < 4; ++i)
                if (m_panels[i]->text() != m_panelTexts[i])
                    m_panels[i]->setText(m_panelTexts[i]);
        },
        Qt::QueuedConnection);
}

QString MainDisp::panelText(int panel) const
{
    return (panel >= 1 && panel <= 4) ? m_panelTexts[panel - 1] : QString();
}

// ------------------------------------------------------------------ the session's other needs

void MainDisp::setMenusEnabled(bool enabled)
{
    mnuFile->setEnabled(enabled);
    mnuOnline->setEnabled(enabled);
    mnuSet->setEnabled(enabled);
}

void MainDisp::enableConnectedCommands()
{
    for (QAction *a : {mnuUpload, mnuDownload, mnuSave, mnuLoad, mnuTrace})
        a->setEnabled(true);
    Cmd_set(1)->setEnabled(true);
}

void MainDisp::setWaitCursor(bool shown)
{
    if (shown)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainDisp::clearWaitCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void MainDisp::showCommInformation(const CommInformation &info)
{
    Lbl_comm(0)->setText(info.port);
    Lbl_comm(1)->setText(info.speed);
    Lbl_comm(2)->setText(info.dataBitsAndParity);
    Lbl_comm(3)->setText(info.stopBits);
    Lbl_comm(4)->setText(info.station);
    Lbl_comm(5)->setText(info.protocol);
}

void MainDisp::chartAfterMonitorRead() { Tavrel_ChartCtl1->setChartMaxCh(0); }
void MainDisp::refreshAfterPoll()
{
    // The poll runs only when no transfer is queued.
    transferNoLongerAwaited();
    Display->SelectDispItem();
}
void MainDisp::framesMayHaveChanged() { Display->invalidateFrames(); }
void MainDisp::forgetMonitorValues() { Display->forgetMonitorValues(); }
void MainDisp::redrawSetValueFrames() { Display->Disp_SStab2(int16_t(SSTab2->currentIndex())); }

bool MainDisp::stopTrace()
{
    if (!mnuTrace->isChecked())
        return false;
    mnuTrace->setChecked(false);
    Tavrel_ChartCtl1->auto_run();
    // Going offline ended the log, not the operator: the logging panel says so until a
    // trace starts again.
    setPanelText(2, LoadResString(832));
    return true;
}

void MainDisp::focusFirstTab() { SSTab1->setFocus(); }

void MainDisp::runCommSettingsDialog()
{
    SubDisp_comm dialog(this);
    dialog.Cmb_port->setCurrentIndex(ComPortNo >= 1 && ComPortNo <= 8 ? ComPortNo - 1 : -1);
    int16_t station = 0;
    if (!ParseStoredNumber(strAdr, station))
        station = 0;
    dialog.Cmb_No->setCurrentIndex(station >= 1 && station <= 95 ? station - 1 : -1);
    dialog.Option1[Speed == QLatin1String("9600") ? 0 : 1]->setChecked(true);
    dialog.Option3[Databit == QLatin1String("7") ? 0 : 1]->setChecked(true);
    dialog.Option4[Stopbit == QLatin1String("1") ? 0 : 1]->setChecked(true);
    if (Parity == QLatin1String("EVEN"))
        dialog.Option2[0]->setChecked(true);
    else if (Parity == QLatin1String("ODD"))
        dialog.Option2[1]->setChecked(true);
    else if (Parity == QLatin1String("NONE"))
        dialog.Option2[2]->setChecked(true);
    dialog.Cmb_protocol->setCurrentIndex(Protocol == 0 ? 0 : (Protocol == 1 ? 1 : 2));
    execSettingsDialog(dialog);
}

void MainDisp::saveSetValues() { mnuSave_Click(); }

void MainDisp::unloadWindow()
{
    int16_t cancel = 0;
    Form_Unload(cancel);
}

// ------------------------------------------------------------------ set-value files

void MainDisp::mnuSave_Click()
{
    // A file holds one value a line and has no way to mark one as not known: while the
    // window holds a value the controller was not seen to take or report, nothing is
    // written rather than a value that was never the controller's.
    if (!Setdataflg || !SetKnown.allFileValuesKnown()) {
        MsgNotice({197});
        Beep();
        return;
    }
    Beep();
    const QString path = chooseSaveFile ? chooseSaveFile() : QString();
    if (path.isEmpty())
        return;
    if (QFile::exists(path) && !MsgAskYesNo({507})) {
        MsgNotice({508});
        return;
    }
    for (QProgressBar *bar : {ProgressBar1, ProgressBar2}) {
        bar->setMaximum(60);
        bar->setValue(0);
        bar->show();
    }
    OpClear = 0;
    const SetValueFileData data = CurrentSetValueFileData();
    // Written whole or not at all: an existing file is never left half written.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = SetValueFileBytes(data);
        const QList<QByteArray> lines = bytes.split('\n');
        int value = 0;
        for (int i = 0; i < lines.size() && ok; ++i) {
            if (lines[i].isEmpty())
                continue;
            ok = file.write(lines[i] + '\n') >= 0;
            value = i < 8 ? 7 : value + 1;
            ProgressBar1->setValue(value);
            ProgressBar2->setValue(value);
        }
        ok = ok && file.commit();
    }
    ProgressBar1->hide();
    ProgressBar2->hide();
    // Only a file that is really on disk counts as saved.
    if (ok)
        DataChangeflg = false;
}

void MainDisp::mnuLoad_Click()
{
    if (Onlineflg) {
        MsgNotice({701});
        return;
    }
    MessageRequest ask;
    ask.text = LoadResString(535);
    ask.title = LoadResString(1);
    ask.icon = MessageRequest::Icon::Warning;
    ask.buttons = MessageRequest::Buttons::YesNo;
    if (Messages().show(ask) != MessageAnswer::Yes)
        return;
    const QString path = chooseOpenFile ? chooseOpenFile() : QString();
    if (path.isEmpty())
        return;
    SetValueFileData data;
    // A file that cannot be read whole changes nothing on the window, and the operator is
    // told so before old values could be downloaded as if they were the file's.
    if (ReadSetValueFile(path, data) != SetValueFileError::None) {
        MsgNotice({559});
        return;
    }
    OpClear = data.OpClear;
    ModelOp = OpClear == 1 ? ModelOption{} : data.options;
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i) {
        SetData(i) = data.values[size_t(i - Param::FirstUser)];
        SetKnown.markKnown(i);
    }
    for (QProgressBar *bar : {ProgressBar1, ProgressBar2}) {
        bar->setMaximum(60);
        bar->setValue(0);
        bar->show();
    }
    Display->Read_data3();
    ProgressBar1->hide();
    ProgressBar2->hide();
    Setdataflg = true;
    LocalDataflg = true;
    DataChangeflg = true;
    Display->Disp_SStab2(int16_t(SSTab2->currentIndex()));
}
