#include "Tavrel_ChartCtl.h"

#include "chart/ChartCanvas.h"
#include "chart/ChartColours.h"
#include "chart/ChartHost.h"
#include "chart/Setting3_Disp.h"
#include "core/DataModel.h"
#include "core/MessageService.h"
#include "core/MonotonicClock.h"
#include "core/StringTable.h"
#include "core/ValueFormat.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {
const char *const kSeriesNames[Tavrel_ChartCtl::SeriesCount] = {"PV",  "SV",  "MV1", "MV2",
                                                                "SV2", "SV3", "SV4"};
const char *const kValueLabelNames[Tavrel_ChartCtl::SeriesCount] = {"lblPv",  "lblSv",  "lblMv1", "lblMv2",
                                                                    "LblSv2", "LblSv3", "LblSv4"};
const char *const kSeriesButtonNames[Tavrel_ChartCtl::SeriesCount] = {
    "cmdDev", "cmdDev1", "cmdDev2", "cmdDev3", "cmdDev4", "cmdDev5", "cmdDev6"};
const char *const kValuePropertyNames[Tavrel_ChartCtl::SeriesCount] = {
    "Pv0Caption", "Sv0Caption", "Mv1Caption", "Mv2Caption", "Sv2Caption", "Sv3Caption", "Sv4Caption"};
// Caption ids of the selection labels Label1(0) to Label1(6).
const int kSelectionLabelIds[Tavrel_ChartCtl::SeriesCount] = {670, 671, 672, 676, 685, 686, 687};

// The three PV texts that stand for a range state rather than a value.
const QString kOverRange = QStringLiteral("----U");
const QString kUnderRange = QStringLiteral("----D");
const QString kNoValue = QStringLiteral("---- ");

QString arrayName(const char *name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// Layout metrics in pixels; only the canvas's own units are fixed.
constexpr int kYLabelWidth = 52;
constexpr int kXLabelWidth = 52;
constexpr int kLabelHeight = 18;
constexpr int kSidePanelWidth = 280;
constexpr int kMargin = 8;
} // namespace

Tavrel_ChartCtl::Tavrel_ChartCtl(const QString &dataFolder, QWidget *parent)
    : QWidget(parent), m_files(dataFolder)
{
    // A complete record set written for a short file takes the flags this control holds.
    m_files.selectionFlagOf = [this](int k) { return m_sel.at(size_t(k - 1)); };
    m_files.runFlag = [this] { return m_Runflg; };
    createControls();
    loadCaptions();
    ReadProperties(QVariantMap());
    layoutControls();
}

Tavrel_ChartCtl::~Tavrel_ChartCtl() = default;

QSize Tavrel_ChartCtl::sizeHint() const
{
    return QSize(1000, 470);
}

void Tavrel_ChartCtl::setColorChooser(ColorChooser *chooser)
{
    m_colorChooser = chooser;
}

QColor Tavrel_ChartCtl::ButtonFaceColour()
{
    return QApplication::palette("QPushButton").color(QPalette::Button);
}

// ---------------------------------------------------------------------------
// Creation

