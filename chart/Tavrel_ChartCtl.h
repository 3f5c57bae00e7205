// Tavrel_ChartCtl: the trend chart control that the main window hosts once.
//
// It shows the latest PV, SV, MV1 and MV2 value texts beside the plotting canvas, carries the
// series selection panel, the colour buttons and the scale controls, and keeps the selection
// flags that the chart settings files store. Everything outside the chart reaches it through
// the public members below, which keep the names and dispatch identifiers of the chart's
// published interface.
#pragma once

#include "chart/ChartScale.h"
#include "chart/ChartSettingsFiles.h"
#include "chart/TraceLog.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

class ChartCanvas;
class ChartHost;
class ColorChooser;
class DialogColorChooser;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

class Tavrel_ChartCtl : public QWidget
{
    Q_OBJECT
public:
    // Dispatch identifiers of the published members; they identify the interface only.
    enum DispId : uint32_t {
        DISPID_ScaleSet = 0x60030010,
        DISPID_text_color_ref = 0x60030011,
        DISPID_color_set = 0x60030012,
        DISPID_auto_run = 0x60030013,
        DISPID_cmdDev_Click = 0x60030016,
        DISPID_cmdDev1_Click = 0x60030017,
        DISPID_cmdDev2_Click = 0x60030018,
        DISPID_cmdDev3_Click = 0x60030019,
        DISPID_cmdDev4_Click = 0x6003001A,
        DISPID_cmdDev5_Click = 0x6003001B,
        DISPID_cmdDev6_Click = 0x6003001C,
        DISPID_cmdStop_Click = 0x6003001F,
        DISPID_Pv0Caption = 0x6803000F,
        DISPID_ChartMaxCh = 0x6803000E,
        DISPID_Charttime = 0x6803000D,
        DISPID_XScaleLong = 0x6803000C,
        DISPID_YScaleLow = 0x6803000B,
        DISPID_YScaleHigh = 0x6803000A,
        DISPID_YScaleDivision = 0x68030009,
        DISPID_XScaleShort = 0x68030008,
        DISPID_XScaleTime = 0x68030007,
        DISPID_Sv0Caption = 0x68030006,
        DISPID_Mv1Caption = 0x68030005,
        DISPID_Mv2Caption = 0x68030004,
        DISPID_Sv2Caption = 0x68030003,
        DISPID_Sv3Caption = 0x68030002,
        DISPID_Sv4Caption = 0x68030001,
        DISPID_Stat0Caption = 0x68030000,
    };

    // Series index: selects button, colour, value label, flag and settings file (file = index + 1).
    enum Series : int { PV = 0, SV = 1, MV1 = 2, MV2 = 3, SV2 = 4, SV3 = 5, SV4 = 6 };
    static constexpr int SeriesCount = 7;

    // dataFolder: the program's data folder, which holds the chart settings files.
    explicit Tavrel_ChartCtl(const QString &dataFolder, QWidget *parent = nullptr);
    ~Tavrel_ChartCtl() override;

    // Not owned; without a host the focus moves stay undone.
    void setHost(ChartHost *host) { m_host = host; }
    // Not owned; nullptr puts the system's colour dialog back.
    void setColorChooser(ColorChooser *chooser);
    ChartSettingsFiles &settingsFiles() { return m_files; }
    // A scale or cycle setting into all seven settings files; a file that cannot be written is
    // reported once (message 555 with the file's path), since the setting would be lost at
    // the next start.
    void SaveSharedSetting(int record, int32_t value);

    // ---- Methods
    void ScaleSet();
    void text_color_ref();
    void color_set();
    void auto_run();
    void cmdDev_Click() { toggleSeries(PV); }
    void cmdDev1_Click() { toggleSeries(SV); }
    void cmdDev2_Click() { toggleSeries(MV1); }
    void cmdDev3_Click() { toggleSeries(MV2); }
    void cmdDev4_Click() { toggleSeries(SV2); }
    void cmdDev5_Click() { toggleSeries(SV3); }
    void cmdDev6_Click() { toggleSeries(SV4); }
    void cmdStop_Click();
    // One sample of a trace, taken now: the start takes the first one with it.
    void timChart_Timer();

    // Date and time of the log lines; the system's clock and formats unless set.
    void setTraceLogClock(const TraceLogClock &clock) { m_logClock = clock; }

