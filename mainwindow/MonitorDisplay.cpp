#include "MonitorDisplay.h"

#include "LabelColours.h"
#include "MainDisp.h"

#include "DataModel.h"
#include "MonotonicClock.h"
#include "StringTable.h"
#include "ValueFormat.h"
#include "chart/Tavrel_ChartCtl.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

const QColor kUnlit(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 192, 0);
const QColor kYellow(255, 255, 0);
const QColor kOutputOff(255, 255, 255);
const QColor kOutputOn(0xC0, 0xFF, 0xC0);

void setShown(QWidget *widget, bool shown)
{
    widget->setHidden(!shown);
}

bool statusBit(uint16_t bit)
{
    return (uint16_t(Mon_status) & bit) != 0;
}
bool optionBit(uint8_t bit)
{
    return (uint8_t(Mon_option1 & 0xFF) & bit) != 0;
}

// The value text of a row: the stored value while a complete set is present, else nothing;
// nothing either for a value the controller was not seen to hold after a transfer that
// did not complete.
QString dataText(int index)
{
    return Setdataflg && SetKnown.isKnown(index) ? DispValue(int16_t(index)) : QString();
}

// A failing step of the monitor refresh is skipped; the rest of the refresh still runs.
template <typename F> void step(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

// The longest the frames go without a whole redraw while polls find nothing changed.
constexpr std::chrono::milliseconds kFramesRedrawAtLeastEvery{1000};

// Whatever the operator does, and whatever any timer runs but the request timer and the
// communication watchdog (which touches only the notices, the panels and the transfer
// frames), may change the frames' rows and buttons behind the poll's back: both make the
// next poll redraw them whole.
class InputWatch : public QObject
{
public:
    InputWatch(MainDisp &window, MonitorDisplay &display) : w(window), d(display) {}

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Timer:
            // A reading growing old changes only what its refresh draws itself.
            if (receiver != w.Timer1 && receiver != w.Timer6 && receiver != d.expiryTimer())
                d.invalidateFrames();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::Close:
        case QEvent::LanguageChange:
            d.invalidateFrames();
            break;
        default:
            break;
        }
        return false;
    }

private:
    MainDisp &w;
    MonitorDisplay &d;
};

} // namespace

QString MonitorText(int16_t index)
{
    return MonCurrent.isCurrent(index) ? DispValue(index) : QString();
}

// Every reading of one refresh is judged at the same time; a refresh inside another
// (the frames inside the monitor refresh) keeps the outer one's time.
class MonitorDisplay::Pass
{
public:
    explicit Pass(MonitorDisplay &d) : m_d(d), m_outer(d.m_inPass)
    {
        if (!m_outer) {
            m_d.m_now = MonotonicMs();
            m_d.m_inPass = true;
        }
    }
    ~Pass()
    {
        if (!m_outer)
            m_d.m_inPass = false;
    }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

private:
    MonitorDisplay &m_d;
    bool m_outer;
};

bool MonitorDisplay::current(int index) const
{
    return MonCurrent.isCurrent(index, m_inPass ? m_now : MonotonicMs());
}

qint64 MonitorDisplay::currentUntil(int index) const
{
    return current(index) ? MonCurrent.currentUntil(index) : MonitorReadings::kNever;
}

QString MonitorDisplay::monitorText(int16_t index) const
{
    return current(index) ? DispValue(index) : QString();
}

// A lamp lights only from a status word that is current; an old one lights nothing.
bool MonitorDisplay::liveStatusBit(uint16_t bit) const
{
    return current(Param::Mon_status) && statusBit(bit);
}

MonitorDisplay::MonitorDisplay(MainDisp &window) : w(window)
{
    m_expiry = new QTimer(&w);
    m_expiry->setSingleShot(true);
    m_expiry->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_expiry, &QTimer::timeout, &w, [this] { expiryDue(); });
    // Nothing has been read yet: every lamp starts unlit.
    lampsUnlit();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        m_inputWatch = std::make_unique<InputWatch>(w, *this);
        app->installEventFilter(m_inputWatch.get());
    }
}