void Tavrel_ChartCtl::createControls()
{
    auto label = [](QWidget *parent, const QString &name) {
        auto *l = new QLabel(parent);
        l->setObjectName(name);
        return l;
    };
    auto button = [](QWidget *parent, const QString &name) {
        auto *b = new QPushButton(parent);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };

    m_picCanbus = new ChartCanvas(this);
    m_picCanbus->setObjectName(QStringLiteral("picCanbus"));

    m_timChart = new QTimer(this);
    m_timChart->setObjectName(QStringLiteral("timChart"));
    m_timChart->setInterval(1000);
    // The timer only says when to look: while the window's thread is held by an exchange its
    // ticks are lost, so each look takes every sample that has fallen due since the last one.
    m_timChart->setTimerType(Qt::PreciseTimer);
    connect(m_timChart, &QTimer::timeout, this, [this] { keepRecordingCycle(DueBy::Timer); });

    // Scale labels stand on the control itself, around the canvas.
    for (int i = 0; i < 3; ++i) {
        m_lblYscal[size_t(i)] = label(this, arrayName("lblYscal", i));
        m_lblYscal[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_lblYscal[size_t(i)]->setText(QStringLiteral("****"));
    }
    for (int i = 0; i < 12; ++i) {
        m_lblXscal[size_t(i)] = label(this, arrayName("lblXscal", i));
        m_lblXscal[size_t(i)]->setAlignment(i < 11 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        if (i < 11)
            m_lblXscal[size_t(i)]->setText(QStringLiteral("***"));
    }
    m_Label1_80 = label(this, arrayName("Label1", 80));
    m_Savename_text = label(this, QStringLiteral("Savename_text"));

    m_sidePanel = new QWidget(this);
    auto *side = new QVBoxLayout(m_sidePanel);
    side->setContentsMargins(0, 0, 0, 0);

    m_Frame1 = new QGroupBox(m_sidePanel);
    m_Frame1->setObjectName(QStringLiteral("Frame1"));
    auto *values = new QGridLayout(m_Frame1);
    for (int i = 0; i < SeriesCount; ++i) {
        m_Label3[size_t(i)] = label(m_Frame1, arrayName("Label3", i));
        m_Label3[size_t(i)]->setText(QString::fromLatin1(kSeriesNames[i]));
        m_valueLabel[size_t(i)] = label(m_Frame1, QString::fromLatin1(kValueLabelNames[i]));
        m_valueLabel[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_valueLabel[size_t(i)]->setMinimumWidth(80);
        values->addWidget(m_Label3[size_t(i)], i, 0);
        values->addWidget(m_valueLabel[size_t(i)], i, 1);
    }
    side->addWidget(m_Frame1);

    m_frmXScale = new QGroupBox(m_sidePanel);
    m_frmXScale->setObjectName(QStringLiteral("frmXScale"));
    auto *xGrid = new QGridLayout(m_frmXScale);
    m_optShort = new QRadioButton(m_frmXScale);
    m_optShort->setObjectName(QStringLiteral("optShort"));
    m_optLong = new QRadioButton(m_frmXScale);
    m_optLong->setObjectName(QStringLiteral("optLong"));
    m_xModeGroup = new QButtonGroup(this);
    m_xModeGroup->addButton(m_optShort);
    m_xModeGroup->addButton(m_optLong);
    // A selection runs the option's handler, whether the operator or a property made it;
    // deselection runs nothing.
    connect(m_optShort, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !m_readingProperties)
            optShort_Click();
    });
    connect(m_optLong, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !m_readingProperties)
            optLong_Click();
    });
    m_lblChartSpeed = label(m_frmXScale, QStringLiteral("lblChartSpeed"));
    m_Cmd_time = button(m_frmXScale, QStringLiteral("Cmd_time"));
    m_lblChartitv = label(m_frmXScale, QStringLiteral("lblChartitv"));
    m_lblSec = label(m_frmXScale, QStringLiteral("lblSec"));
    xGrid->addWidget(m_optShort, 0, 0, 1, 2);
    xGrid->addWidget(m_optLong, 0, 2, 1, 2);
    xGrid->addWidget(m_lblChartSpeed, 1, 0);
    xGrid->addWidget(m_Cmd_time, 1, 1);
    xGrid->addWidget(m_lblChartitv, 1, 2);
    xGrid->addWidget(m_lblSec, 1, 3);
    side->addWidget(m_frmXScale);

    m_frmYScale = new QGroupBox(m_sidePanel);
    m_frmYScale->setObjectName(QStringLiteral("frmYScale"));
    auto *yGrid = new QGridLayout(m_frmYScale);
    m_lblHi = label(m_frmYScale, QStringLiteral("lblHi"));
    m_lblLo = label(m_frmYScale, QStringLiteral("lblLo"));
    m_Label2 = label(m_frmYScale, QStringLiteral("Label2"));
    m_Cmd_SH = button(m_frmYScale, QStringLiteral("Cmd_SH"));
    m_Cmd_SL = button(m_frmYScale, QStringLiteral("Cmd_SL"));
    m_Cmd_Division = button(m_frmYScale, QStringLiteral("Cmd_Division"));
    m_lblSH = label(m_frmYScale, QStringLiteral("lblSH"));
    m_lblSL = label(m_frmYScale, QStringLiteral("lblSL"));
    m_Lbl_Y = label(m_frmYScale, QStringLiteral("Lbl_Y"));
    yGrid->addWidget(m_lblHi, 0, 0);
    yGrid->addWidget(m_Cmd_SH, 0, 1);
    yGrid->addWidget(m_lblSH, 0, 2);
    yGrid->addWidget(m_lblLo, 1, 0);
    yGrid->addWidget(m_Cmd_SL, 1, 1);
    yGrid->addWidget(m_lblSL, 1, 2);
    yGrid->addWidget(m_Label2, 2, 0);
    yGrid->addWidget(m_Cmd_Division, 2, 1);
    yGrid->addWidget(m_Lbl_Y, 2, 2);
    side->addWidget(m_frmYScale);
    for (QPushButton *b : {m_Cmd_time, m_Cmd_SH, m_Cmd_SL, m_Cmd_Division}) {
        b->setText(QStringLiteral("..."));
        b->setFixedWidth(32);
    }
    connect(m_Cmd_time, &QPushButton::clicked, this, [this] { Cmd_time_Click(); });
    connect(m_Cmd_SH, &QPushButton::clicked, this, [this] { Cmd_SH_Click(); });
    connect(m_Cmd_SL, &QPushButton::clicked, this, [this] { Cmd_SL_Click(); });
    connect(m_Cmd_Division, &QPushButton::clicked, this, [this] { Cmd_Division_Click(); });

    m_cmdChartsel = button(m_sidePanel, QStringLiteral("cmdChartsel"));
    connect(m_cmdChartsel, &QPushButton::clicked, this, [this] { cmdChartsel_Click(); });
    side->addWidget(m_cmdChartsel);

    auto *runRow = new QHBoxLayout;
    m_cmdRUN = button(m_sidePanel, QStringLiteral("cmdRUN"));
    m_cmdStop = button(m_sidePanel, QStringLiteral("cmdStop"));
    connect(m_cmdRUN, &QPushButton::clicked, this, [this] { cmdRUN_Click(); });
    connect(m_cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
    runRow->addWidget(m_cmdRUN);
    runRow->addWidget(m_cmdStop);
    side->addLayout(runRow);

    m_lblMsg = label(m_sidePanel, QStringLiteral("lblMsg"));
    side->addWidget(m_lblMsg);
    m_lblName = label(m_sidePanel, QStringLiteral("lblName"));
    side->addWidget(m_lblName);
    side->addStretch(1);

    // The selection panel opens over the canvas.
    m_frmChartsel = new QGroupBox(this);
    m_frmChartsel->setObjectName(QStringLiteral("frmChartsel"));
    m_frmChartsel->setAutoFillBackground(true);
    auto *selGrid = new QGridLayout(m_frmChartsel);
    for (int i = 0; i < SeriesCount; ++i) {
        m_Label1[size_t(i)] = label(m_frmChartsel, arrayName("Label1", i));
        m_cmdDev[size_t(i)] = button(m_frmChartsel, QString::fromLatin1(kSeriesButtonNames[i]));
        m_cmdColor[size_t(i)] = button(m_frmChartsel, arrayName("cmdColor", i));
        selGrid->addWidget(m_Label1[size_t(i)], i, 0);
        selGrid->addWidget(m_cmdDev[size_t(i)], i, 1);
        selGrid->addWidget(m_cmdColor[size_t(i)], i, 2);
        connect(m_cmdDev[size_t(i)], &QPushButton::clicked, this, [this, i] { toggleSeries(i); });
        connect(m_cmdColor[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdColor_Click(i); });
    }
    m_cmdSelend = button(m_frmChartsel, QStringLiteral("cmdSelend"));
    connect(m_cmdSelend, &QPushButton::clicked, this, [this] { cmdSelend_Click(); });
    selGrid->addWidget(m_cmdSelend, SeriesCount, 0, 1, 3);
    m_frmChartsel->hide();

    // SV2 to SV4 are accepted and stored but never shown.
    for (int i = SV2; i <= SV4; ++i) {
        for (QWidget *w :
             {static_cast<QWidget *>(m_Label3[size_t(i)]), static_cast<QWidget *>(m_valueLabel[size_t(i)]),
              static_cast<QWidget *>(m_Label1[size_t(i)]), static_cast<QWidget *>(m_cmdDev[size_t(i)]),
              static_cast<QWidget *>(m_cmdColor[size_t(i)])})
            w->setVisible(false);
    }
}

