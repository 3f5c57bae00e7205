// What the operator sees: the set-value frames for every combination of options, control
// type, input type and status, the labels after a file load, and the monitor area online
// against the simulated controller.
#include "MainDisp.h"
#include "MonitorDisplay.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "MonotonicClock.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "StringTable.h"
#include "ValueFormat.h"
#include "Vq7rSimulator.h"
#include "chart/Tavrel_ChartCtl.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>

#include <map>
#include <memory>

namespace {

// As polls that read every monitor word leave them.
void markMonitorWordsRead()
{
    // The loop counts through the monitor indexes, both ends included, so it relies on the words
    // from Mon_PV to Mon_option2 being numbered without other parameters between them. Each word
    // gets its own time stamp and a validity of 3,600,000 ms.
    for (int i = Param::Mon_PV; i <= Param::Mon_option2; ++i)
        MonCurrent.readGood(i, MonotonicMs(), 3600 * 1000); // young for the whole run
}

// Set values and options of a case, as "name=value" words over a PID, all-options base.
void applySettings(const QString &words)
{
    // The data model is global and outlives the window that init() builds for each case. Defaults
    // and the base values are therefore written first and the words of the case last, so that
    // nothing set by an earlier row carries over.
    SetDefaultSetData();
    SetData(Param::P_band) = 30;
    SetData(Param::P_band_cool) = 10;
    SetData(Param::I_time) = 200;
    SetData(Param::D_time) = 50;
    SetData(Param::Input_type) = 0;
    SetData(Param::AL1_type) = 1;
    SetData(Param::AL2_type) = 1;
    SetData(Param::Contact_input) = 0;
    // The values are positional: four options on, two at zero. Reordering the members of
    // ModelOption would change this base without a compile error, and with it what the rows
    // expect. The branches below overwrite single members by name.
    ModelOp = ModelOption{1, 1, 1, 1, 0, 0};
    Mon_status = 0;
    // The words count as read before any refresh runs. A word that is not current is displayed as
    // empty text, as the "hb1failed" change in the poll test shows, so without this call the cases
    // would see blanks instead of values.
    markMonitorWordsRead();
    Setdataflg = true;
    // Words are separated by spaces and empty parts are dropped, so "" leaves the plain base and
    // extra spaces do no harm. A later word wins over an earlier one with the same name.
    for (const QString &word : words.split(' ', Qt::SkipEmptyParts)) {
        const QString name = word.section('=', 0, 0);
        // Base 0 lets the number carry its own prefix: "status=0x5000" becomes 20480 and "in=-1"
        // becomes -1. A leading zero would mean octal. Text that is no number gives 0 without a
        // message.
        const int value = word.section('=', 1).toInt(nullptr, 0);
        // The map is static because the parameter indexes never change during the run. Short names
        // in the settings column lead to set values here, while the names of model options and
        // flags are handled by the branches below.
        static const std::map<QString, int> params = {
            {"P", Param::P_band},         {"Pc", Param::P_band_cool},    {"I", Param::I_time},
            {"D", Param::D_time},         {"in", Param::Input_type},     {"dp", Param::DP},
            {"al1", Param::AL1_type},     {"al2", Param::AL2_type},      {"contact", Param::Contact_input},
            {"light", Param::Backlight},  {"outoff", Param::Out_OFF},    {"lock", Param::SV_lock},
            {"coolhys", Param::Cool_hys}, {"coolmode", Param::Cool_mode}};
        // Set values are tried first, then the status word, the option members and the data flag.
        // An unknown name ends the run through qFatal, so a misspelt word in a row cannot pass as
        // a case that simply changes nothing.
        if (params.count(name))
            SetData(params.at(name)) = int16_t(value);
        else if (name == "status")
            Mon_status = int16_t(value);
        else if (name == "alarm2")
            ModelOp.Alarm2 = int16_t(value);
        else if (name == "hc")
            ModelOp.HeatCool = int16_t(value);
        else if (name == "hb")
            ModelOp.HB = int16_t(value);
        else if (name == "svsel")
            ModelOp.SVsel = int16_t(value);
        else if (name == "out")
            ModelOp.OutType = int16_t(value);
        else if (name == "comm")
            ModelOp.SerialComm = int16_t(value);
        else if (name == "data")
            Setdataflg = value != 0;
        else
            qFatal("unknown setting %s", qPrintable(name));
    }
}

// A control of the window by its name in the window's code: "Label_pid(3)", "Label_atm".
QWidget *control(MainDisp &w, const QString &name)
{
    // The index in brackets is optional. "Label_pid(3)" gives the base "Label_pid" and 3;
    // "Label_atm" leaves the second capture empty, which toInt() turns into 0. Any other form,
    // such as a negative index, fails to match and returns null.
    static const QRegularExpression pattern("^(\\w+)(?:\\((\\d+)\\))?$");
    const auto m = pattern.match(name);
    if (!m.hasMatch())
        return nullptr;
    const QString base = m.captured(1);
    const int i = m.captured(2).toInt();
    // This map holds addresses of members of the window passed in, and each case has a window of
    // its own. It must be rebuilt on each call; made static like the pattern, it would point into
    // a window already deleted.
    const std::map<QString, const ControlArray<QLabel> *> labels = {{"Label_Alm1", &w.Label_Alm1},
                                                                    {"Label_A1val", &w.Label_A1val},
                                                                    {"Label_Alm2", &w.Label_Alm2},
                                                                    {"Label_A2val", &w.Label_A2val},
                                                                    {"Label_Alm_HB", &w.Label_Alm_HB},
                                                                    {"Label_HBval", &w.Label_HBval},
                                                                    {"Label_pid", &w.Label_pid},
                                                                    {"Label_pidval", &w.Label_pidval},
                                                                    {"Label_cool", &w.Label_cool},
                                                                    {"Label_coolval", &w.Label_coolval},
                                                                    {"Label_oth", &w.Label_oth},
                                                                    {"Label_othval", &w.Label_othval},
                                                                    {"Label_CF", &w.Label_CF},
                                                                    {"Label1", &w.Label1},
                                                                    {"Label_UD", &w.Label_UD},
                                                                    {"Label21", &w.Label21},
                                                                    {"Lbl_HB", &w.Lbl_HB},
                                                                    {"Text_HB", &w.Text_HB},
                                                                    {"Label_HB", &w.Label_HB},
                                                                    {"Text_SV", &w.Text_SV},
                                                                    {"Text_MV", &w.Text_MV},
                                                                    {"Label18", &w.Label18},
                                                                    {"lbl_alm", &w.lbl_alm}};
    // A name found here without an index reads element 0 of the array. Names of single controls
    // are not in this map and fall through to the lookups below.
    if (labels.count(base))
        return (*labels.at(base))(i);
    if (base == "Cmd_set")
        return w.Cmd_set(i);
    if (base == "Cmd_True")
        return w.Cmd_True(i);
    if (base == "Manuval")
        return w.Manuval(i);
    // Controls that are no array elements. An index given with such a name is ignored. A name
    // found nowhere ends as null, which setValueFrames() reports together with the name, so a new
    // control must be entered in one of these tables before a row can use it.
    const std::map<QString, QWidget *> single = {
        {"Label_atm", w.Label_atm},       {"Label_OUTOFF", w.Label_OUTOFF}, {"Label5", w.Label5},
        {"Frame_Alarm2", w.Frame_Alarm2}, {"Frame_HB", w.Frame_HB},         {"Frame_Cool", w.Frame_Cool},
        {"Label58", w.Label58},           {"Text_PV", w.Text_PV},           {"Label23", w.Label23}};
    return single.count(base) ? single.at(base) : nullptr;
}

QString labelText(MainDisp &w, const QString &name)
{
    // The cast gives null both for an unknown name and for a control that is no label, such as a
    // frame. The caller then compares against a text with the name in it, so the test fails with a
    // readable message instead of following a null pointer.
    auto *label = qobject_cast<QLabel *>(control(w, name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

// Reads the colour from the palette and not from painted pixels, so it also works in the tests
// that never show the window. It depends on the display code colouring its labels through the
// palette's Window role.
QColor backColour(QWidget *widget)
{
    return widget->palette().color(QPalette::Window);
}

// Every name of a row: caption and value label of the frame's arrays.
QStringList rows(const char *caption, const char *value, std::initializer_list<int> indexes)
{
    // Each index gives two names, caption first: "Label_pid", "Label_pidval" and {0, 1} give
    // Label_pid(0), Label_pidval(0), Label_pid(1), Label_pidval(1). A row of a frame is thereby
    // checked as a pair, and a caption left behind by its value is noticed.
    QStringList names;
    for (int r : indexes)
        names << QStringLiteral("%1(%2)").arg(caption).arg(r) << QStringLiteral("%1(%2)").arg(value).arg(r);
    return names;
}

// The names have the same spelling as those setValueFrames() builds from the real buttons. The
// lists are compared as strings, so the two formats have to stay equal.
QStringList buttons(std::initializer_list<int> indexes)
{
    QStringList names;
    for (int b : indexes)
        names << QStringLiteral("Cmd_set(%1)").arg(b);
    return names;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and, for functions with a _data
// partner, around each row. Every row thus starts with a new window, while the values of the
// global data model stay until a test sets them again.
class TestMonitorDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void setValueFrames_data();
    void setValueFrames();
    void untouchedRowsKeepTheirTexts();
    void controlModeLatch();
    void labelsAfterFileLoad_data();
    void labelsAfterFileLoad();
    void monitorAreaOnline_data();
    void monitorAreaOnline();
    void changePaintsOnlyWhatChanged();
    void pollRedrawsFramesWhenTheirInputsChange_data();
    void pollRedrawsFramesWhenTheirInputsChange();
    void pollRedrawsFramesAfterOtherWork_data();
    void pollRedrawsFramesAfterOtherWork();

private:
    std::unique_ptr<TestEnvironment> m_dir;
    std::unique_ptr<MainDisp> m_win;
    // One instance serves the whole run and init() does not reset it, so whatever it holds carries
    // over from one row to the next.
    ScriptedMessageService m_messages;
};

void TestMonitorDisplay::initTestCase()
{
    // Registered once, before the first init() builds a window. The pointer refers to a member of
    // this object, so no ownership is handed over.
    SetMessageService(&m_messages);
}

void TestMonitorDisplay::init()
{
    // The environment comes first because the window is constructed with its path.
    m_dir = std::make_unique<TestEnvironment>();
    m_win = std::make_unique<MainDisp>(m_dir->path());
}

void TestMonitorDisplay::cleanup()
{
    // The window goes before the directory it was built on. The connection is reset here as well
    // because a failing QVERIFY or QCOMPARE returns from the test function at once, and
    // monitorAreaOnline() then never reaches its own closing lines.
    m_win.reset();
    VQ7RCom.reset();
    m_dir.reset();
}

// ------------------------------------------------------------------ set-value frames

void TestMonitorDisplay::setValueFrames_data()
{
    // The columns differ in strictness. A control missing from both "shown" and "hidden" is not
    // checked at all, so a row names just what matters to it. "disabled" has to be the complete
    // set: one button too many or too few fails the row.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("disabled"); // every edit button the refresh leaves disabled
    QTest::addColumn<QStringList>("texts");    // "control=text"

    // The reference row, with P=30, I=200 and D=50 from applySettings(). The other rows change a
    // few words of this base and mostly list what differs. Heater burnout code 1 gives the 20.0A
    // text and a single heater row, so the controls of the second one are hidden.
    QTest::newRow("PID, all options, deg.C")
        << ""
        << rows("Label_pid", "Label_pidval", {0, 1, 2, 3, 4, 5, 6, 7, 9}) +
               rows("Label_cool", "Label_coolval", {0, 1, 2, 3, 4, 5}) +
               rows("Label_Alm1", "Label_A1val", {0, 1, 2, 3}) +
               rows("Label_oth", "Label_othval", {10, 16, 17, 18, 19}) +
               QStringList{"Label_atm", "Frame_Alarm2", "Frame_Cool",  "Frame_HB",
                           "Lbl_HB(0)", "Text_HB(1)",   "Label_CF(7)", "Label21(2)",
                           "Label1(4)", "Label1(5)",    "Label_CF(15)"} +
               buttons({2, 3, 5, 6, 7, 19, 20, 41, 42, 4, 8, 14, 22, 23, 24, 34, 48, 49, 50, 51, 11, 26})
        << rows("Label_pid", "Label_pidval", {8}) + rows("Label_cool", "Label_coolval", {6}) +
               rows("Label_oth", "Label_othval", {5, 15, 20}) + rows("Label_Alm_HB", "Label_HBval", {1}) +
               QStringList{"Label_CF(6)", "Label_CF(9)", "Lbl_HB(1)",
                           "Text_HB(2)",  "Label_HB(3)", "Manuval(0)"} +
               buttons({21, 25, 17, 35, 52, 43})
        << QStringList()
        << QStringList{"Label_atm=AT",
                       "Label_pid(0)=Auto-tuning",
                       "Label_CF(5)=deg.C",
                       "Label_CF(14)=deg.C",
                       "Label_UD(0)=deg.C/min",
                       "Label_pidval(1)=30",
                       "Label_pidval(2)=200",
                       "Label_OUTOFF=Control output",
                       "Label5=OUT",
                       "Label_othval(2)=K(-200 to 1370 deg.C)",
                       "Label_Alm_HB(0)=Heater burnout alarm 1 setting (20.0A)"};

    // With I=0 and D still 50, row 0 changes its caption from Auto-tuning to Auto-reset and the
    // lamp from AT to AR. Input type 15 moves the units to deg.F at the same time.
    QTest::newRow("deg.F, AR without integral action")
        << "in=15 I=0" << rows("Label_pid", "Label_pidval", {0, 5}) + QStringList{"Label_atm"} + buttons({2})
        << rows("Label_pid", "Label_pidval", {4, 8, 9}) + buttons({42, 41}) << QStringList()
        << QStringList{"Label_atm=AR", "Label_pid(0)=Auto-reset", "Label_CF(1)=deg.F",
                       "Label_UD(1)=deg.F/min"};

    // D=0 takes away row 0 and the lamp, but the row of D itself stays with the text 0. Its value
    // can therefore still be seen and changed back.
    QTest::newRow("PI: no AT/AR row, no lamp")
        << "D=0" << rows("Label_pid", "Label_pidval", {1, 2, 3, 5, 6, 7})
        << rows("Label_pid", "Label_pidval", {0, 4, 8, 9}) + QStringList{"Label_atm"} + buttons({2, 42, 41})
        << QStringList() << QStringList{"Label_pidval(3)=0"};

    // P=0 reaches beyond the heating rows. Row 8 replaces the PID rows, and in the cooling frame
    // rows 0 to 4 give way to rows 5 and 6. Row 1 stays in view with its 0.
    QTest::newRow("heating ON/OFF")
        << "P=0"
        << rows("Label_pid", "Label_pidval", {1, 8}) + rows("Label_cool", "Label_coolval", {5, 6}) +
               QStringList{"Label_CF(5)", "Label_CF(6)", "Label_CF(8)", "Label_CF(9)"} + buttons({21, 14, 25})
        << rows("Label_pid", "Label_pidval", {0, 2, 3, 4, 5, 6, 7, 9}) +
               rows("Label_cool", "Label_coolval", {0, 1, 2, 3, 4}) +
               QStringList{"Label_atm",  "Label_CF(7)", "Label1(2)", "Label1(3)",  "Label1(4)", "Label21(0)",
                           "Label21(1)", "Label21(2)",  "Label1(5)", "Label21(3)", "Label21(4)"} +
               buttons({2, 5, 6, 7, 19, 20, 41, 42, 22, 4, 8, 23, 24})
        << QStringList() << QStringList{"Label_pidval(1)=0"};

    // Here P keeps its 30 and just the cooling side switches. Unlike the heating case, cooling row
    // 1 stays visible together with button 4. Its value carries one decimal, so a stored 0 reads
    // "0.0" where the heating row reads "0".
    QTest::newRow("cooling ON/OFF") << "Pc=0"
                                    << rows("Label_cool", "Label_coolval", {1, 5, 6}) + buttons({4, 14, 25}) +
                                           QStringList{"Label_CF(8)", "Label_CF(9)"}
                                    << rows("Label_cool", "Label_coolval", {0, 2, 3, 4}) +
                                           buttons({22, 8, 23, 24}) +
                                           QStringList{"Label1(5)", "Label21(3)", "Label21(4)"}
                                    << QStringList() << QStringList{"Label_coolval(1)=0.0"};

    // Two independent changes in one row: input type 33 empties the temperature units, turns the
    // rate into "/min" and adds rows 5 and 20, while out=2 removes row 5 of the PID frame with
    // button 7. dp=1 appears as the pattern XXX.X.
    QTest::newRow("DC input, DC current output")
        << "in=33 dp=1 out=2" << rows("Label_oth", "Label_othval", {5, 20}) + buttons({17, 52})
        << rows("Label_pid", "Label_pidval", {5, 9}) + QStringList{"Label1(4)", "Label_CF(7)"} +
               buttons({7, 41})
        << QStringList()
        << QStringList{"Label_CF(5)=%",
                       "Label_CF(0)=",
                       "Label_CF(1)=",
                       "Label_CF(14)=",
                       "Label_UD(0)=/min",
                       "Label_othval(5)=XXX.X",
                       "Label_othval(2)=0 to 5V DC(-2000 to 10000)"};

    // Buttons that belong to a missing option are expected as disabled, while the frames and
    // option controls around them are expected as hidden. The memory buttons 48 to 51 are hidden
    // instead and do not appear in the disabled list. The stored 12 for coolhys reads "1.2".
    QTest::newRow("no options") << "alarm2=0 hc=0 hb=0 svsel=0 coolhys=12 coolmode=0" << QStringList()
                                << rows("Label_oth", "Label_othval", {16, 17, 18, 19}) +
                                       QStringList{"Frame_Alarm2", "Cmd_True(1)",  "Frame_HB",
                                                   "Cmd_True(2)",  "Frame_Cool",   "Cmd_True(4)",
                                                   "Lbl_HB(0)",    "Lbl_HB(1)",    "Text_HB(1)",
                                                   "Text_HB(2)",   "Label_HB(2)",  "Label_HB(3)",
                                                   "Label_CF(15)", "Label_CF(16)", "Label_CF(17)"} +
                                       buttons({48, 49, 50, 51})
                                << buttons({10, 27, 29, 31, 38, 11, 43, 4, 8, 14, 22, 23, 24, 25})
                                << QStringList{"Label_coolval(6)=1.2",
                                               "Label_coolval(0)=" + LoadResString(217)};

    // Code 4 brings the second heater row with button 43, which code 1 of the base leaves hidden,
    // and both captions name 50.0A instead of 20.0A.
    QTest::newRow("three-phase 50 A heater burnout")
        << "hb=4"
        << rows("Label_Alm_HB", "Label_HBval", {0, 1}) +
               QStringList{"Lbl_HB(0)",   "Lbl_HB(1)",   "Text_HB(1)",  "Text_HB(2)",
                           "Label_HB(0)", "Label_HB(1)", "Label_HB(2)", "Label_HB(3)"} +
               buttons({11, 43})
        << QStringList() << QStringList()
        << QStringList{"Label_Alm_HB(0)=Heater burnout alarm 1 setting (50.0A)",
                       "Label_Alm_HB(1)=Heater burnout alarm 2 setting (50.0A)"};

    // An option code outside 0 to 4 shows no heater burnout at all.
    QTest::newRow("heater burnout code beyond the table")
        << "hb=7" << QStringList()
        << QStringList{"Frame_HB", "Cmd_True(2)", "Lbl_HB(0)", "Text_HB(1)", "Label_HB(2)", "Lbl_HB(1)"}
        << buttons({11, 43}) << QStringList();

    // Row 4 carries the alarm type and stays visible with button 26, so a type can be chosen
    // again. The value rows 0 to 3 and their buttons go. Alarm 2 keeps type 1 from the base and
    // must not be affected.
    QTest::newRow("alarm 1 without action, alarm 2 with")
        << "al1=0"
        << rows("Label_Alm1", "Label_A1val", {4}) + rows("Label_Alm2", "Label_A2val", {0, 1, 2, 3}) +
               buttons({26, 10, 29, 31, 38, 27}) + QStringList{"Label_CF(3)", "Label1(1)"}
        << rows("Label_Alm1", "Label_A1val", {0, 1, 2, 3}) + buttons({9, 28, 30, 37}) +
               QStringList{"Label_CF(1)", "Label_CF(2)", "Label1(0)"}
        << QStringList() << QStringList{"Label_A1val(4)=" + LoadResString(200)};

    // The status differs from the 0x1000 of the next row by bit 0x4000 alone. That bit turns the
    // text from automatic into manual and brings up the Manuval controls; row 15 and button 35
    // appear in both cases.
    QTest::newRow("manual control") << "status=0x5000"
                                    << rows("Label_oth", "Label_othval", {15}) + buttons({35}) +
                                           QStringList{"Manuval(0)", "Manuval(3)", "Manuval(5)"}
                                    << rows("Label_oth", "Label_othval", {10}) + buttons({34})
                                    << QStringList()
                                    << QStringList{"Label_OUTOFF=Manual control",
                                                   "Label_othval(15)=Manual control"};

    QTest::newRow("automatic control")
        << "status=0x1000" << rows("Label_oth", "Label_othval", {15}) + buttons({35})
        << rows("Label_oth", "Label_othval", {10}) + buttons({34}) + QStringList{"Manuval(0)"}
        << QStringList() << QStringList{"Label_OUTOFF=Automatic control"};

    // Bit 0x1000 is clear here, so row 10 with button 34 takes the place of row 15 with button 35.
    // Bit 0x0400 turns Label5 from OUT into OFF, while the caption stays "Control output" as in
    // the base.
    QTest::newRow("output off") << "status=0x0400 outoff=1"
                                << rows("Label_oth", "Label_othval", {10}) + buttons({34})
                                << rows("Label_oth", "Label_othval", {15}) + QStringList{"Manuval(1)"}
                                << QStringList() << QStringList{"Label_OUTOFF=Control output", "Label5=OFF"};

    // With contact=0 the base shows the three memory rows 16 to 18. Value 1 leaves row 16, and
    // value 2 in the next row leaves none. Row 19 stays in each case, as the contact function
    // itself is set there.
    QTest::newRow("contact input 1: SV2 only")
        << "contact=1"
        << rows("Label_oth", "Label_othval", {16, 19}) + buttons({48, 51}) + QStringList{"Label_CF(15)"}
        << rows("Label_oth", "Label_othval", {17, 18}) + buttons({49, 50}) +
               QStringList{"Label_CF(16)", "Label_CF(17)"}
        << QStringList() << QStringList{"Label_othval(19)=" + LoadResString(171)};

    QTest::newRow("contact input 2: no memory rows")
        << "contact=2" << rows("Label_oth", "Label_othval", {19}) + buttons({51})
        << rows("Label_oth", "Label_othval", {16, 17, 18}) + buttons({48, 49, 50}) << QStringList()
        << QStringList();

    // svsel is still 1 from the base, so this row proves that the serial option overrides it. Row
    // 19 disappears too, which no contact function brings about.
    QTest::newRow("serial communication hides SV2 to SV4")
        << "comm=1" << QStringList()
        << rows("Label_oth", "Label_othval", {16, 17, 18, 19}) + buttons({48, 49, 50, 51}) << QStringList()
        << QStringList();

    // Emptying the set values must not touch monitor values: the 150 that setValueFrames() stores
    // in Mon_HB1 still reads 15.0. The empty part after "=" in the other pairs is the expected
    // text.
    QTest::newRow("without data: empty values, heater current still shown")
        << "data=0" << QStringList{"Text_HB(1)"} << QStringList() << QStringList()
        << QStringList{
               "Label_pidval(1)=", "Label_othval(2)=", "Text_SV(1)=", "Label_A1val(4)=", "Text_HB(1)=15.0"};

    // Codes that no text belongs to, as a file or a controller can deliver them.
    QTest::newRow("choice codes without a text")
        << "al1=99 in=99 light=99 contact=99 lock=-1 dp=7"
        << rows("Label_Alm1", "Label_A1val", {0}) + rows("Label_oth", "Label_othval", {5, 19})
        << rows("Label_oth", "Label_othval", {16, 17, 18, 20}) << QStringList()
        << QStringList{"Label_A1val(4)=",  "Label_othval(2)=", "Label_othval(11)=", "Label_othval(19)=",
                       "Label_othval(0)=", "Label_othval(5)=", "Label_CF(1)=",      "Label_UD(0)=/min"};

    // A negative type gets the % unit like a type past the end of the table, yet rows 5 and 20
    // stay hidden and PID row 9 stays visible. Type 33 above has these three rows the other way
    // round.
    QTest::newRow("negative input type")
        << "in=-1" << rows("Label_pid", "Label_pidval", {9}) << rows("Label_oth", "Label_othval", {5, 20})
        << QStringList() << QStringList{"Label_othval(2)=", "Label_CF(5)=%", "Label_CF(2)="};
}

void TestMonitorDisplay::setValueFrames()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, texts);
    MainDisp &w = *m_win;
    // The settings go in before the two currents. They are stored in tenths of an ampere, so 150
    // is displayed as 15.0.
    applySettings(settings);
    Mon_HB1 = 150;
    Mon_HB2 = 120;
    // All buttons editable first, so that only what the refresh disables shows as disabled.
    for (const auto &[i, b] : w.Cmd_set)
        b->setEnabled(true);

    // The refresh under test runs once, directly and without a poll, for the tab that is selected
    // at the moment. Everything below inspects what this single call left behind.
    w.Display->Disp_SStab2(int16_t(w.SSTab2->currentIndex()));

    // isHidden() looks at the control's own flag. isVisible() would be false for every control
    // here, since this test never shows the window. A row inside a hidden frame therefore still
    // counts as shown unless it was hidden itself.
    for (const QString &name : shown) {
        QWidget *c = control(w, name);
        QVERIFY2(c, qPrintable(name));
        QVERIFY2(!c->isHidden(), qPrintable(name + " is hidden"));
    }
    for (const QString &name : hidden) {
        QWidget *c = control(w, name);
        QVERIFY2(c, qPrintable(name));
        QVERIFY2(c->isHidden(), qPrintable(name + " is shown"));
    }
    // WA_ForceDisabled marks a button that was disabled by a call on the button itself.
    // isEnabled() would also report false because of a disabled parent, and the list would then
    // contain buttons the refresh never disabled.
    QStringList actuallyDisabled;
    for (const auto &[i, b] : w.Cmd_set) {
        if (b->testAttribute(Qt::WA_ForceDisabled))
            actuallyDisabled << QStringLiteral("Cmd_set(%1)").arg(i);
    }
    // Both lists are sorted as text, which puts Cmd_set(10) before Cmd_set(4). The order itself
    // has no meaning; it just has to be the same on both sides.
    actuallyDisabled.sort();
    disabled.sort();
    QCOMPARE(actuallyDisabled, disabled);
    // The name ends at the first "=", and the expected text is all that follows, including any
    // further "=". A pair such as "Label_CF(0)=" asks for an empty label.
    for (const QString &pair : texts) {
        const QString name = pair.section('=', 0, 0);
        QCOMPARE(labelText(w, name), pair.section('=', 1));
    }
    // Holds for each row, also for the one without set values: the refresh empties texts but keeps
    // the tab widget itself.
    QVERIFY(!w.SSTab2->isHidden());
}

// A case that does not write a row leaves what an earlier refresh showed there.
void TestMonitorDisplay::untouchedRowsKeepTheirTexts()
{
    MainDisp &w = *m_win;
    applySettings("");
    SetData(Param::AL1_value) = 15;
    SetData(Param::AL2_value) = 25;
    SetData(Param::Out_hys) = 12;
    SetData(Param::Cool_hys) = 7;
    w.Display->Disp_SStab2(0);
    QCOMPARE(w.Label_A1val(0)->text(), QString("15"));
    QCOMPARE(w.Label_A2val(0)->text(), QString("25"));
    // These two rows are not in use under PID control, so their texts are taken from the window as
    // they stand instead of being spelled out. What counts is that the second refresh leaves them
    // equal.
    const QString onOffHys = w.Label_pidval(8)->text();
    const QString coolHys = w.Label_coolval(6)->text();

    // No alarm 1 action, alarm 2 option gone, PID with cooling: rows keep the old texts.
    applySettings("al1=0 alarm2=0");
    // The new numbers have to follow applySettings(), which loads the defaults again. They differ
    // from 15, 25, 12 and 7 so that a row written by mistake would show it.
    SetData(Param::AL1_value) = 99;
    SetData(Param::AL2_value) = 98;
    SetData(Param::Out_hys) = 55;
    SetData(Param::Cool_hys) = 44;
    w.Display->Disp_SStab2(0);
    QCOMPARE(w.Label_A1val(0)->text(), QString("15"));
    QVERIFY(w.Label_A1val(0)->isHidden());
    QCOMPARE(w.Label_A2val(0)->text(), QString("25"));
    // The label keeps its own visible flag although it can no longer be seen, because the refresh
    // hides the surrounding frame and not the rows in it.
    QVERIFY(!w.Label_A2val(0)->isHidden());
    QCOMPARE(w.Label_pidval(8)->text(), onOffHys);
    QCOMPARE(w.Label_coolval(6)->text(), coolHys);
    QVERIFY(w.Frame_Alarm2->isHidden());
    // The type button stays usable and nothing is re-enabled.
    QVERIFY(!w.Cmd_set(26)->isHidden());
    QVERIFY(w.Cmd_set(10)->testAttribute(Qt::WA_ForceDisabled));
}

// The mode the controller reports is recorded once per change.
void TestMonitorDisplay::controlModeLatch()
{
    MainDisp &w = *m_win;
    applySettings("");
    // The callback is replaced by one that just collects its argument. The length of the list
    // tells how often a mode was recorded, its values which mode: 1 for manual, 0 for automatic.
    QList<int> chosen;
    w.Display->selectAutoManualOption = [&](int option) { chosen << option; };

    Mon_status = 0x1000; // automatic at start: nothing recorded
    w.Display->Disp_SStab2(0);
    QVERIFY(chosen.isEmpty());
    QVERIFY(!ManualDispflg);

    Mon_status = 0x5000;
    w.Display->Disp_SStab2(0);
    QCOMPARE(SetData(Param::Auto_Manual), int16_t(1));
    QCOMPARE(chosen, QList<int>{1});
    // Setting the value back by hand makes a second write visible. ManualDispflg already stands
    // for manual, so the refresh finds no change of mode and the 0 has to survive.
    SetData(Param::Auto_Manual) = 0;
    w.Display->Disp_SStab2(0);
    QCOMPARE(SetData(Param::Auto_Manual), int16_t(0)); // not written again
    QCOMPARE(chosen, QList<int>{1});

    Mon_status = 0; // OUT/OFF key function: the latch stays
    w.Display->Disp_SStab2(0);
    QVERIFY(ManualDispflg);
    QVERIFY(w.Manuval(0)->isHidden());
    QCOMPARE(backColour(w.Label_OUTOFF), QColor(0xC0, 0xFF, 0xC0));
    // The caption's background follows the output state: light green with the status at 0, white
    // with bit 0x0400 set. The latch ignores both, as neither word carries the auto/manual bits.
    Mon_status = 0x0400;
    w.Display->Disp_SStab2(0);
    QCOMPARE(backColour(w.Label_OUTOFF), QColor(255, 255, 255));
    QVERIFY(ManualDispflg);

    // The way back is recorded once as 0 and releases the latch, and therefore the next 0x5000 is
    // recorded again. The collected list grows from {1} to {1, 0} and then {1, 0, 1}.
    Mon_status = 0x1000;
    w.Display->Disp_SStab2(0);
    QCOMPARE(chosen, (QList<int>{1, 0}));
    QCOMPARE(w.Label_othval(15)->text(), LoadResString(319));
    Mon_status = 0x5000;
    w.Display->Disp_SStab2(0);
    QCOMPARE(chosen, (QList<int>{1, 0, 1}));
    // Recording a mode that the controller reported must not mark the set values as changed by the
    // operator.
    QVERIFY(!DataChangeflg);
}

// ------------------------------------------------------------------ file load

void TestMonitorDisplay::labelsAfterFileLoad_data()
{
    // Each row stores the same raw 1234 as set value. The decimals come from the input type or
    // from dp: type 1 gives 123.4 with dp at 0, type 30 with dp=2 gives 12.34. Types 36 and -1 lie
    // just outside the table and leave the range text empty.
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("dp");
    QTest::addColumn<QString>("sv");
    QTest::addColumn<QString>("inputText");
    QTest::newRow("0.1-degree type") << 1 << 0 << "123.4"
                                     << "K(-200.0 to 400.0 deg.C)";
    QTest::newRow("whole degrees") << 0 << 0 << "1234"
                                   << "K(-200 to 1370 deg.C)";
    QTest::newRow("DC input, two decimals") << 30 << 2 << "12.34"
                                            << "4 to 20mA DC(-2000 to 10000)";
    QTest::newRow("last type") << 35 << 3 << "1.234"
                               << "0 to 10V DC(-2000 to 10000)";
    QTest::newRow("type beyond the table") << 36 << 0 << "1234"
                                           << "";
    QTest::newRow("negative type") << -1 << 0 << "1234"
                                   << "";
}

void TestMonitorDisplay::labelsAfterFileLoad()
{
    QFETCH(int, input);
    QFETCH(int, dp);
    QFETCH(QString, sv);
    QFETCH(QString, inputText);
    MainDisp &w = *m_win;
    SetDefaultSetData();
    SetData(Param::SV) = 1234;
    SetData(Param::Input_type) = int16_t(input);
    SetData(Param::DP) = int16_t(dp);
    SetData(Param::AL1_type) = 3;
    w.ProgressBar1->setValue(0);
    w.ProgressBar2->setValue(0);
    // The spies are attached after the bars were set to 0, so that reset is not counted.
    // valueChanged comes only when the value really changes, which makes each recorded signal one
    // step of the load.
    QSignalSpy steps1(w.ProgressBar1, &QProgressBar::valueChanged);
    QSignalSpy steps2(w.ProgressBar2, &QProgressBar::valueChanged);

    w.Display->Read_data3();

    QCOMPARE(w.Text_SV(1)->text(), sv);
    QCOMPARE(w.Label_othval(2)->text(), inputText);
    // The function that builds the range text is checked next to the label, so a difference
    // between the two shows which side is wrong.
    QCOMPARE(MakeRange(), inputText);
    QCOMPARE(w.Label_A1val(4)->text(), AlarmTypeText(3));
    // Every labelled index carries its display text; 46 has none but is counted.
    for (int index = 11; index <= 63; ++index) {
        QLabel *label = w.Display->valueLabelOf(index);
        QCOMPARE(label == nullptr, index == 46);
        if (label)
            QCOMPARE(label->text(), DispValue(int16_t(index)));
    }
    // Indexes 11 to 63 make 63 - 11 + 1 = 53 steps, with 46 included. If labelled indexes are
    // added, this number and the maximum of both bars have to follow, since a progress bar ignores
    // values outside its range.
    QCOMPARE(steps1.count(), 53);
    QCOMPARE(steps2.count(), 53);
    QCOMPARE(steps1.first().first().toInt(), 1);
    QCOMPARE(w.ProgressBar1->value(), 53);
    QCOMPARE(w.ProgressBar2->value(), 53);
}

// ------------------------------------------------------------------ online

void TestMonitorDisplay::monitorAreaOnline_data()
{
    // The options text serves twice: the simulator parses it, and the test searches it for
    // "heatcool=1" to decide what to expect. A row has to keep exactly that spelling.
    QTest::addColumn<QString>("options"); // the simulator's model options
    QTest::addColumn<int>("pv");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("pvText");
    QTest::addColumn<QString>("marker"); // "U", "D" or "" for a plain PV text on the chart

    QTest::newRow("over range") << "heatcool=1" << 1500 << false << "----"
                                << "U";
    QTest::newRow("under range") << "heatcool=1" << -250 << false << "----"
                                 << "D";
    QTest::newRow("in range, heating/cooling") << "heatcool=1" << 250 << false << "250"
                                               << "";
    QTest::newRow("in range, heating only") << "heatcool=0" << 250 << false << "250"
                                            << "";
    QTest::newRow("manual control") << "heatcool=1" << 250 << true << "250"
                                    << "";
}

void TestMonitorDisplay::monitorAreaOnline()
{
    QFETCH(QString, options);
    QFETCH(int, pv);
    QFETCH(bool, manual);
    QFETCH(QString, pvText);
    QFETCH(QString, marker);
    MainDisp &w = *m_win;

    vq7rsim::Config config;
    // The process value set below has to stand still until it has been read, or the expected texts
    // would not match.
    config.processRunning = false;
    QString error;
    QVERIFY2(config.options.parse(options, &error), qPrintable(error));
    vq7rsim::Simulator sim(config);
    QVERIFY2(sim.start(&error), qPrintable(error));
    // The controller gets its state before the port is opened, so the first read already finds it.
    // Alarm 1 at 3000 stays clear of the highest PV in the table, 1500, because the test expects
    // its lamp to be white.
    sim.withController([&](vq7rsim::Controller &c) {
        c.setProcessValue(int16_t(pv));
        c.setSpecialValue(vq7rsim::Special::OutOffKey, manual ? 1 : 0);
        c.setSpecialValue(vq7rsim::Special::ContactInput, 0);
        c.setRegisterValue(0x0038, manual ? 1 : 0); // Auto/Manual
        c.setRegisterValue(0x000B, 3000);           // alarm 1 value, far from PV
        return 0;
    });

    // The name COM9 is led to the simulator's terminal through this variable. It must be set
    // before PortOpen().
    qputenv("TAVRELCOMM_COM9", sim.slavePath().toLocal8Bit());
    Protocol = ProtocolNo::ModbusAscii;
    strAdr = "01";
    // The register addresses depend on the protocol, so the table is filled after Protocol is set.
    // The reads below get their addresses from it through RegAdr().
    FillRegAdr(Protocol);
    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setEventsCheck(true);
    VQ7RCom->setTimeOut(300);
    VQ7RCom->setPort("COM9");
    VQ7RCom->setBaudRate("9600");
    VQ7RCom->setDataBit("8");
    VQ7RCom->setPality("NONE");
    VQ7RCom->setStopBit("1");
    VQ7RCom->setSelectProtocol(SelectProtocolFor(Protocol));
    QVERIFY(VQ7RCom->PortOpen());
    Onlineflg = true;

    // What a poll and an upload would leave in the data model.
    auto read = [&](int index) {
        const QString reply = Sendcomm(strAdr, QString(), "03", RegAdr(index), QString(), 3);
        bool ok = false;
        // The data word arrives as hexadecimal text and is taken as unsigned first, then turned
        // into a signed value: FF06 is 65286 and becomes -250. A direct signed conversion would
        // refuse anything above 7FFF. A reply that cannot be converted gives 0 and a warning.
        const int16_t value = int16_t(VQ7RCom->GetNData(reply, 1).toUShort(&ok, 16));
        if (!ok)
            qWarning("no value for index %d: %s", index, qPrintable(reply));
        return value;
    };
    for (int index = 0; index <= 8; ++index)
        MonData(index) = read(index);
    // The words were fetched here and not by a poll, so they are marked as current by hand before
    // the display uses them.
    markMonitorWordsRead();
    // Indexes without a register in this protocol have an empty address and keep the value they
    // had.
    for (int index = Param::FirstUser; index <= Param::LastUser; ++index) {
        if (!RegAdr(index).isEmpty())
            SetData(index) = read(index);
    }
    // Written after the upload loop so that the value read from the controller cannot replace it.
    // The fixed 0 keeps SV2 to SV4 in use, which the chart captions below rely on.
    SetData(Param::Contact_input) = 0;
    // The options are decoded from two monitor words, so this has to come after they have been
    // read.
    ModelOp = DecodeModelOption(Mon_option1, Mon_option2);
    Setdataflg = true;

    // The chart's scales from its settings files, so that top and bottom differ.
    w.system_init();
    Tavrel_ChartCtl &chart = *w.Tavrel_ChartCtl1;
    // With equal ends of the scale the markers for over and under range would give the same plot
    // value, and the checks could not tell them apart.
    QVERIFY(chart.TopValue() > chart.BottomValue());

    w.Display->SelectDispItem();

    const bool heatCool = options.contains("heatcool=1");
    QCOMPARE(w.Text_PV->text(), pvText);
    QCOMPARE(w.Text_SV(0)->text(), DispValue(Param::Mon_SV));
    // The label is compared with the formatted model value and also with the simulator's register.
    // The second check catches a wrong read, which would change the label and the model alike.
    QCOMPARE(w.Text_SV(0)->text(), QString::number(sim.registerValue(0x0083)));
    QCOMPARE(w.Text_MV(0)->text(), DispValue(Param::Mon_MV));
    QCOMPARE(backColour(w.lbl_alm(2)), marker == "U" ? QColor(255, 0, 0) : QColor(255, 255, 255));
    QCOMPARE(backColour(w.lbl_alm(3)), marker == "D" ? QColor(255, 0, 0) : QColor(255, 255, 255));
    QCOMPARE(backColour(w.lbl_alm(0)), QColor(255, 255, 255));
    // The lamp follows bit 0 of the status word, and the simulator decides its state. The expected
    // colour is therefore derived from the word that was read and not fixed per row.
    QCOMPARE(backColour(w.Label23), (Mon_status & 1) ? QColor(0, 192, 0) : QColor(255, 255, 255));
    QVERIFY(!w.lbl_alm(1)->isHidden()); // the simulator fits alarm 2 and heater burnout
    QVERIFY(!w.lbl_alm(4)->isHidden());

    // The chart gets the range marker; the label keeps four hyphens.
    if (marker == "U")
        QCOMPARE(chart.PlotValue(Tavrel_ChartCtl::PV).toInt(), int(chart.TopValue()));
    else if (marker == "D")
        QCOMPARE(chart.PlotValue(Tavrel_ChartCtl::PV).toInt(), int(chart.BottomValue()));
    else
        QCOMPARE(chart.PlotValue(Tavrel_ChartCtl::PV).toString(), pvText);
    QCOMPARE(chart.Pv0Caption(), pvText);
    QCOMPARE(chart.Sv0Caption(), w.Text_SV(0)->text());
    QCOMPARE(chart.Mv1Caption(), DispValue(Param::Mon_MV));

    // Heating/cooling: OUT 2 with MV2.
    QCOMPARE(w.Label58->isHidden(), !heatCool);
    QCOMPARE(w.Text_MV(1)->isHidden(), !heatCool);
    QCOMPARE(w.Label18(1)->isHidden(), !heatCool);
    // Without cooling the second caption is expected to be empty, not a zero.
    QCOMPARE(chart.Mv2Caption(), heatCool ? DispValue(Param::Mon_MV2) : QString());
    QCOMPARE(w.Frame_Cool->isHidden(), !heatCool);
    // SV2 to SV4 by the contact input function.
    QCOMPARE(chart.Sv2Caption(), DispValue(Param::SV2));
    QCOMPARE(chart.Sv4Caption(), DispValue(Param::SV4));

    // Control mode.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(w.Manuval(i)->isHidden(), !manual);
    QCOMPARE(w.Label_OUTOFF->text(), LoadResString(manual ? 320 : 327));
    QCOMPARE(SetData(Param::Auto_Manual), int16_t(manual ? 1 : 0));

    // Every value the controller holds is on the window.
    for (int index = Param::FirstUser; index <= Param::LastUser; ++index) {
        QLabel *label = w.Display->valueLabelOf(index);
        // Hidden rows are passed over because a refresh leaves old texts in rows it does not use,
        // as untouchedRowsKeepTheirTexts() shows. Indexes without a label or without a register
        // have nothing to compare.
        if (!label || RegAdr(index).isEmpty() || label->isHidden())
            continue;
        QVERIFY2(label->text() == DispValue(int16_t(index)),
                 qPrintable(QString("index %1: %2").arg(index).arg(label->text())));
    }
    QCOMPARE(w.Text_SV(1)->text(), QString::number(sim.registerValue(0x0001)));
    QCOMPARE(w.Text_HB(1)->text(), DispValue(Param::Mon_HB1));

    // The flag falls before the port closes, and the connection is gone before the simulator, a
    // local object, is destroyed at the end of the function.
    Onlineflg = false;
    VQ7RCom->PortClose();
    VQ7RCom.reset();
}

namespace {
// Counts the paint events each widget receives.
struct PaintCounter : QObject
{
    QHash<const QObject *, int> paints;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counts per receiving object. A widget that was never painted has no entry, and value()
        // then returns 0, which the checks for "not painted" use.
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // The event is passed on, so painting goes ahead as usual while it is counted.
        return false;
    }
};
} // namespace

void TestMonitorDisplay::changePaintsOnlyWhatChanged()
{
    MainDisp &w = *m_win;
    SetDefaultSetData();
    Setdataflg = true;
    Mon_PV = 200;
    markMonitorWordsRead();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Display->SelectDispItem();
    w.setPanelText(1, QStringLiteral("OK"));
    // Showing the window and the first refresh leave paint events behind. They are worked off
    // here, before the counter is installed, so that they do not count as repaints by the poll.
    QTest::qWait(50);

    PaintCounter counter;
    qApp->installEventFilter(&counter);
    // A poll: the panel is cleared and set again, and PV moves.
    w.setPanelText(1, QString());
    Mon_PV = 201;
    w.Display->SelectDispItem();
    w.setPanelText(1, QStringLiteral("OK"));
    QCOMPARE(w.panelText(1), QStringLiteral("OK"));
    // Changed widgets are painted later from the event loop, not inside the calls above. Without
    // this wait the filter would be removed before any paint event arrived, and the two zero
    // counts below would prove nothing.
    QTest::qWait(50);
    qApp->removeEventFilter(&counter);

    // The PV label has to be painted at least once, which also proves that the counter works. The
    // tab widget and the status bar must stay at 0: the panel text ends as it began.
    QVERIFY(counter.paints.value(w.Text_PV) > 0);
    QCOMPARE(counter.paints.value(w.SSTab1), 0);
    QCOMPARE(counter.paints.value(w.statusBar()), 0);
}

// ------------------------------------------------------------------ redraw after a poll

// A poll redraws the set-value frames when anything they are drawn from has changed,
// however small, right at the next poll.
void TestMonitorDisplay::pollRedrawsFramesWhenTheirInputsChange_data()
{
    // "change" is a keyword that the test function turns into one modification. "<hidden>" as the
    // expected value asks for the hidden state of the control in place of its text, which a frame
    // does not have.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set value") << "al1value" << "Label_A1val(0)" << "77";
    QTest::newRow("option gone") << "alarm2" << "Frame_Alarm2" << "<hidden>";
    QTest::newRow("status word") << "automanual" << "Label_OUTOFF" << LoadResString(319);
    QTest::newRow("heater current") << "hb1" << "Text_HB(1)" << "12.3";
    QTest::newRow("heater current no longer current") << "hb1failed" << "Text_HB(1)" << "";
    QTest::newRow("status word no longer current") << "statusfailed" << "Label5" << "";
    QTest::newRow("set values gone") << "setdataflg" << "Label_A1val(0)" << "";
    QTest::newRow("language") << "ja" << "Label_Alm_HB(0)" << LoadResString(111, StringLanguage::Japanese);
}

void TestMonitorDisplay::pollRedrawsFramesWhenTheirInputsChange()
{
    QFETCH(QString, change);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    MainDisp &w = *m_win;
    // The language comes from the process environment, so the old value is kept and English is set
    // for a known start. A null array stands for a variable that was not set.
    const QByteArray language = qgetenv("VQMONITOR_LANG");
    qputenv("VQMONITOR_LANG", "en");
    applySettings("");
    SetData(Param::AL1_value) = 15;
    Mon_HB1 = 150;
    // Two refreshes before the change bring the display to rest. The third one then has a single
    // difference to notice.
    w.Display->SelectDispItem();
    w.Display->SelectDispItem();

    if (change == "al1value")
        SetData(Param::AL1_value) = 77;
    else if (change == "alarm2")
        ModelOp.Alarm2 = 0;
    else if (change == "automanual")
        Mon_status = int16_t(StatusBits::AutoManualKey);
    else if (change == "hb1")
        Mon_HB1 = 123;
    else if (change == "hb1failed" || change == "statusfailed") {
        // Two polls in a row without a good value; the word keeps its last value.
        const int index = change == "hb1failed" ? Param::Mon_HB1 : Param::Mon_status;
        MonCurrent.readFailed(index);
        MonCurrent.readFailed(index);
    }
    else if (change == "setdataflg")
        Setdataflg = false;
    else if (change == "ja")
        qputenv("VQMONITOR_LANG", "ja");
    w.Display->SelectDispItem();
    // The result is taken while the test's language is still set, and the environment is restored
    // before the comparison. A failing QCOMPARE returns at once and would otherwise leave the
    // changed language to later tests.
    const QString shown = control(w, label)->isHidden() ? QStringLiteral("<hidden>") : labelText(w, label);
    if (language.isNull())
        qunsetenv("VQMONITOR_LANG");
    else
        qputenv("VQMONITOR_LANG", language);
    QCOMPARE(shown, expected);
}

// Nothing the poll reads has changed, but something else may have touched the frames:
// operator input, another timer, or a second gone by, and the next poll redraws them.
// Without any of these the poll leaves them as they are.
void TestMonitorDisplay::pollRedrawsFramesAfterOtherWork_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("redrawn");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("key press") << "key" << true;
    QTest::newRow("mouse click") << "click" << true;
    QTest::newRow("another timer") << "timer" << true;
    QTest::newRow("a second later") << "second" << true;
}