void MonitorDisplay::lampsUnlit()
{
    for (const auto &[i, lamp] : w.lbl_alm)
        SetLabelBackground(lamp, kUnlit);
    for (QLabel *lamp : {w.Label23, w.Label58, w.Label_atm, w.Label_OUTOFF})
        SetLabelBackground(lamp, kUnlit);
}

MonitorDisplay::~MonitorDisplay()
{
    if (m_inputWatch && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_inputWatch.get());
}

MonitorDisplay::FrameInputs MonitorDisplay::frameInputs() const
{
    FrameInputs in;
    for (int i = Param::FirstSet; i <= Param::Last; ++i) {
        in.setData[size_t(i - Param::FirstSet)] = SetData(i);
        in.known[size_t(i - Param::FirstSet)] = SetKnown.isKnown(i);
    }
    in.status = Mon_status;
    in.hb1 = Mon_HB1;
    in.hb2 = Mon_HB2;
    in.statusCurrent = current(Param::Mon_status);
    in.hb1Current = current(Param::Mon_HB1);
    in.hb2Current = current(Param::Mon_HB2);
    in.model = ModelOp;
    in.setdata = Setdataflg;
    in.online = Onlineflg;
    in.manual = ManualDispflg;
    in.language = int(CurrentStringLanguage());
    return in;
}

// After a poll the frames are redrawn only when something they are drawn from has
// changed (or something else may have touched them): a whole redraw walks a few hundred
// widgets, which costs more than the exchange itself.
void MonitorDisplay::refreshFrames()
{
    if (m_framesDrawn && std::chrono::steady_clock::now() - m_drawnAt < kFramesRedrawAtLeastEvery &&
        frameInputs() == m_drawnFrom)
        return;
    Disp_SStab2(int16_t(w.SSTab2->currentIndex()));
}

QLabel *MonitorDisplay::valueLabelOf(int index) const
{
    switch (index) {
    case 11:
        return w.Text_SV(1);
    case 12:
        return w.Label_pidval(0);
    case 13:
        return w.Label_pidval(1);
    case 14:
        return w.Label_coolval(1);
    case 15:
        return w.Label_pidval(2);
    case 16:
        return w.Label_pidval(3);
    case 17:
        return w.Label_pidval(5);
    case 18:
        return w.Label_coolval(2);
    case 19:
        return w.Label_A1val(0);
    case 20:
        return w.Label_A2val(0);
    case 21:
        return w.Label_HBval(0);
    case 22:
        return w.Label_othval(0);
    case 23:
        return w.Label_othval(1);
    case 24:
        return w.Label_coolval(5);
    case 25:
        return w.Label_othval(3);
    case 26:
        return w.Label_othval(4);
    case 27:
        return w.Label_othval(5);
    case 28:
        return w.Label_othval(6);
    case 29:
        return w.Label_pidval(6);
    case 30:
        return w.Label_pidval(7);
    case 31:
        return w.Label_pidval(8);
    case 32:
        return w.Label_coolval(0);
    case 33:
        return w.Label_coolval(3);
    case 34:
        return w.Label_coolval(4);
    case 35:
        return w.Label_coolval(6);
    case 36:
        return w.Label_A1val(4);
    case 37:
        return w.Label_A2val(4);
    case 38:
        return w.Label_A1val(1);
    case 39:
        return w.Label_A2val(1);
    case 40:
        return w.Label_A1val(2);
    case 41:
        return w.Label_A2val(2);
    case 42:
        return w.Label_othval(7);
    case 43:
        return w.Label_othval(8);
    case 44:
        return w.Label_othval(10);
    case 45:
        return w.Label_othval(15);
    case 47:
        return w.Label_A1val(3);
    case 48:
        return w.Label_A2val(3);
    case 49:
        return w.Label_othval(2);
    case 50:
        return w.Label_othval(9);
    case 51:
        return w.Label_pidval(9);
    case 52:
        return w.Label_pidval(4);
    case 53:
        return w.Label_HBval(1);
    case 54:
        return w.Label_othval(11);
    case 55:
        return w.Label_othval(12);
    case 56:
        return w.Label_othval(13);
    case 57:
        return w.Label_othval(14);
    case 58:
        return w.Label_othval(16);
    case 59:
        return w.Label_othval(17);
    case 60:
        return w.Label_othval(18);
    case 61:
        return w.Label_othval(19);
    case 62:
        return w.Label_othval(20);
    case 63:
        return w.Label_othval(21);
    default:
        return nullptr;
    }
}