void Tavrel_ChartCtl::loadCaptions()
{
    m_frmXScale->setTitle(LoadResString(658));
    m_optShort->setText(LoadResString(659));
    m_optLong->setText(LoadResString(660));
    m_lblChartSpeed->setText(LoadResString(661));
    m_lblSec->setText(LoadResString(662));
    m_frmYScale->setTitle(LoadResString(663));
    m_lblHi->setText(LoadResString(664));
    m_lblLo->setText(LoadResString(665));
    m_Label2->setText(LoadResString(675));
    m_cmdRUN->setText(LoadResString(666));
    m_cmdStop->setText(LoadResString(667));
    m_lblXscal[11]->setText(LoadResString(700));
    m_cmdChartsel->setText(LoadResString(669));
    m_cmdRUN->setEnabled(true);
    m_cmdStop->setEnabled(false);
    m_frmChartsel->setTitle(LoadResString(669));
    for (int i = 0; i < SeriesCount; ++i)
        m_Label1[size_t(i)]->setText(LoadResString(kSelectionLabelIds[i]));
    for (int i = 0; i < SeriesCount; ++i)
        m_cmdColor[size_t(i)]->setText(LoadResString(677 + i));
    m_cmdSelend->setText(LoadResString(674));
    m_Label1_80->setText(LoadResString(553));
    m_lblMsg->setText(LoadResString(m_Runflg != 0 ? 92 : 91));
}

void Tavrel_ChartCtl::ReadProperties(const QVariantMap &store)
{
    // Reading sets fields and controls directly: no redraw, no marker rules, no option handlers.
    m_readingProperties = true;
    auto text = [&](const char *name, const char *fallback) {
        return store.value(QLatin1String(name), QString::fromLatin1(fallback)).toString();
    };
    for (int i = 0; i < SeriesCount; ++i)
        m_caption[size_t(i)] = text(kValuePropertyNames[i], "0");
    m_Stat0Caption = int16_t(store.value(QStringLiteral("Stat0Caption"), 0).toInt());
    m_ChartMaxCh = int16_t(store.value(QStringLiteral("ChartMaxCh"), 0).toInt());
    m_Charttime = store.value(QStringLiteral("Charttime"), 0).toInt();
    selectOption(m_optLong, store.value(QStringLiteral("XScaleLong"), true).toBool());
    m_lblSL->setText(text("YScaleLow", "0"));
    m_lblSH->setText(text("YScaleHigh", "400"));
    selectOption(m_optShort, store.value(QStringLiteral("XScaleShort"), false).toBool());
    m_lblChartitv->setText(text("XScaleTime", "5"));
    m_Lbl_Y->setText(text("YScaleDivision", "4"));
    m_readingProperties = false;
}

QVariantMap Tavrel_ChartCtl::WriteProperties() const
{
    QVariantMap store;
    for (int i = 0; i < SeriesCount; ++i)
        store.insert(QString::fromLatin1(kValuePropertyNames[i]), m_caption[size_t(i)]);
    store.insert(QStringLiteral("Stat0Caption"), int(m_Stat0Caption));
    store.insert(QStringLiteral("ChartMaxCh"), int(m_ChartMaxCh));
    store.insert(QStringLiteral("Charttime"), int(m_Charttime));
    store.insert(QStringLiteral("XScaleLong"), XScaleLong());
    store.insert(QStringLiteral("YScaleLow"), YScaleLow());
    store.insert(QStringLiteral("YScaleHigh"), YScaleHigh());
    store.insert(QStringLiteral("XScaleShort"), XScaleShort());
    store.insert(QStringLiteral("XScaleTime"), XScaleTime());
    store.insert(QStringLiteral("YScaleDivision"), YScaleDivision());
    return store;
}

// ---------------------------------------------------------------------------
// Layout: the canvas with its scale labels on the left, the value labels and controls on the right.

void Tavrel_ChartCtl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void Tavrel_ChartCtl::layoutControls()
{
    const int canvasX = kMargin + kYLabelWidth + 4;
    const int canvasY = kMargin + kLabelHeight / 2;
    const int canvasW = qMax(90, width() - kSidePanelWidth - canvasX - kXLabelWidth);
    const int canvasH = qMax(38, height() - canvasY - 3 * kLabelHeight - 2 * kMargin);
    m_picCanbus->setGeometry(canvasX, canvasY, canvasW, canvasH);

    const int yCentres[3] = {canvasY, canvasY + canvasH / 2, canvasY + canvasH};
    for (int i = 0; i < 3; ++i)
        m_lblYscal[size_t(i)]->setGeometry(kMargin, yCentres[i] - kLabelHeight / 2, kYLabelWidth,
                                           kLabelHeight);

    const int rowY = canvasY + canvasH + 4;
    for (int i = 0; i <= 10; ++i) {
        const int centre =
            canvasX + int(double(canvasW) * ChartCanvasUnits::XGridStep * i / ChartCanvasUnits::Width);
        m_lblXscal[size_t(i)]->setGeometry(centre - kXLabelWidth / 2, rowY, kXLabelWidth, kLabelHeight);
    }
    m_lblXscal[11]->setGeometry(canvasX + canvasW + kXLabelWidth / 2, rowY, kXLabelWidth, kLabelHeight);

    const int nameY = rowY + kLabelHeight + 4;
    const int captionW = m_Label1_80->sizeHint().width();
    m_Label1_80->setGeometry(canvasX, nameY, captionW, kLabelHeight);
    m_Savename_text->setGeometry(canvasX + captionW + 4, nameY, qMax(0, canvasW - captionW - 4),
                                 kLabelHeight);

    m_sidePanel->setGeometry(width() - kSidePanelWidth, kMargin, kSidePanelWidth - kMargin,
                             height() - 2 * kMargin);

    placeSelectionPanel();
}