    // ---- Properties
    QString Pv0Caption() const { return m_caption[PV]; }
    void setPv0Caption(const QString &text);
    int16_t ChartMaxCh() const { return m_ChartMaxCh; }
    void setChartMaxCh(int16_t value);
    int32_t Charttime() const { return m_Charttime; }
    void setCharttime(int32_t value);
    bool XScaleLong() const;
    void setXScaleLong(bool value);
    QString YScaleLow() const;
    void setYScaleLow(const QString &text);
    QString YScaleHigh() const;
    void setYScaleHigh(const QString &text);
    QString YScaleDivision() const;
    void setYScaleDivision(const QString &text);
    bool XScaleShort() const;
    void setXScaleShort(bool value);
    QString XScaleTime() const;
    void setXScaleTime(const QString &text);
    QString Sv0Caption() const { return m_caption[SV]; }
    void setSv0Caption(const QString &text) { setPlainValue(SV, text); }
    QString Mv1Caption() const { return m_caption[MV1]; }
    void setMv1Caption(const QString &text) { setPlainValue(MV1, text); }
    QString Mv2Caption() const { return m_caption[MV2]; }
    void setMv2Caption(const QString &text) { setPlainValue(MV2, text); }
    QString Sv2Caption() const { return m_caption[SV2]; }
    void setSv2Caption(const QString &text) { setHiddenValue(SV2, text); }
    QString Sv3Caption() const { return m_caption[SV3]; }
    void setSv3Caption(const QString &text) { setHiddenValue(SV3, text); }
    QString Sv4Caption() const { return m_caption[SV4]; }
    void setSv4Caption(const QString &text) { setHiddenValue(SV4, text); }
    // How long the value text just written for PV, SV, MV1 or MV2 stays current, on the
    // MonotonicMs() clock: a sample taken at or after that time records no value for it. A
    // value text written without it stays current until the next one.
    void setCurrentUntil(int series, qint64 untilMs);
    int16_t Stat0Caption() const { return m_Stat0Caption; }
    void setStat0Caption(int16_t value);

    // ---- Persistent properties: the host's store, defaults where it holds no value.
    void ReadProperties(const QVariantMap &store);
    QVariantMap WriteProperties() const;

    // ---- State that the trace and the tests read
    int16_t Runflg() const { return m_Runflg; }
    int16_t SelectionFlag(int series) const { return m_sel.at(size_t(series)); }
    int16_t TopValue() const { return m_TopValue; }
    int16_t BottomValue() const { return m_BottomValue; }
    float ValuePerUnit() const { return m_ValuePerUnit; }
    // PvPlot ... Sv4Plot: a text, a 16-bit number (a PV range marker) or nothing yet.
    QVariant PlotValue(int series) const { return m_plot.at(size_t(series)); }
    // The latest value text of PV, SV, MV1 or MV2 said that there is no value: the PV
    // no-value marker, or an empty text for the others. Such a value, like one no longer
    // current, is logged empty and leaves a gap in its line.
    bool HasNoValue(int series) const { return m_noValue.at(size_t(series)); }
    ChartCanvas *canvas() const { return m_picCanbus; }
    int16_t PlotPosition() const { return PlotX; }
    int16_t SampleIndex() const { return SampleCount; }
    // The log file of the current or last run, as the chart shows it.
    QString LogFilePath() const;
    QTimer *timChart() const { return m_timChart; }
    // The colour a series button shows while its series is not selected.
    static QColor ButtonFaceColour();