// ------------------------------------------------------------------ monitor area

void MonitorDisplay::forgetMonitorValues()
{
    MonCurrent.forget();
    SelectDispItem();
}

void MonitorDisplay::SelectDispItem()
{
    refreshMonitor(true);
}

void MonitorDisplay::refreshMonitor(bool frames)
{
    Pass pass(*this);
    const bool pvRead = current(Param::Mon_PV);
    const bool over = liveStatusBit(StatusBits::OverRange);
    const bool under = liveStatusBit(StatusBits::UnderRange);

    step([&] {
        w.Text_PV->setText(!pvRead         ? QString()
                           : over || under ? QStringLiteral("----")
                                           : DispValue(Param::Mon_PV));
    });
    step([&] { w.Text_SV(0)->setText(monitorText(Param::Mon_SV)); });
    step([&] { w.Frame1->setVisible(true); });
    step([&] { w.SSTab2->setVisible(true); });

    step([&] { SetLabelBackground(w.lbl_alm(2), over ? kRed : kUnlit); });
    step([&] { SetLabelBackground(w.lbl_alm(3), under ? kRed : kUnlit); });
    step([&] { SetLabelBackground(w.lbl_alm(0), liveStatusBit(StatusBits::Alarm1) ? kRed : kUnlit); });
    // An optional lamp keeps its colour while its option is absent.
    step([&] {
        const bool fitted = optionBit(OptionBits::B_Alarm2);
        setShown(w.lbl_alm(1), fitted);
        if (fitted)
            SetLabelBackground(w.lbl_alm(1), liveStatusBit(StatusBits::Alarm2) ? kRed : kUnlit);
    });
    step([&] {
        const bool fitted = optionBit(OptionBits::B_HeaterBurnout);
        setShown(w.lbl_alm(4), fitted);
        if (fitted)
            SetLabelBackground(w.lbl_alm(4), liveStatusBit(StatusBits::HeaterBurnout) ? kRed : kUnlit);
    });
    step([&] { w.Text_MV(0)->setText(monitorText(Param::Mon_MV)); });
    step([&] { SetLabelBackground(w.Label23, liveStatusBit(StatusBits::Out1) ? kGreen : kUnlit); });
    step([&] {
        const bool fitted = optionBit(OptionBits::B_HeatCool);
        setShown(w.Label58, fitted);
        setShown(w.Text_MV(1), fitted);
        setShown(w.Label18(1), fitted);
        if (fitted) {
            w.Text_MV(1)->setText(monitorText(Param::Mon_MV2));
            SetLabelBackground(w.Label58, liveStatusBit(StatusBits::Out2) ? kYellow : kUnlit);
        }
    });
    step([&] { SetLabelBackground(w.Label_atm, liveStatusBit(StatusBits::ATRunning) ? kYellow : kUnlit); });

    if (frames) {
        step([&] { refreshFrames(); });
    } else {
        step([&] { heaterCurrents(); });
        step([&] { controlMode(); });
    }

    Tavrel_ChartCtl *chart = w.Tavrel_ChartCtl1;
    // The chart plots over range at the top, under range at the bottom and leaves a gap
    // for a bare marker; it reads only the first five characters. A PV that is not current
    // goes as the bare marker, which the chart neither plots nor logs.
    step([&] {
        const QString shown = w.Text_PV->text();
        if (!pvRead) {
            chart->setPv0Caption(QStringLiteral("---- "));
        } else if (shown == QLatin1String("----")) {
            const QString marker = over    ? QStringLiteral("----U")
                                   : under ? QStringLiteral("----D")
                                           : QStringLiteral("---- ");
            chart->setPv0Caption(marker + DispValue(Param::Mon_PV));
        } else {
            chart->setPv0Caption(shown);
        }
    });
    step([&] { chart->setSv0Caption(w.Text_SV(0)->text()); });
    step([&] { chart->setMv1Caption(monitorText(Param::Mon_MV)); });
    step([&] {
        chart->setMv2Caption(optionBit(OptionBits::B_HeatCool) ? monitorText(Param::Mon_MV2) : QString());
    });
    QString sv[3];
    step([&] {
        if (optionBit(OptionBits::B_SVSelect) && !optionBit(OptionBits::B_SerialComm)) {
            switch (SetData(Param::Contact_input)) {
            case 0:
                sv[0] = DispValue(Param::SV2);
                sv[1] = DispValue(Param::SV3);
                sv[2] = DispValue(Param::SV4);
                break;
            case 1:
                sv[0] = DispValue(Param::SV2);
                break;
            default:
                break;
            }
        }
    });
    step([&] { chart->setSv2Caption(sv[0]); });
    step([&] { chart->setSv3Caption(sv[1]); });
    step([&] { chart->setSv4Caption(sv[2]); });
    // How long each value text just handed over stays current, so that a trace sample
    // taken later, or one made up for a cycle missed meanwhile, records it only as long as
    // it was.
    step([&] {
        const bool marker = pvRead && (over || under);
        chart->setCurrentUntil(Tavrel_ChartCtl::PV,
                               marker ? std::min(currentUntil(Param::Mon_PV), currentUntil(Param::Mon_status))
                                      : currentUntil(Param::Mon_PV));
        chart->setCurrentUntil(Tavrel_ChartCtl::SV, currentUntil(Param::Mon_SV));
        chart->setCurrentUntil(Tavrel_ChartCtl::MV1, currentUntil(Param::Mon_MV));
        chart->setCurrentUntil(Tavrel_ChartCtl::MV2, optionBit(OptionBits::B_HeatCool)
                                                         ? currentUntil(Param::Mon_MV2)
                                                         : MonitorReadings::kNever);
    });
    scheduleExpiry();
}