void Tavrel_ChartCtl::placeSelectionPanel()
{
    m_frmChartsel->adjustSize();
    m_frmChartsel->move(m_picCanbus->x() + 20, m_picCanbus->y() + 10);
}

// ---------------------------------------------------------------------------
// Value texts

void Tavrel_ChartCtl::setPv0Caption(const QString &text)
{
    keepRecordingCycle(DueBy::Value);
    // Only PV carries range markers; the comparisons are exact and need all five characters.
    const QString head = text.left(5);
    QLabel *label = m_valueLabel[PV];
    if (head == kOverRange || head == kUnderRange || head == kNoValue) {
        const QString shown = text.left(4);
        label->setText(shown);
        m_caption[PV] = shown;
        if (head == kOverRange)
            m_plot[PV] = QVariant::fromValue<int16_t>(m_TopValue);
        else if (head == kUnderRange)
            m_plot[PV] = QVariant::fromValue<int16_t>(m_BottomValue);
        // With no value the previous plot value stays; the sample leaves a gap (m_noValue).
    } else {
        label->setText(text);
        m_caption[PV] = text;
        m_plot[PV] = text;
    }
    m_noValue[PV] = head == kNoValue;
    m_currentUntil[PV] = kCurrentAlways;
    propertyChanged("Pv0Caption");
    applyMv2Rule();
}

void Tavrel_ChartCtl::setPlainValue(int series, const QString &text)
{
    keepRecordingCycle(DueBy::Value);
    m_valueLabel[size_t(series)]->setText(text);
    m_caption[size_t(series)] = text;
    // An empty text is no value: it is not plotted as 0 but leaves a gap.
    m_noValue[size_t(series)] = text.isEmpty();
    m_currentUntil[size_t(series)] = kCurrentAlways;
    if (!text.isEmpty())
        m_plot[size_t(series)] = text;
    propertyChanged(kValuePropertyNames[series]);
    applyMv2Rule();
}

void Tavrel_ChartCtl::setHiddenValue(int series, const QString &text)
{
    const auto i = size_t(series);
    m_valueLabel[i]->setText(text);
    m_caption[i] = text;
    m_plot[i] = text;
    propertyChanged(kValuePropertyNames[series]);
    // SV2 to SV4 are kept but never shown, whatever the model options.
    m_Label3[i]->setVisible(false);
    m_valueLabel[i]->setVisible(false);
    m_Label1[i]->setVisible(false);
    m_cmdDev[i]->setVisible(false);
}

void Tavrel_ChartCtl::applyMv2Rule()
{
    const bool heatCool = ModelOp.HeatCool == 1;
    m_Label3[MV2]->setVisible(heatCool);
    m_valueLabel[MV2]->setVisible(heatCool);
    m_Label1[MV2]->setVisible(heatCool);
    m_cmdDev[MV2]->setVisible(heatCool);
}

void Tavrel_ChartCtl::setCurrentUntil(int series, qint64 untilMs)
{
    keepRecordingCycle(DueBy::Value);
    m_currentUntil.at(size_t(series)) = untilMs;
}

void Tavrel_ChartCtl::setChartMaxCh(int16_t value)
{
    // A poll has read a word: what fell due before it is taken with the values it had.
    keepRecordingCycle(DueBy::Value);
    m_ChartMaxCh = value;
    // The MV2 label stays as the heating/cooling rule set it: showing it here for the
    // monitor refresh to hide it again flipped the side panel's layout on every poll.
    for (int i = PV; i < MV2; ++i)
        m_valueLabel[size_t(i)]->setVisible(true);
    m_valueLabel[MV2]->setVisible(ModelOp.HeatCool == 1);
    for (int i = 0; i < SeriesCount; ++i)
        setLabelColour(m_valueLabel[size_t(i)], ChColor(i + 1));
    propertyChanged("ChartMaxCh");
}

void Tavrel_ChartCtl::setStat0Caption(int16_t value)
{
    m_Stat0Caption = value;
    propertyChanged("Stat0Caption");
}

// ---------------------------------------------------------------------------
// Scale properties

void Tavrel_ChartCtl::setCharttime(int32_t value)
{
    m_Charttime = value;
    m_timChart->setInterval(TimerIntervalFor(value));
    propertyChanged("Charttime");
}

bool Tavrel_ChartCtl::XScaleLong() const
{
    return m_optLong->isChecked();
}
bool Tavrel_ChartCtl::XScaleShort() const
{
    return m_optShort->isChecked();
}

void Tavrel_ChartCtl::setXScaleLong(bool value)
{
    selectOption(m_optLong, value);
    propertyChanged("XScaleLong");
}

void Tavrel_ChartCtl::setXScaleShort(bool value)
{
    selectOption(m_optShort, value);
    propertyChanged("XScaleShort");
}

void Tavrel_ChartCtl::selectOption(QRadioButton *option, bool value)
{
    if (value) {
        option->setChecked(true);
    } else if (option->isChecked()) {
        // The group would refuse to leave no option selected.
        m_xModeGroup->setExclusive(false);
        option->setChecked(false);
        m_xModeGroup->setExclusive(true);
    }
}

QString Tavrel_ChartCtl::YScaleLow() const
{
    return m_lblSL->text();
}
QString Tavrel_ChartCtl::YScaleHigh() const
{
    return m_lblSH->text();
}
QString Tavrel_ChartCtl::YScaleDivision() const
{
    return m_Lbl_Y->text();
}
QString Tavrel_ChartCtl::XScaleTime() const
{
    return m_lblChartitv->text();
}