void TestMonitorDisplay::pollRedrawsFramesAfterOtherWork()
{
    QFETCH(QString, work);
    QFETCH(bool, redrawn);
    MainDisp &w = *m_win;
    applySettings("");
    SetData(Param::AL1_value) = 15;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Events from showing the window are worked off before the first refresh, so that they are not
    // taken for other work in the row "nothing".
    QTest::qWait(20);
    w.Display->SelectDispItem();

    // As an edit dialog or a menu command would, behind the poll's back.
    w.Label_A1val(0)->setText(QStringLiteral("touched"));
    // A text and a visibility are changed, so the test notices a redraw that restores just one of
    // them.
    w.Label_A1val(1)->hide();
    if (work == "key") {
        QTest::keyClick(&w, Qt::Key_Shift);
    } else if (work == "click") {
        QTest::mouseClick(w.Text_PV, Qt::LeftButton);
    } else if (work == "timer") {
        bool fired = false;
        QTimer::singleShot(1, [&fired] { fired = true; });
        // The macro keeps the event loop running until the timer has fired. A plain sleep would
        // never deliver the timer event.
        QTRY_VERIFY(fired);
    } else if (work == "second") {
        // qSleep() blocks without handling events, so the passing of time is the sole difference
        // from the row "nothing". 1100 ms lies just above the second after which a redraw is due.
        QTest::qSleep(1100);
    }
    w.Display->SelectDispItem();

    // A redraw brings back the 15 and shows the row again. In the row "nothing" the text "touched"
    // and the hidden row must both survive, which proves that the poll skipped the frames.
    QCOMPARE(w.Label_A1val(0)->text(), redrawn ? QStringLiteral("15") : QStringLiteral("touched"));
    QCOMPARE(w.Label_A1val(1)->isHidden(), !redrawn);
}

// Supplies main() with an application object, which the widgets need. The class has Q_OBJECT
// inside a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestMonitorDisplay)
#include "tst_monitordisplay.moc"