unsigned MonitorDisplay::currentWords() const
{
    unsigned bits = 0;
    for (int index = Param::Mon_PV; index <= Param::Mon_HB2; ++index) {
        if (current(index))
            bits |= 1u << index;
    }
    return bits;
}

void MonitorDisplay::scheduleExpiry()
{
    m_shownCurrent = currentWords();
    qint64 next = std::numeric_limits<qint64>::max();
    for (int index = Param::Mon_PV; index <= Param::Mon_HB2; ++index) {
        if (m_shownCurrent & (1u << index))
            next = std::min(next, MonCurrent.currentUntil(index));
    }
    if (next == std::numeric_limits<qint64>::max()) {
        m_expiry->stop();
        return;
    }
    // Every poll makes some reading younger: the timer is set again only when a reading
    // grows old before the time it is set for; when it comes early it looks and waits on.
    if (m_expiry->isActive() && next >= m_expiryAt)
        return;
    m_expiryAt = next;
    m_expiry->start(int(std::clamp<qint64>(next - m_now, 0, std::numeric_limits<int>::max())));
}

void MonitorDisplay::expiryDue()
{
    Pass pass(*this);
    if (currentWords() != m_shownCurrent)
        refreshMonitor(false);
    else
        scheduleExpiry();
}

// ------------------------------------------------------------------ set-value frames