void Tavrel_ChartCtl::setYScaleLow(const QString &text)
{
    setYLabelProperty(m_lblSL, text, "YScaleLow");
}
void Tavrel_ChartCtl::setYScaleHigh(const QString &text)
{
    setYLabelProperty(m_lblSH, text, "YScaleHigh");
}
void Tavrel_ChartCtl::setYScaleDivision(const QString &text)
{
    setYLabelProperty(m_Lbl_Y, text, "YScaleDivision");
}

void Tavrel_ChartCtl::setYLabelProperty(QLabel *label, const QString &text, const char *name)
{
    label->setText(text);
    propertyChanged(name);
    m_picCanbus->Cls();
    ScaleSet();
}

void Tavrel_ChartCtl::setXScaleTime(const QString &text)
{
    m_lblChartitv->setText(text);
    propertyChanged("XScaleTime");
}

// ---------------------------------------------------------------------------
// Canvas and scales

void Tavrel_ChartCtl::ScaleSet()
{
    using namespace ChartCanvasUnits;
    ScaleInputs in;
    in.cycle = m_lblChartitv->text();
    in.yHigh = m_lblSH->text();
    in.yLow = m_lblSL->text();
    in.divisions = m_Lbl_Y->text();
    in.xShort = m_optShort->isChecked();
    const ScaleLayout s = ComputeScaleLayout(in);

    setCharttime(s.charttime);
    m_TopValue = s.topValue;
    m_BottomValue = s.bottomValue;
    m_ValuePerUnit = s.valuePerUnit;
    for (int i = 0; i < 3; ++i)
        m_lblYscal[size_t(i)]->setText(s.yLabels[size_t(i)]);

    // Drawn over whatever the canvas holds; only the callers clear it.
    const QColor grid(0xC0, 0xC0, 0xC0);
    for (int y : s.horizontalLines)
        m_picCanbus->Line(0, y, Width, y, grid);
    for (int x : s.verticalLines)
        m_picCanbus->Line(x, 0, x, VerticalLineEnd, grid);
    for (int i = 0; i <= 10; ++i)
        m_lblXscal[size_t(i)]->setText(s.xLabels[size_t(i)]);
    m_picCanbus->Line(0, AxisBottom, Width, AxisBottom, Qt::black);
    m_picCanbus->Line(AxisRight, 0, AxisRight, VerticalLineEnd, Qt::black);
}

// ---------------------------------------------------------------------------
// Series selection and colours

void Tavrel_ChartCtl::setButtonColour(QPushButton *button, const QColor &colour)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, colour);
    button->setPalette(palette);
}