    QSize sizeHint() const override;

signals:
    // A property was written; the host marks it for saving.
    void PropertyChanged(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void createControls();
    void loadCaptions();
    void layoutControls();
    void placeSelectionPanel();
    void propertyChanged(const char *name) { emit PropertyChanged(QString::fromLatin1(name)); }

    void setPlainValue(int series, const QString &text);
    void setHiddenValue(int series, const QString &text);
    void applyMv2Rule();
    void setYLabelProperty(QLabel *label, const QString &text, const char *name);
    void selectOption(QRadioButton *option, bool value);
    void setButtonColour(QPushButton *button, const QColor &colour);
    void setLabelColour(QLabel *label, int32_t bgr);
    void focusSSTab1();
    void beep();

    // Operator's controls
    void cmdChartsel_Click();
    void toggleSeries(int series);
    void cmdColor_Click(int Index);
    void cmdSelend_Click();

    // Scale commands
    void Cmd_SH_Click();
    void Cmd_SL_Click();
    void Cmd_Division_Click();
    void Cmd_time_Click();
    void optLong_Click();
    void optShort_Click();
    void openScaleDialog(int item, const QString &now, const QString &limit);

    // Trace run
    void cmdRUN_Click();
    void trimSelection();
    void setScaleListEnabled(bool enabled);
    // What takes the samples of a run that have fallen due: its timer, a new value (the
    // samples before it are taken with the values they had), or the stop.
    enum class DueBy { Timer, Value, Stop };
    void keepRecordingCycle(DueBy by);
    bool currentAt(int series, qint64 at) const;
    void plotSeries(int series, int32_t bgr, bool current);
    void plotEnd();
    // The sample due at `at` (MonotonicMs()), taken at `now`.
    void takeSample(qint64 at, qint64 now);
    void writeLogLine(qint64 at, qint64 now);
    void reportLogFailure();
    QStringList loggedColumns(bool values, qint64 at) const;
    void setTraceMenuChecked(bool checked);
    bool traceMenuChecked() const;
    void setStatusPanel(int panel, const QString &text);

    ChartSettingsFiles m_files;
    ChartHost *m_host = nullptr;
    ColorChooser *m_colorChooser = nullptr;
    std::unique_ptr<DialogColorChooser> m_systemChooser;
    bool m_readingProperties = false;

    // Fields, as the chart declares them.
    int16_t PlotX = 0;
    std::array<int16_t, SeriesCount> m_sel{}; // PvSel ... Sv4Sel
    int16_t SampleCount = 0;
    int16_t m_Runflg = 0;
    int16_t m_TopValue = 0;
    int16_t m_BottomValue = 0;
    float m_ValuePerUnit = 0.0f;
    std::array<QVariant, SeriesCount> m_plot; // PvPlot ... Sv4Plot
    std::array<bool, SeriesCount> m_noValue{};
    static constexpr qint64 kCurrentAlways = std::numeric_limits<qint64>::max();
    std::array<qint64, SeriesCount> m_currentUntil{kCurrentAlways, kCurrentAlways, kCurrentAlways,
                                                   kCurrentAlways, kCurrentAlways, kCurrentAlways,
                                                   kCurrentAlways};
    // The series' last sample was drawn: the next one is joined to it by its stroke.
    std::array<bool, SeriesCount> m_joinNext{};
    // When the run's first sample was taken: sample n falls due n recording cycles later.
    qint64 m_runStartMs = 0;
    bool m_plotEndPosted = false;
    int32_t m_Charttime = 0;
    int16_t m_ChartMaxCh = 0;
    std::array<QString, SeriesCount> m_caption; // Pv0Caption ... Sv4Caption
    int16_t m_Stat0Caption = 0;
    bool PlotStarted = false;
    std::array<QVariant, SeriesCount> m_prev; // PvPrev ... Mv2Prev (SV2 to SV4 unused)

    // A sample is never taken inside another one.
    bool m_inTick = false;
    // Message 555 is shown once, and again only after a line was written since; never twice
    // at a time. It is shown from an event of its own, so ticks go on while it waits.
    bool m_logFailureShown = false;
    bool m_logFailurePending = false;
    bool m_logBoxOpen = false;
    // Lines are being lost: status panel 2 says so until a line gets through.
    bool m_logFailing = false;
    // Within the recording-cycle command a settings-file failure is reported once.
    bool m_inCycleCommand = false;
    bool m_settingFailureReported = false;
    TraceLogClock m_logClock = TraceLogClock::System();

    // Child controls
    ChartCanvas *m_picCanbus = nullptr;
    QTimer *m_timChart = nullptr;
    std::array<QLabel *, SeriesCount> m_valueLabel{}; // lblPv ... LblSv4
    std::array<QLabel *, SeriesCount> m_Label3{};
    std::array<QLabel *, SeriesCount> m_Label1{};
    QLabel *m_Label1_80 = nullptr;
    QLabel *m_Savename_text = nullptr;
    std::array<QPushButton *, SeriesCount> m_cmdDev{};
    std::array<QPushButton *, SeriesCount> m_cmdColor{};
    QPushButton *m_cmdChartsel = nullptr;
    QGroupBox *m_frmChartsel = nullptr;
    QPushButton *m_cmdSelend = nullptr;
    QGroupBox *m_frmXScale = nullptr;
    QButtonGroup *m_xModeGroup = nullptr;
    QRadioButton *m_optShort = nullptr;
    QRadioButton *m_optLong = nullptr;
    QLabel *m_lblChartSpeed = nullptr;
    QPushButton *m_Cmd_time = nullptr;
    QLabel *m_lblChartitv = nullptr;
    QLabel *m_lblSec = nullptr;
    QGroupBox *m_frmYScale = nullptr;
    QLabel *m_lblHi = nullptr;
    QLabel *m_lblLo = nullptr;
    QLabel *m_Label2 = nullptr;
    QPushButton *m_Cmd_SH = nullptr;
    QPushButton *m_Cmd_SL = nullptr;
    QPushButton *m_Cmd_Division = nullptr;
    QLabel *m_lblSH = nullptr;
    QLabel *m_lblSL = nullptr;
    QLabel *m_Lbl_Y = nullptr;
    std::array<QLabel *, 12> m_lblXscal{};
    std::array<QLabel *, 3> m_lblYscal{};
    QPushButton *m_cmdRUN = nullptr;
    QPushButton *m_cmdStop = nullptr;
    QLabel *m_lblMsg = nullptr;
    QGroupBox *m_Frame1 = nullptr;
    QLabel *m_lblName = nullptr;
    QWidget *m_sidePanel = nullptr;
};