void MonitorDisplay::Disp_SStab2(int16_t)
{
    Pass pass(*this);
    // Drawn whole only when this returns normally.
    m_framesDrawn = false;
    w.SSTab2->setVisible(true);

    const int input = SetData(Param::Input_type);
    for (const auto &[i, label] : w.Label_CF) {
        if (input >= 0 && input <= 14)
            label->setText(LoadResString(215));
        else if (input >= 15 && input <= 29)
            label->setText(LoadResString(216));
        else
            label->setText(i == 5 ? QStringLiteral("%") : QString());
    }
    const int rateId = input >= 0 && input <= 14 ? 335 : input >= 15 && input <= 29 ? 336 : 337;
    w.Label_UD(0)->setText(LoadResString(rateId));
    w.Label_UD(1)->setText(LoadResString(rateId));

    w.Text_SV(1)->setText(dataText(Param::SV));

    alarmFrame(false);
    alarmFrame(true);
    heaterBurnout();
    heatingFrame();
    coolingFrame();
    otherSettings();
    controlMode();
    abnormalAndKeyRows();

    if (!Onlineflg) {
        Tavrel_ChartCtl *chart = w.Tavrel_ChartCtl1;
        chart->setMv2Caption(QString());
        chart->setSv2Caption(QString());
        chart->setSv3Caption(QString());
        chart->setSv4Caption(QString());
    }

    m_drawnFrom = frameInputs();
    m_drawnAt = std::chrono::steady_clock::now();
    m_framesDrawn = true;
}

void MonitorDisplay::alarmFrame(bool second)
{
    const ControlArray<QLabel> &caption = second ? w.Label_Alm2 : w.Label_Alm1;
    const ControlArray<QLabel> &value = second ? w.Label_A2val : w.Label_A1val;
    // Rows 0 to 4: value, hysteresis, delay, energized, type.
    const int params[5] = {second ? 20 : 19, second ? 39 : 38, second ? 41 : 40, second ? 48 : 47,
                           second ? 37 : 36};
    QWidget *units[3] = {w.Label_CF(second ? 3 : 1), w.Label_CF(second ? 4 : 2), w.Label1(second ? 1 : 0)};

    if (second) {
        if (ModelOp.Alarm2 != 1) {
            // Without the option only the buttons go inert; the rows keep what they showed.
            w.Frame_Alarm2->setVisible(false);
            w.Cmd_True(1)->setVisible(false);
            for (int b : {10, 27, 29, 31, 38})
                w.Cmd_set(b)->setEnabled(false);
            return;
        }
        w.Frame_Alarm2->setVisible(true);
        w.Cmd_True(1)->setVisible(true);
    }

    const bool action = SetData(params[4]) != 0;
    for (int r = 0; r < 4; ++r) {
        setShown(caption(r), action);
        setShown(value(r), action);
        setShown(w.Cmd_set(params[r] - 10), action);
    }
    // The type row stays so that an alarm type can be chosen.
    w.Cmd_set(params[4] - 10)->setVisible(true);
    for (QWidget *unit : units)
        setShown(unit, action);
    if (action) {
        for (int r = 0; r < 4; ++r)
            value(r)->setText(dataText(params[r]));
    }
    value(4)->setText(dataText(params[4]));
}

void MonitorDisplay::heaterBurnout()
{
    const int hb = ModelOp.HB;
    // Channel n: frame row n with its "A", and the heater current of the monitor area.
    auto channel = [&](int n, bool shown) {
        setShown(w.Label_Alm_HB(n), shown);
        setShown(w.Label_HBval(n), shown);
        setShown(w.Label_HB(n), shown);
        setShown(w.Lbl_HB(n), shown);
        setShown(w.Text_HB(n + 1), shown);
        setShown(w.Label_HB(n + 2), shown);
    };

    if (hb < 1 || hb > 4) {
        w.Frame_HB->setVisible(false);
        w.Cmd_True(2)->setVisible(false);
        w.Cmd_set(11)->setEnabled(false);
        w.Cmd_set(43)->setEnabled(false);
        for (int n = 0; n < 2; ++n) {
            setShown(w.Lbl_HB(n), false);
            setShown(w.Text_HB(n + 1), false);
            setShown(w.Label_HB(n + 2), false);
        }
        return;
    }

    const bool threePhase = hb >= 3;
    const bool fiftyAmp = hb == 2 || hb == 4;
    w.Frame_HB->setVisible(true);
    w.Cmd_True(2)->setVisible(true);
    channel(0, true);
    w.Cmd_set(11)->setVisible(true);
    channel(1, threePhase);
    setShown(w.Cmd_set(43), threePhase);

    w.Label_Alm_HB(0)->setText(LoadResString(fiftyAmp ? 155 : 111));
    w.Label_HBval(0)->setText(dataText(Param::HB1_value));
    if (threePhase) {
        w.Label_Alm_HB(1)->setText(LoadResString(fiftyAmp ? 156 : 143));
        w.Label_HBval(1)->setText(dataText(Param::HB2_value));
    }
    heaterCurrents();
}