void Tavrel_ChartCtl::setLabelColour(QLabel *label, int32_t bgr)
{
    // Every poll colours the value labels again; a label that already has its own text
    // colour of that value is left alone (setting a palette walks up the parents).
    const QColor colour = ColourFromBgr(bgr);
    const QPalette &current = label->palette();
    bool same = label->testAttribute(Qt::WA_SetPalette);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        same = same && current.isBrushSet(group, QPalette::WindowText) &&
               current.color(group, QPalette::WindowText) == colour;
    if (same)
        return;
    QPalette palette = current;
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void Tavrel_ChartCtl::focusSSTab1()
{
    if (m_host)
        m_host->FocusSSTab1();
}

void Tavrel_ChartCtl::beep()
{
    Beep();
}

void Tavrel_ChartCtl::text_color_ref()
{
    for (int i = 0; i < SeriesCount; ++i) {
        if (m_sel[size_t(i)] != 0)
            setLabelColour(m_valueLabel[size_t(i)], ChColor(i + 1));
    }
}

void Tavrel_ChartCtl::color_set()
{
    // A file that lacks the flag (missing or short) counts as a new file would: selected.
    for (int k = 1; k <= ChartFile::Count; ++k)
        m_sel[size_t(k - 1)] = m_files.ReadSelectionFlag(k).value_or(int16_t(1));
    for (int i = 0; i < SeriesCount; ++i)
        setButtonColour(m_cmdDev[size_t(i)],
                        m_sel[size_t(i)] != 0 ? ColourFromBgr(ChColor(i + 1)) : ButtonFaceColour());
    text_color_ref();
}

void Tavrel_ChartCtl::cmdChartsel_Click()
{
    beep();
    m_cmdChartsel->setEnabled(false);
    for (int i = 0; i < SeriesCount; ++i)
        m_cmdDev[size_t(i)]->setText(QString::fromLatin1(kSeriesNames[i]));
    for (int i = PV; i <= MV1; ++i)
        m_cmdDev[size_t(i)]->setVisible(true);

    if (ModelOp.HeatCool == 1) {
        m_Label1[MV2]->setVisible(true);
        m_cmdDev[MV2]->setVisible(true);
        m_cmdColor[MV2]->setVisible(true);
        const bool selected = m_sel[MV2] != 0;
        m_cmdColor[MV2]->setEnabled(selected);
        setButtonColour(m_cmdDev[MV2], selected ? ColourFromBgr(ChColor(MV2 + 1)) : ButtonFaceColour());
    } else {
        m_Label1[MV2]->setVisible(false);
        m_cmdDev[MV2]->setVisible(false);
        m_cmdColor[MV2]->setVisible(false);
    }

    for (int i = SV2; i <= SV4; ++i) {
        m_Label1[size_t(i)]->setVisible(false);
        m_cmdColor[size_t(i)]->setVisible(false);
    }
    for (int i = SV2; i <= SV4; ++i)
        m_cmdDev[size_t(i)]->setVisible(false);

    for (int i = PV; i <= MV1; ++i)
        setButtonColour(m_cmdDev[size_t(i)],
                        m_sel[size_t(i)] != 0 ? ColourFromBgr(ChColor(i + 1)) : ButtonFaceColour());

    if (m_Runflg == 0) {
        placeSelectionPanel();
        m_frmChartsel->setVisible(true);
        m_frmChartsel->raise();
        // Colour buttons of PV, SV and MV1 start enabled even for unselected series.
        for (int i = PV; i <= MV1; ++i)
            m_cmdColor[size_t(i)]->setEnabled(true);
    }
}

void Tavrel_ChartCtl::toggleSeries(int series)
{
    const auto i = size_t(series);
    if (m_sel[i] != 0) {
        m_sel[i] = 0;
        setButtonColour(m_cmdDev[i], ButtonFaceColour());
        m_cmdColor[i]->setEnabled(false);
    } else {
        m_sel[i] = 1;
        m_cmdColor[i]->setEnabled(true);
        setButtonColour(m_cmdDev[i], ColourFromBgr(ChColor(series + 1)));
    }
    focusSSTab1();
}

void Tavrel_ChartCtl::cmdColor_Click(int Index)
{
    if (Index < 0 || Index >= SeriesCount) {
        focusSSTab1();
        return;
    }
    if (!m_colorChooser && !m_systemChooser)
        m_systemChooser = std::make_unique<DialogColorChooser>();
    ColorChooser *chooser =
        m_colorChooser ? m_colorChooser : static_cast<ColorChooser *>(m_systemChooser.get());
    const std::optional<int32_t> chosen = chooser->chooseColour(ChColor(Index + 1), this);
    if (!chosen) {
        focusSSTab1();
        return;
    }
    ChColor(Index + 1) = *chosen;
    setButtonColour(m_cmdDev[size_t(Index)], ColourFromBgr(*chosen));
    // A file that cannot be written ends the choice quietly; what is done stays done.
    if (!m_files.WriteColour(Index + 1))
        return;
    focusSSTab1();
}

void Tavrel_ChartCtl::cmdSelend_Click()
{
    beep();
    m_cmdChartsel->setEnabled(true);
    m_frmChartsel->setVisible(false);
    // A file that cannot be written does not keep the others from being saved.
    for (int k = 1; k <= ChartFile::Count; ++k)
        m_files.WriteColourAndSelection(k, m_sel[size_t(k - 1)]);
    text_color_ref();
}

// ---------------------------------------------------------------------------
// Scale and recording-cycle commands

void Tavrel_ChartCtl::openScaleDialog(int item, const QString &now, const QString &limit)
{
    Chart_item = int16_t(item);
    // A fresh dialog every time: each opening starts with an empty entry.
    Setting3_Disp dialog(*this, this);
    dialog.setNowData(now);
    dialog.setLimitData(limit);
    dialog.exec();
}

void Tavrel_ChartCtl::Cmd_SH_Click()
{
    beep();
    Chart_curHigh = RoundToInt16(ChartNum(m_lblSH->text()));
    Chart_curLow = RoundToInt16(ChartNum(m_lblSL->text()));
    const int16_t lowest = RoundToInt16(ChartNum(m_lblSL->text()) + 1);
    openScaleDialog(0, ShortestDecimal(ChartNum(m_lblSH->text())),
                    RangeText(QString::number(lowest), QStringLiteral("10000")));
}

void Tavrel_ChartCtl::Cmd_SL_Click()
{
    beep();
    Chart_curHigh = RoundToInt16(ChartNum(m_lblSH->text()));
    Chart_curLow = RoundToInt16(ChartNum(m_lblSL->text()));
    const int16_t highest = RoundToInt16(ChartNum(m_lblSH->text()) - 1);
    openScaleDialog(1, ShortestDecimal(ChartNum(m_lblSL->text())),
                    RangeText(QStringLiteral("-2000"), QString::number(highest)));
}

void Tavrel_ChartCtl::Cmd_Division_Click()
{
    beep();
    openScaleDialog(3, ShortestDecimal(ChartNum(m_Lbl_Y->text())),
                    RangeText(QStringLiteral("2"), QStringLiteral("10")));
}

void Tavrel_ChartCtl::Cmd_time_Click()
{
    beep();
    // The dialog's OK and the write after it store the same cycle: one failure, one message.
    m_inCycleCommand = true;
    m_settingFailureReported = false;
    openScaleDialog(2, ShortestDecimal(ChartNum(m_lblChartitv->text())),
                    RangeText(QStringLiteral("1"), QStringLiteral("60")));
    // After Cancel too: the label then still holds the old cycle, which is written again.
    Chart_Cycle = RoundToInt32(ChartNum(m_lblChartitv->text()));
    SaveSharedSetting(ChartFile::Cycle, Chart_Cycle);
    m_inCycleCommand = false;
    m_settingFailureReported = false;
    ScaleSet();
}

void Tavrel_ChartCtl::SaveSharedSetting(int record, int32_t value)
{
    QStringList failed;
    if (m_files.WriteRecordToAll(record, value, &failed) || m_settingFailureReported)
        return;
    m_settingFailureReported = m_inCycleCommand;
    MsgNotice(LoadResString(555) + QLatin1Char('\n') + QDir::toNativeSeparators(failed.first()));
}

void Tavrel_ChartCtl::optLong_Click()
{
    Chart_XMode = 1;
    SaveSharedSetting(ChartFile::XMode, Chart_XMode);
    ScaleSet();
}

void Tavrel_ChartCtl::optShort_Click()
{
    Chart_XMode = 0;
    SaveSharedSetting(ChartFile::XMode, Chart_XMode);
    ScaleSet();
}

// ---------------------------------------------------------------------------
// Trace

bool Tavrel_ChartCtl::traceMenuChecked() const
{
    return m_host && m_host->TraceMenuChecked();
}

void Tavrel_ChartCtl::setTraceMenuChecked(bool checked)
{
    if (m_host)
        m_host->SetTraceMenuChecked(checked);
}

void Tavrel_ChartCtl::setStatusPanel(int panel, const QString &text)
{
    if (m_host)
        m_host->SetStatusPanelText(panel, text);
}

QString Tavrel_ChartCtl::LogFilePath() const
{
    return QDir::fromNativeSeparators(m_Savename_text->text());
}

void Tavrel_ChartCtl::setScaleListEnabled(bool enabled)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_frmXScale, m_optShort, m_optLong, m_lblChartSpeed, m_lblSec,
                                          m_lblChartitv, m_Cmd_time, m_frmYScale, m_lblHi, m_lblLo, m_Cmd_SH,
                                          m_Cmd_SL, m_lblSH, m_lblSL, m_Lbl_Y, m_Cmd_Division, m_Label2})
        w->setEnabled(enabled);
}

void Tavrel_ChartCtl::auto_run()
{
    if (m_Runflg != 1)
        cmdRUN_Click();
    else
        cmdStop_Click();
}

void Tavrel_ChartCtl::trimSelection()
{
    // Only what the controller has can be traced.
    const int options = Mon_option1 & 0xFF;
    auto keep = [this](int series) { m_sel[size_t(series)] = m_sel[size_t(series)] != 0 ? 1 : 0; };
    auto drop = [this](int series) { m_sel[size_t(series)] = 0; };
    if (options & OptionBits::B_HeatCool)
        keep(MV2);
    else
        drop(MV2);
    const bool svSelect = (options & OptionBits::B_SVSelect) != 0;
    if (svSelect && SetData(Param::Contact_input) == 0) {
        keep(SV2);
        keep(SV3);
        keep(SV4);
    } else if (svSelect && SetData(Param::Contact_input) == 1) {
        keep(SV2);
        drop(SV3);
        drop(SV4);
    } else {
        drop(SV2);
        drop(SV3);
        drop(SV4);
    }
}

void Tavrel_ChartCtl::cmdRUN_Click()
{
    if (!Onlineflg) {
        MsgNotice({159});
        focusSSTab1();
        return;
    }
    beep();
    if (!traceMenuChecked())
        setTraceMenuChecked(true);
    trimSelection();
    m_Runflg = 0;
    int16_t sum = 0;
    for (int16_t flag : m_sel)
        sum = int16_t(sum + flag);
    if (sum == 0) {
        MsgNotice({714});
        setTraceMenuChecked(!traceMenuChecked());
    } else {
        setCharttime(RoundToInt32(ChartNum(m_lblChartitv->text()) * 1000.0));
        m_Runflg = 1;
        m_files.WriteAllRecords(1, m_sel[PV], m_Runflg);
        for (int k = 2; k <= ChartFile::Count; ++k)
            m_files.WriteRunningFlag(k, m_Runflg);
        m_lblMsg->setText(LoadResString(92));
        setStatusPanel(2, LoadResString(90));
        setStatusPanel(3, LoadResString(92));
        setScaleListEnabled(false);
        m_frmChartsel->setEnabled(false);
        m_cmdChartsel->setEnabled(false);
        m_picCanbus->Cls();
        ScaleSet();
        PlotX = 0;
        SampleCount = 0;
        m_joinNext.fill(false);
        m_logFailureShown = false;
        m_logFailing = false;
        m_cmdRUN->setEnabled(false);
        m_cmdStop->setEnabled(true);
        m_timChart->start();
    }
    focusSSTab1();
    // The first sample is taken at once, not one interval later.
    timChart_Timer();
}

void Tavrel_ChartCtl::timChart_Timer()
{
    if (m_inTick)
        return;
    m_inTick = true;
    const qint64 now = MonotonicMs();
    takeSample(now, now);
    m_inTick = false;
}