void MonitorDisplay::heaterCurrents()
{
    // The heater currents are the controller's own readings, shown with or without set values.
    if (ModelOp.HB < 1 || ModelOp.HB > 4)
        return;
    w.Text_HB(1)->setText(monitorText(Param::Mon_HB1));
    if (ModelOp.HB >= 3)
        w.Text_HB(2)->setText(monitorText(Param::Mon_HB2));
}

void MonitorDisplay::heatingFrame()
{
    const int p = SetData(Param::P_band);
    const int i = SetData(Param::I_time);
    const int d = SetData(Param::D_time);
    auto row = [&](int r, bool shown) {
        setShown(w.Label_pid(r), shown);
        setShown(w.Label_pidval(r), shown);
    };

    w.Label_pidval(1)->setText(dataText(Param::P_band));

    if (p == 0) {
        // ON/OFF control: only the band and the hysteresis remain.
        setShown(w.Label_atm, false);
        for (int r : {1, 8})
            row(r, true);
        for (int r : {0, 2, 3, 4, 5, 6, 7, 9})
            row(r, false);
        setShown(w.Label_CF(5), true);
        setShown(w.Label_CF(6), true);
        setShown(w.Label_CF(7), false);
        for (int u : {2, 3, 4})
            setShown(w.Label1(u), false);
        for (int u : {0, 1, 2})
            setShown(w.Label21(u), false);
        setShown(w.Cmd_set(21), true);
        for (int b : {2, 5, 6, 7, 19, 20, 41, 42})
            setShown(w.Cmd_set(b), false);
        w.Label_pidval(8)->setText(dataText(Param::Out_hys));
        return;
    }

    // Rows 1, 2, 3, 6 and 7 always, each with its button and unit.
    row(1, true);
    setShown(w.Cmd_set(3), true);
    setShown(w.Label_CF(5), true);
    row(2, true);
    setShown(w.Cmd_set(5), true);
    setShown(w.Label1(2), true);
    row(3, true);
    setShown(w.Cmd_set(6), true);
    setShown(w.Label1(3), true);
    row(6, true);
    setShown(w.Cmd_set(19), true);
    setShown(w.Label21(0), true);
    row(7, true);
    setShown(w.Cmd_set(20), true);
    setShown(w.Label21(1), true);

    // AT needs I and D, AR has no I; with only D missing the row and its lamp go.
    const bool atCase = i != 0 && d != 0;
    const bool arCase = i == 0;
    const bool atAr = atCase || arCase;
    row(0, atAr);
    setShown(w.Cmd_set(2), atAr);
    setShown(w.Label_atm, atAr);
    if (atAr) {
        w.Label_atm->setText(LoadResString(atCase ? 102 : 100));
        w.Label_pid(0)->setText(LoadResString(atCase ? 151 : 152));
        w.Label_pidval(0)->setText(dataText(Param::AT_AR));
    }

    row(4, atCase);
    setShown(w.Cmd_set(42), atCase);
    setShown(w.Label21(2), atCase);

    const bool cycle = ModelOp.OutType != 2;
    row(5, cycle);
    setShown(w.Cmd_set(7), cycle);
    setShown(w.Label1(4), cycle);

    row(8, false);
    setShown(w.Cmd_set(21), false);
    setShown(w.Label_CF(6), false);

    const bool bias = SetData(Param::Input_type) < 30 && atCase;
    row(9, bias);
    setShown(w.Cmd_set(41), bias);
    setShown(w.Label_CF(7), bias);

    w.Label_pidval(2)->setText(dataText(Param::I_time));
    w.Label_pidval(3)->setText(dataText(Param::D_time));
    w.Label_pidval(4)->setText(dataText(Param::ARW));
    w.Label_pidval(6)->setText(dataText(Param::Out_high));
    w.Label_pidval(7)->setText(dataText(Param::Out_low));
    if (cycle)
        w.Label_pidval(5)->setText(dataText(Param::Cycle));
    if (bias)
        w.Label_pidval(9)->setText(dataText(Param::AT_bias));
}