// One sample every recording cycle from the first, whatever the line does: a sample that
// fell due while the window's thread was held by an exchange is taken as soon as it is
// free, with the values as they stood at its time, so that the log has a line and the
// chart a step for every cycle that has passed.
void Tavrel_ChartCtl::keepRecordingCycle(DueBy by)
{
    if (m_inTick || m_Runflg != 1 || !PlotStarted)
        return;
    // A timer fires on time or late, never early; the start's sample may come a moment
    // after the timer started.
    constexpr qint64 kEarlyMs = 20;
    const qint64 cycle = std::max(1, m_timChart->interval());
    const qint64 now = MonotonicMs();
    m_inTick = true;
    while (m_Runflg == 1) {
        const qint64 due = m_runStartMs + (qint64(SampleCount) + 1) * cycle;
        if (due > now + kEarlyMs)
            break;
        const int step = m_optShort->isChecked() ? 15 : 1;
        if (by != DueBy::Timer && PlotX + step >= ChartCanvasUnits::Width) {
            // The plot end shows its message; not from inside a poll, whose job it would
            // hold while it waits, nor from a stop.
            if (by == DueBy::Value && !m_plotEndPosted) {
                m_plotEndPosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_plotEndPosted = false;
                        keepRecordingCycle(DueBy::Timer);
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
        takeSample(due, now);
    }
    m_inTick = false;
}

bool Tavrel_ChartCtl::currentAt(int series, qint64 at) const
{
    const auto i = size_t(series);
    return !m_noValue[i] && at < m_currentUntil[i];
}

void Tavrel_ChartCtl::takeSample(qint64 at, qint64 now)
{
    if (m_Runflg != 1)
        return;
    if (!PlotStarted) {
        PlotX = 0;
        SampleCount = 0;
        PlotStarted = true;
        m_runStartMs = at;
    } else {
        PlotX = int16_t(PlotX + (m_optShort->isChecked() ? 15 : 1));
        SampleCount = int16_t(SampleCount + 1);
    }
    if (PlotX >= ChartCanvasUnits::Width) {
        plotEnd();
        return;
    }
    // PV is drawn last and lies on top.
    if (m_sel[MV1] == 1)
        plotSeries(MV1, ChColor(3), currentAt(MV1, at));
    if (m_sel[MV2] == 1)
        plotSeries(MV2, ChColor(4), currentAt(MV2, at));
    if (m_sel[SV] == 1)
        plotSeries(SV, ChColor(2), currentAt(SV, at));
    if (m_sel[PV] == 1)
        plotSeries(PV, ChColor(1), currentAt(PV, at));
    writeLogLine(at, now);
}

namespace {
// A plot value: a text read by the chart's number rule, a number as it is, nothing as 0.
double plotNumber(const QVariant &value)
{
    if (!value.isValid())
        return 0.0;
    if (value.typeId() == QMetaType::QString)
        return ChartNum(value.toString());
    return value.toDouble();
}
} // namespace

void Tavrel_ChartCtl::plotSeries(int series, int32_t bgr, bool current)
{
    const auto i = size_t(series);
    // A value that is not current is no measurement: nothing is drawn, and the next point
    // is not joined across the gap.
    if (!current) {
        m_joinNext[i] = false;
        return;
    }
    const bool join = SampleCount != 0 && m_joinNext[i];
    m_joinNext[i] = true;
    const float v = float(plotNumber(m_plot[i]));
    // The first sample of a run, and the first after a gap, is a single point: its stroke
    // starts where it ends.
    const double p = join ? plotNumber(m_prev[i]) : plotNumber(m_plot[i]);
    const QColor colour = ColourFromBgr(bgr);
    const float top = float(m_TopValue);
    const float bottom = float(m_BottomValue);

    // A scale whose high equals its low (possible only from damaged settings) maps nothing.
    if (m_ValuePerUnit == 0.0f || !std::isfinite(m_ValuePerUnit)) {
        m_prev[i] = m_plot[i];
        return;
    }

    float y;
    if (v > top)
        y = 1.0f;
    else if (v < bottom)
        y = 3792.0f;
    else {
        y = (top - v) / m_ValuePerUnit;
        if (y > 3799.0f)
            y = 3792.0f;
    }
    float yp = float((double(m_TopValue) - p) / double(m_ValuePerUnit));
    if (v >= bottom && v <= top && yp > 3799.0f)
        yp = 3792.0f;
    // A stroke from far outside is cut at the canvas edge anyway; keep it drawable.
    const float farOff = float(ChartCanvasUnits::Height) * 2.0f;
    if (!std::isfinite(yp) || yp > farOff || yp < -farOff)
        yp = std::isnan(yp) ? y : (yp > 0 ? farOff : -farOff);

    m_picCanbus->PSet(PlotX, y, colour);
    m_prev[i] = m_plot[i];
    m_picCanbus->Line(PlotX, yp, PlotX, y, colour);
}

void Tavrel_ChartCtl::plotEnd()
{
    m_timChart->stop();
    PlotStarted = false;
    m_lblMsg->setText(LoadResString(91));
    setStatusPanel(2, QString());
    setStatusPanel(3, LoadResString(91));
    m_Runflg = 0;
    m_files.WritePlotEnd();
    setScaleListEnabled(true);
    setTraceMenuChecked(false);
    m_frmChartsel->setEnabled(true);
    m_cmdRUN->setEnabled(true);
    m_cmdChartsel->setEnabled(true);
    MsgNotice({333});
    beep();
}

QStringList Tavrel_ChartCtl::loggedColumns(bool values, qint64 at) const
{
    QStringList out;
    auto add = [&](int series) {
        if (!values)
            out << QString::fromLatin1(kSeriesNames[series]);
        else
            out << (currentAt(series, at) ? m_valueLabel[size_t(series)]->text() : QString());
    };
    if (m_sel[PV] == 1)
        add(PV);
    if (m_sel[SV] == 1)
        add(SV);
    if (m_sel[MV1] == 1)
        add(MV1);
    if (ModelOp.HeatCool == 1 && m_sel[MV2] == 1)
        add(MV2);
    return out;
}

void Tavrel_ChartCtl::writeLogLine(qint64 at, qint64 nowMs)
{
    // One reading of the clock for the line's date and time (and a name built here); a line
    // written late carries the time it fell due.
    const QDateTime now = m_logClock.now().addMSecs(at - nowMs);
    const QByteArray header = TraceLogFormat::HeaderLines(loggedColumns(false, at));
    const QByteArray line =
        TraceLogFormat::DataLine(m_logClock.dateText(now), m_logClock.timeText(now), loggedColumns(true, at));
    bool written;
    if (SampleCount == 0) {
        QString name = m_host ? m_host->LogFileName() : QString();
        if (name.isEmpty())
            name = TraceLogNameFor(m_files.folder(), now);
        name = TraceLog::FreeName(name);
        m_Savename_text->setText(QDir::toNativeSeparators(name));
        setStatusPanel(2, LoadResString(90));
        written = TraceLog::WriteFirst(name, header, line);
    } else {
        written = TraceLog::Append(LogFilePath(), header, line);
    }
    if (written) {
        m_logFailureShown = false;
        if (m_logFailing) {
            m_logFailing = false;
            setStatusPanel(2, LoadResString(90));
        }
        return;
    }
    if (!m_logFailing) {
        m_logFailing = true;
        // One line in the status bar; the table breaks the text only for its message box.
        setStatusPanel(2, LoadResString(555).replace(QLatin1Char('\n'), QString()));
    }
    if (!m_logFailureShown) {
        m_logFailureShown = true;
        if (!m_logBoxOpen && !m_logFailurePending) {
            // Not from inside the timer's event: Qt does not fire a timer again while its own
            // event is still running, so a box shown there would stop every tick behind it.
            m_logFailurePending = true;
            QMetaObject::invokeMethod(
                this, [this] { reportLogFailure(); }, Qt::QueuedConnection);
        }
    }
}

void Tavrel_ChartCtl::reportLogFailure()
{
    m_logFailurePending = false;
    m_logBoxOpen = true;
    MsgNotice({555});
    m_logBoxOpen = false;
}

void Tavrel_ChartCtl::cmdStop_Click()
{
    // The samples that fell due before the stop are still taken.
    keepRecordingCycle(DueBy::Stop);
    beep();
    if (traceMenuChecked())
        setTraceMenuChecked(false);
    if (m_Runflg != 0) {
        m_Runflg = 0;
        PlotStarted = false;
        for (int k = 1; k <= ChartFile::Count; ++k)
            m_files.WriteAllRecords(k, m_sel[size_t(k - 1)], m_Runflg);
        m_lblMsg->setText(LoadResString(91));
        setStatusPanel(2, QString());
        setStatusPanel(3, LoadResString(91));
        setScaleListEnabled(true);
        m_frmChartsel->setEnabled(true);
        m_timChart->stop();
        m_cmdRUN->setEnabled(true);
        m_cmdStop->setEnabled(false);
        m_cmdChartsel->setEnabled(true);
    }
    focusSSTab1();
}