void MonitorDisplay::coolingFrame()
{
    // Rows 0 to 6: mode, band, cycle, high, low, overlap, hysteresis.
    static const int params[7] = {32, 14, 18, 33, 34, 24, 35};

    if (ModelOp.HeatCool != 1) {
        w.Frame_Cool->setVisible(false);
        w.Cmd_True(4)->setVisible(false);
        for (int r = 0; r < 7; ++r)
            w.Label_coolval(r)->setText(dataText(params[r]));
        for (int b : {4, 8, 14, 22, 23, 24, 25})
            w.Cmd_set(b)->setEnabled(false);
        return;
    }

    w.Frame_Cool->setVisible(true);
    w.Cmd_True(4)->setVisible(true);
    const int p = SetData(Param::P_band);
    const int pc = SetData(Param::P_band_cool);
    // Proportional cooling shows rows 0 to 5; cooling ON/OFF rows 1, 5 and 6; heating
    // ON/OFF rows 5 and 6.
    bool shown[7] = {};
    for (int r = 0; r < 7; ++r) {
        if (p != 0 && pc != 0)
            shown[r] = r <= 5;
        else if (p != 0)
            shown[r] = r == 1 || r >= 5;
        else
            shown[r] = r >= 5;
    }
    for (int r = 0; r < 7; ++r) {
        setShown(w.Label_cool(r), shown[r]);
        setShown(w.Label_coolval(r), shown[r]);
        setShown(w.Cmd_set(params[r] - 10), shown[r]);
    }
    setShown(w.Label1(5), shown[2]);
    setShown(w.Label21(3), shown[3]);
    setShown(w.Label21(4), shown[4]);
    setShown(w.Label_CF(8), shown[5]);
    setShown(w.Label_CF(9), shown[6]);
    for (int r = 0; r < 7; ++r) {
        if (shown[r])
            w.Label_coolval(r)->setText(dataText(params[r]));
    }
}

void MonitorDisplay::otherSettings()
{
    const ControlArray<QLabel> &caption = w.Label_oth;
    const ControlArray<QLabel> &value = w.Label_othval;
    auto row = [&](int r, bool shown) {
        setShown(caption(r), shown);
        setShown(value(r), shown);
    };
    const int input = SetData(Param::Input_type);

    value(0)->setText(dataText(Param::SV_lock));
    value(1)->setText(dataText(Param::Sensor_corr));
    value(2)->setText(dataText(Param::Input_type));
    value(3)->setText(dataText(Param::Scaling_high));
    value(4)->setText(dataText(Param::Scaling_low));

    // The decimal point place means something for the DC inputs only.
    const bool linear = input >= 30;
    row(5, linear);
    setShown(w.Cmd_set(17), linear);
    if (linear)
        value(5)->setText(dataText(Param::DP));

    value(6)->setText(dataText(Param::PV_filter));
    value(7)->setText(dataText(Param::SV_rise));
    value(8)->setText(dataText(Param::SV_fall));
    value(9)->setText(dataText(Param::Direct_Reverse));

    // With the OUT/OFF key set to auto/manual the controller has no OUT/OFF selection.
    const bool autoManual = statusBit(StatusBits::AutoManualKey);
    row(10, !autoManual);
    setShown(w.Cmd_set(34), !autoManual);
    row(15, autoManual);
    setShown(w.Cmd_set(35), autoManual);
    if (autoManual)
        value(15)->setText(dataText(Param::Auto_Manual));
    else
        value(10)->setText(dataText(Param::Out_OFF));

    value(11)->setText(dataText(Param::Backlight));
    value(12)->setText(dataText(Param::PV_color));
    value(13)->setText(dataText(Param::PV_color_range));
    value(14)->setText(dataText(Param::Backlight_time));

    if (ModelOp.SerialComm == 0 && ModelOp.SVsel == 1) {
        const int contact = SetData(Param::Contact_input);
        const int memories = contact == 0 ? 3 : contact == 1 ? 1 : 0;
        for (int r = 16; r <= 18; ++r) {
            const bool shown = r - 16 < memories;
            row(r, shown);
            setShown(w.Label_CF(r - 1), shown);
            setShown(w.Cmd_set(r + 32), shown);
            if (shown)
                value(r)->setText(dataText(r + 42));
        }
        row(19, true);
        setShown(w.Cmd_set(51), true);
        value(19)->setText(dataText(Param::Contact_input));
    } else {
        for (int r = 16; r <= 19; ++r)
            row(r, false);
        for (int u = 15; u <= 17; ++u)
            setShown(w.Label_CF(u), false);
        for (int b = 48; b <= 51; ++b)
            setShown(w.Cmd_set(b), false);
    }
}

void MonitorDisplay::controlMode()
{
    if (!current(Param::Mon_status)) {
        // No current status word: the control mode is not known, and the indication
        // stands as it does at start. The latch keeps the last mode reported.
        for (const auto &[i, button] : w.Manuval)
            setShown(button, false);
        w.Label_OUTOFF->setText(LoadResString(327));
        SetLabelBackground(w.Label_OUTOFF, kUnlit);
        w.Label5->setText(QString());
        return;
    }
    const bool autoManual = statusBit(StatusBits::AutoManualKey);
    const bool manual = autoManual && statusBit(StatusBits::Manual);
    for (const auto &[i, button] : w.Manuval)
        setShown(button, manual);

    if (autoManual) {
        w.Label_OUTOFF->setText(LoadResString(manual ? 320 : 319));
        // The mode is recorded once per change, not on every poll: it is what the
        // controller already reports, so neither the controller nor the file flag is touched.
        // A mode left unknown by a transfer is the controller's again once reported.
        if (manual != ManualDispflg || !SetKnown.isKnown(Param::Auto_Manual)) {
            ManualDispflg = manual;
            SetData(Param::Auto_Manual) = manual ? 1 : 0;
            SetKnown.markKnown(Param::Auto_Manual);
            if (selectAutoManualOption)
                selectAutoManualOption(manual ? 1 : 0);
            w.Label_othval(15)->setText(LoadResString(manual ? 320 : 319));
        }
    } else {
        w.Label_OUTOFF->setText(LoadResString(327));
        const bool off = statusBit(StatusBits::OutputOff);
        SetLabelBackground(w.Label_OUTOFF, off ? kOutputOff : kOutputOn);
        w.Label5->setText(LoadResString(off ? 321 : 322));
    }
}

void MonitorDisplay::abnormalAndKeyRows()
{
    // Output status on input failure exists only for DC inputs with DC current output.
    const bool abnormal = SetData(Param::Input_type) >= 30 && ModelOp.OutType == 2;
    setShown(w.Label_oth(20), abnormal);
    setShown(w.Label_othval(20), abnormal);
    setShown(w.Cmd_set(52), abnormal);
    if (abnormal)
        w.Label_othval(20)->setText(dataText(Param::Abnormal_out));

    w.Label_othval(21)->setText(dataText(Param::OUTOFF_key));
}

// ------------------------------------------------------------------ file load

void MonitorDisplay::Read_data3()
{
    int handled = 0;
    for (int index = Param::FirstUser; index <= Param::LastUser; ++index) {
        if (QLabel *label = valueLabelOf(index))
            label->setText(DispValue(int16_t(index)));
        ++handled;
        w.ProgressBar1->setValue(handled);
        w.ProgressBar2->setValue(handled);
    }
}
