// Display texts and input ranges of controller values.
#include "DataModel.h"
#include "InputRange.h"
#include "ValueFormat.h"

#include <QtTest>

// Checks how raw 16-bit controller values become text and which limits an entry may have. A test
// puts the input type, decimal point and other state into the global data model, calls a
// formatting or range function and compares the text or the global limits. Many rows come in pairs
// that differ in one condition, so the expected values together describe the rules for fine,
// integer and linear input types.
class TestCoreValueFormat : public QObject
{
    Q_OBJECT
private slots:
    // The expected texts are the English ones, so the language is fixed before the first test.
    void initTestCase() { qputenv("VQMONITOR_LANG", "en"); }
    // Runs before every data row too, so a row only sets what matters to it.
    void init() { ResetDataModel(); }

    void dispValue_data();
    void dispValue();
    void dispValueRejectsIndexWithoutValue();
    void enumerationFunctions_data();
    void enumerationFunctions();
    void localeIndependent();
    void makeRangeSet_data();
    void makeRangeSet();
    void makeRangeSetKeepsCaptionForUnknownDP();
    void inputRangeTable();
};

// Columns: index, input type, DP, raw value, P, I, D, expected text.
void TestCoreValueFormat::dispValue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("inputType");
    QTest::addColumn<int>("dp");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QList<int>>("pid");
    QTest::addColumn<QString>("text");
    const QList<int> pid{10, 200, 50};
    // Input type 1 is a fine type whose raw values are tenths: -1999 reads -199.9. Type 0 in the
    // next row shows the raw number unchanged.
    QTest::newRow("PV fine") << 0 << 1 << 0 << -1999 << pid << "-199.9";
    QTest::newRow("PV integer type") << 0 << 0 << 0 << 1370 << pid << "1370";
    // The sign must survive although the whole part is 0.
    QTest::newRow("PV fine small negative") << 0 << 7 << 0 << -5 << pid << "-0.5";
    // For the linear types DP says how many digits follow the point: 12345 with DP 2 is 123.45,
    // and -2000 with DP 3 is -2.000.
    QTest::newRow("SV linear DP 2") << 11 << 33 << 2 << 12345 << pid << "123.45";
    QTest::newRow("SV linear DP 3") << 11 << 33 << 3 << -2000 << pid << "-2.000";
    QTest::newRow("SV linear DP 0") << 11 << 33 << 0 << 5 << pid << "5";
    QTest::newRow("SV linear DP 1") << 11 << 30 << 1 << 7 << pid << "0.7";
    // DP goes up to 3. For 4 the result is an empty text, not an unscaled number.
    QTest::newRow("SV linear DP 4") << 11 << 30 << 4 << 7 << pid << "";
    // An input type beyond 35 is shown as a plain integer, and DP is ignored even though it is 1.
    QTest::newRow("SV code outside 0 to 35") << 11 << 40 << 1 << 1234 << pid << "1234";
    // Type 29 is the last before the linear ones. It has one decimal whatever DP says, so 15 is
    // 1.5 despite DP 3; from type 30 on, DP decides.
    QTest::newRow("deviation type 29") << 23 << 29 << 3 << 15 << pid << "1.5";
    QTest::newRow("deviation type 30 DP 4") << 23 << 30 << 4 << 15 << pid << "";
    QTest::newRow("deviation type 30 DP 2") << 56 << 30 << 2 << 15 << pid << "0.15";
    // The band does not follow DP: a linear type shows tenths even with DP 0, where the SV would
    // show none.
    QTest::newRow("band linear") << 13 << 34 << 0 << 1000 << pid << "100.0";
    QTest::newRow("band integer type") << 13 << 2 << 0 << 1000 << pid << "1000";
    QTest::newRow("band fine") << 13 << 11 << 0 << 25 << pid << "2.5";
    // Stays a whole number although the input type is fine and DP is 3.
    QTest::newRow("integer I") << 15 << 1 << 3 << -5 << pid << "-5";
    QTest::newRow("MV tenths") << 1 << 0 << 0 << 1000 << pid << "100.0";
    QTest::newRow("MV2 negative tenths") << 2 << 0 << 0 << -50 << pid << "-5.0";
    // Tenths regardless of input type and DP: 200 is 20.0 here, not 0.200.
    QTest::newRow("HB current") << 21 << 33 << 3 << 200 << pid << "20.0";
    QTest::newRow("status word plain") << 4 << 0 << 0 << 256 << pid << "256";
    QTest::newRow("AT performing") << 12 << 0 << 0 << 1 << pid << "During AT performance";
    QTest::newRow("AT cancelled") << 12 << 0 << 0 << 0 << pid << "During AT cancellation";
    QTest::newRow("AR when I is 0") << 12 << 0 << 0 << 1 << QList<int>{10, 0, 0} << "During AR performance";
    QTest::newRow("AR off when I is 0")
        << 12 << 0 << 0 << 0 << QList<int>{10, 0, 5} << "During AR cancellation";
    // D alone at 0, or P at 0, leaves the text empty. ATARText, tested further down, does give a
    // text when only D is 0.
    QTest::newRow("nothing when only D is 0") << 12 << 0 << 0 << 1 << QList<int>{10, 200, 0} << "";
    QTest::newRow("nothing when P is 0") << 12 << 0 << 0 << 1 << QList<int>{0, 200, 50} << "";
    QTest::newRow("lock 3") << 22 << 0 << 0 << 3 << pid << "Lock 3";
    // 3 is the last lock code. A code past the end gives an empty text, as does input type 36
    // below.
    QTest::newRow("lock outside") << 22 << 0 << 0 << 4 << pid << "";
    QTest::newRow("DP text") << 27 << 0 << 0 << 2 << pid << "XX.XX";
    QTest::newRow("cooling") << 32 << 0 << 0 << 2 << pid << "Water cooling";
    QTest::newRow("alarm type 7") << 36 << 0 << 0 << 7 << pid << "High limit alarm with standby";
    // DispValue treats any non-zero value as OFF, while OutOffText returns an empty text for 2.
    // The rows for indices 48 and 50 show the same tolerance.
    QTest::newRow("output OFF any non-zero") << 44 << 0 << 0 << 2 << pid << "Control output OFF";
    QTest::newRow("output OUT") << 44 << 0 << 0 << 0 << pid << "Control output OUT";
    QTest::newRow("manual") << 45 << 0 << 0 << 1 << pid << "Manual control";
    QTest::newRow("deenergized any non-zero") << 48 << 0 << 0 << -1 << pid << "Deenergized";
    QTest::newRow("input type") << 49 << 35 << 0 << 35 << pid << "0 to 10V DC(-2000 to 10000)";
    QTest::newRow("input type outside") << 49 << 36 << 0 << 36 << pid << "";
    QTest::newRow("direct any non-zero") << 50 << 0 << 0 << 5 << pid << "Cooling(direct)";
    QTest::newRow("backlight 1") << 54 << 0 << 0 << 1 << pid << "Only PV diplay is backlit.";
    QTest::newRow("PV colour 5") << 55 << 0 << 0 << 5 << pid << "PV color changes continuously ";
    QTest::newRow("contact input 2") << 61 << 0 << 0 << 2 << pid << "OUT/OFF external selection 2";
    QTest::newRow("abnormal out") << 62 << 0 << 0 << 1 << pid << "Output ON";
    QTest::newRow("OUT/OFF key") << 63 << 0 << 0 << 1 << pid << "Auto/Manual control function";
}

void TestCoreValueFormat::dispValue()
{
    QFETCH(int, index);
    QFETCH(int, inputType);
    QFETCH(int, dp);
    QFETCH(int, raw);
    QFETCH(QList<int>, pid);
    QFETCH(QString, text);
    SetData(Param::P_band) = static_cast<int16_t>(pid[0]);
    SetData(Param::I_time) = static_cast<int16_t>(pid[1]);
    SetData(Param::D_time) = static_cast<int16_t>(pid[2]);
    SetData(Param::Input_type) = static_cast<int16_t>(inputType);
    SetData(Param::DP) = static_cast<int16_t>(dp);
    // Indices 0 to 8 are monitor values kept in MonData; the settings are in SetData. This write
    // comes last so that it stands when the index names a parameter set above: in the "DP text"
    // row dp is 0 and raw is 2, and the 2 must win.
    if (index <= 8)
        MonData(index) = static_cast<int16_t>(raw);
    else
        SetData(index) = static_cast<int16_t>(raw);
    QCOMPARE(DispValue(static_cast<int16_t>(index)), text);
}

void TestCoreValueFormat::dispValueRejectsIndexWithoutValue()
{
    // 9 lies in the gap between the monitor values and the settings, and 66 is one past the last
    // setting. Both throw instead of returning an empty text, so a wrong index is not mistaken for
    // a value without text.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, DispValue(9));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, DispValue(66));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, DispValue(-1));
}

// Where the enumeration functions differ from DispValue.
void TestCoreValueFormat::enumerationFunctions_data()
{
    // The function is named as text, because that is simple to carry in a column; the test looks
    // the name up in its own table.
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("alarm 2 is low limit") << "AlarmTypeText" << 2 << "Low limit alarm";
    QTest::newRow("alarm 9") << "AlarmTypeText" << 9 << "High/Low limits alarm with standby";
    QTest::newRow("alarm 10") << "AlarmTypeText" << 10 << "";
    QTest::newRow("cooling") << "CoolingText" << 1 << "Oil cooling";
    // The blank after the point is part of the expected text.
    QTest::newRow("DP blank") << "DecimalPointText" << 3 << "X. XXX";
    QTest::newRow("DP 0") << "DecimalPointText" << 0 << "XXXX";
    // Stricter than DispValue: only the codes 0 and 1 have a text. The same holds for
    // EnergizedText with 2 and DirectReverseText with -1.
    QTest::newRow("out/off 2") << "OutOffText" << 2 << "";
    QTest::newRow("out/off 1") << "OutOffText" << 1 << "Control output OFF";
    QTest::newRow("energized 2") << "EnergizedText" << 2 << "";
    QTest::newRow("direct 1") << "DirectReverseText" << 1 << "Cooling(direct)";
    QTest::newRow("direct -1") << "DirectReverseText" << -1 << "";
    QTest::newRow("PV colour 6") << "PVColorText" << 6
                                 << "PV color changes continuously + Alarm 1 or Alarm 2 is on (Red)";
    QTest::newRow("backlight 7") << "BacklightText" << 7 << "";
    QTest::newRow("AR text when D is 0") << "ATARText" << 1 << "During AR performance";
    QTest::newRow("AR text code 0") << "ATARText" << 0 << "During AR cancellation";
    QTest::newRow("lock 0") << "LockText" << 0 << "Unlock";
    QTest::newRow("auto") << "AutoManualText" << 0 << "Automatic control";
    QTest::newRow("contact 0") << "ContactInputText" << 0 << "Set value memory external selection";
    QTest::newRow("abnormal 0") << "AbnormalOutputText" << 0 << "Output OFF";
    QTest::newRow("key 0") << "OutOffKeyText" << 0 << "OUT/OFF function";
}

void TestCoreValueFormat::enumerationFunctions()
{
    QFETCH(QString, function);
    QFETCH(int, code);
    QFETCH(QString, text);
    SetData(Param::P_band) = 10;
    SetData(Param::I_time) = 200;
    SetData(Param::D_time) = 0;
    const QHash<QString, QString (*)(int16_t)> functions{
        {"AlarmTypeText", AlarmTypeText},
        {"LockText", LockText},
        {"CoolingText", CoolingText},
        {"EnergizedText", EnergizedText},
        {"ATARText", ATARText},
        {"DecimalPointText", DecimalPointText},
        {"DirectReverseText", DirectReverseText},
        {"OutOffText", OutOffText},
        {"BacklightText", BacklightText},
        {"PVColorText", PVColorText},
        {"AutoManualText", AutoManualText},
        {"ContactInputText", ContactInputText},
        {"AbnormalOutputText", AbnormalOutputText},
        {"OutOffKeyText", OutOffKeyText},
    };
    // A name missing from the table would yield a null function pointer, and the call below would
    // crash the test program instead of failing one row.
    QVERIFY(functions.contains(function));
    QCOMPARE(functions.value(function)(static_cast<int16_t>(code)), text);
}

void TestCoreValueFormat::localeIndependent()
{
    const QLocale saved;
    // German and French write a decimal comma. The texts must keep the point and add no group
    // separators, so 12345 is 1234.5 and not 1.234,5.
    for (QLocale::Language language : {QLocale::German, QLocale::Japanese, QLocale::French}) {
        QLocale::setDefault(QLocale(language));
        SetData(Param::Input_type) = 1;
        SetData(Param::SV) = 125;
        QCOMPARE(DispValue(11), QStringLiteral("12.5"));
        SetData(Param::SV) = 12345;
        QCOMPARE(DispValue(11), QStringLiteral("1234.5"));
        QCOMPARE(FormatRaw(-12345, 3), QStringLiteral("-12.345"));
    }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(saved);
}

// Columns: item, input type, DP, online, setup (index/value pairs), low, high, one decimal, range text.
void TestCoreValueFormat::makeRangeSet_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("inputType");
    QTest::addColumn<int>("dp");
    QTest::addColumn<bool>("online");
    // The setup is a flat list of index and value pairs, applied in order.
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<bool>("oneDecimal");
    QTest::addColumn<QString>("limitText");
    // Index 25 is the upper and 26 the lower scaling limit. They equal the measuring range of type
    // 0, so rows that must tell the two sources apart use other numbers.
    const QList<int> scaling{25, 1370, 26, -200};
    // Whole numbers keep a blank in the place of a missing minus sign, hence " 1 to  120" with two
    // blanks before 120. Texts with decimals have no such blank.
    QTest::newRow("cycle") << 17 << 0 << 0 << false << scaling << 1 << 120 << false << " 1 to  120";
    QTest::newRow("SV fine") << 11 << 1 << 0 << false << QList<int>{25, 4000, 26, -2000} << -2000 << 4000
                             << true << "-200.0 to 400.0";
    QTest::newRow("SV integer") << 11 << 0 << 0 << false << scaling << -200 << 1370 << false
                                << "-200 to  1370";
    // The limits stay raw numbers, -2000 and 10000; only the text is scaled by DP. The one-decimal
    // flag is true although two decimals are shown, so it cannot serve as a digit count.
    QTest::newRow("SV linear DP 2") << 58 << 31 << 2 << false << QList<int>{25, 10000, 26, -2000} << -2000
                                    << 10000 << true << "-20.00 to 100.00";
    QTest::newRow("scaling high offline")
        << 25 << 0 << 0 << false << scaling << -200 << 1370 << false << "-200 to  1370";
    // Online the lower limit is the scaling low, 100, so high cannot go below low. The upper limit
    // is still 1370 from the input type, not the present scaling high of 1000.
    QTest::newRow("scaling high online")
        << 25 << 0 << 0 << true << QList<int>{25, 1000, 26, 100} << 100 << 1370 << false << " 100 to  1370";
    // The linear types allow -2000 to 10000 offline. With DP 0 this text has no sign blanks,
    // unlike that of the integer types.
    QTest::newRow("scaling low linear offline")
        << 26 << 30 << 0 << false << scaling << -2000 << 10000 << true << "-2000 to 10000";
    // The mirror case of scaling high: online the upper limit is the scaling high, 5000, which DP
    // 1 shows as 500.0.
    QTest::newRow("scaling low linear online")
        << 26 << 30 << 1 << true << QList<int>{25, 5000, 26, 0} << -2000 << 5000 << true << "-200.0 to 500.0";
    // Alarm type 1 may deviate by the whole scaling span either way: 1370 - (-200) = 1570.
    QTest::newRow("alarm high limit") << 19 << 0 << 0 << false << (scaling + QList<int>{36, 1}) << -1570
                                      << 1570 << false << "-1570 to  1570";
    // For type 4 only the size of the deviation counts, so the range is 0 to the span.
    QTest::newRow("alarm range") << 19 << 0 << 0 << false << (scaling + QList<int>{36, 4}) << 0 << 1570
                                 << false << " 0 to  1570";
    // Type 5 is compared with the process value itself, so its limits are the measuring range and
    // not a span.
    QTest::newRow("alarm process high")
        << 19 << 0 << 0 << false << (scaling + QList<int>{36, 5}) << -200 << 1370 << false << "-200 to  1370";
    // Alarm 2 takes its type from index 37, alarm 1 from 36. Standby type 8 has the same limits as
    // type 1.
    QTest::newRow("alarm 2 standby") << 20 << 0 << 0 << false << (scaling + QList<int>{37, 8}) << -1570
                                     << 1570 << false << "-1570 to  1570";
    // The span is 30000 - (-30000) = 60000, too large for the 16-bit limits, and is held at 32767.
    // Computed in 16 bits it would wrap to a negative number.
    QTest::newRow("alarm span beyond 16 bits")
        << 19 << 0 << 0 << false << QList<int>{25, 30000, 26, -30000, 36, 3} << 0 << 32767 << false
        << " 0 to  32767";
    // Both limits are 0 for a linear input, which leaves 0 as the one possible value.
    QTest::newRow("AT bias linear") << 51 << 30 << 0 << false << scaling << 0 << 0 << false << " 0 to  0";
    // 50 degrees for Celsius, stored as 500 tenths for a fine type. The Fahrenheit rows below
    // allow 100 degrees, stored as 100 or, for a fine type, 1000.
    QTest::newRow("AT bias fine C") << 51 << 11 << 0 << false << scaling << 0 << 500 << true << "0.0 to 50.0";
    QTest::newRow("AT bias F") << 51 << 17 << 0 << false << scaling << 0 << 100 << false << " 0 to  100";
    QTest::newRow("AT bias fine F") << 51 << 26 << 0 << false << scaling << 0 << 1000 << true
                                    << "0.0 to 100.0";
    // The lower limit is the present out low, 3, so the two limits cannot cross. With 0x10 in
    // Mon_option2 the upper limit is 105.
    QTest::newRow("out high DC current")
        << 29 << 0 << 0 << false << QList<int>{30, 3, -8, 0x10} << 3 << 105 << false << " 3 to  105";
    // The same bit lets out low go down to -5; in the relay row below, without the bit, it stops
    // at 0. The upper limit is the present out high, 90.
    QTest::newRow("out low DC current")
        << 30 << 0 << 0 << false << QList<int>{29, 90, -8, 0x10} << -5 << 90 << false << "-5 to  90";
    QTest::newRow("out low relay") << 30 << 0 << 0 << false << QList<int>{29, 90} << 0 << 90 << false
                                   << " 0 to  90";
    // Offline the current range comes from ModelOp.HB: 3 gives 200 tenths, and 4 in the next row
    // gives 500.
    QTest::newRow("HB offline 3-phase 20A")
        << 21 << 0 << 0 << false << QList<int>{-100, 3} << 0 << 200 << true << "0.0 to 20.0";
    QTest::newRow("HB offline 50A") << 53 << 0 << 0 << false << QList<int>{-100, 4} << 0 << 500 << true
                                    << "0.0 to 50.0";
    QTest::newRow("HB online 50A bit")
        << 21 << 0 << 0 << true << QList<int>{-7, 0x08} << 0 << 500 << true << "0.0 to 50.0";
    // ModelOp.HB says 4, but online only bit 0x08 of Mon_option1 counts. It is not set here, so
    // the limit is 200 and not 500.
    QTest::newRow("HB online uses the bit")
        << 21 << 0 << 0 << true << QList<int>{-100, 4} << 0 << 200 << true << "0.0 to 20.0";
    // The upper limit is 2000 for Fahrenheit and 1000 for Celsius. A fine Celsius type stores the
    // same 1000 degrees as 10000 tenths.
    QTest::newRow("P band F integer")
        << 13 << 17 << 0 << false << scaling << 0 << 2000 << false << " 0 to  2000";
    QTest::newRow("P band C integer")
        << 13 << 14 << 0 << false << scaling << 0 << 1000 << false << " 0 to  1000";
    QTest::newRow("P band fine") << 13 << 12 << 0 << false << scaling << 0 << 10000 << true
                                 << "0.0 to 1000.0";
    // A linear band is in tenths up to 100.0, even with DP 3.
    QTest::newRow("P band linear") << 13 << 35 << 3 << false << scaling << 0 << 1000 << true
                                   << "0.0 to 100.0";
    // Unlike the band, the correction follows DP: the raw limits stay at -1000 and 1000, and the
    // text reads -1.000 to 1.000.
    QTest::newRow("sensor correction linear")
        << 23 << 32 << 3 << false << scaling << -1000 << 1000 << true << "-1.000 to 1.000";
    QTest::newRow("hysteresis") << 31 << 0 << 0 << false << scaling << 1 << 1000 << true << "0.1 to 100.0";
    // The lower limit is the present value of index 34, so high cannot be set below it.
    QTest::newRow("cool high") << 33 << 0 << 0 << false << QList<int>{34, 20} << 20 << 100 << false
                               << " 20 to  100";
    // The raw limits are the same for integer and fine types; only the text changes, from 10000 to
    // 1000.0.
    QTest::newRow("rise rate integer")
        << 42 << 0 << 0 << false << scaling << 0 << 10000 << false << " 0 to  10000";
    QTest::newRow("rise rate fine") << 43 << 1 << 0 << false << scaling << 0 << 10000 << true
                                    << "0.0 to 1000.0";
    QTest::newRow("PV colour range") << 56 << 3 << 0 << false << scaling << 1 << 1000 << true
                                     << "0.1 to 100.0";
    QTest::newRow("backlight time") << 57 << 0 << 0 << false << scaling << 0 << 99 << false << " 0 to  99";
}

void TestCoreValueFormat::makeRangeSet()
{
    QFETCH(int, item);
    QFETCH(int, inputType);
    QFETCH(int, dp);
    QFETCH(bool, online);
    QFETCH(QList<int>, setup);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(bool, oneDecimal);
    QFETCH(QString, limitText);
    SetData(Param::Input_type) = static_cast<int16_t>(inputType);
    SetData(Param::DP) = static_cast<int16_t>(dp);
    // The range function reads this flag: online some limits come from the controller's present
    // settings, offline from the input type or the chosen model.
    Onlineflg = online;
    // Negative keys name other state: -8 Mon_option2, -7 Mon_option1, -100 ModelOp.HB.
    for (int i = 0; i + 1 < setup.size(); i += 2) {
        const auto value = static_cast<int16_t>(setup[i + 1]);
        if (setup[i] == -8)
            Mon_option2 = value;
        else if (setup[i] == -7)
            Mon_option1 = value;
        else if (setup[i] == -100)
            ModelOp.HB = value;
        else
            SetData(setup[i]) = value;
    }
    // The item goes in through the global SetItem, which has to be set before the call. The limits
    // and the one-decimal flag come back through globals as well; only the captions are returned.
    SetItem = static_cast<int16_t>(item);
    const RangeCaptions captions = MakeRange_set(QStringLiteral("now"));
    QCOMPARE(int(LimitLow), low);
    QCOMPARE(int(LimitHigh), high);
    QCOMPARE(OneDecimalflg, oneDecimal);
    // The current value's text is passed through unchanged.
    QCOMPARE(captions.nowData, QStringLiteral("now"));
    QVERIFY(captions.limitDataSet);
    QCOMPARE(captions.limitData, limitText);
}

void TestCoreValueFormat::makeRangeSetKeepsCaptionForUnknownDP()
{
    SetData(Param::Input_type) = 30;
    // DP 4 has no text format. The numeric limits are still set from the scaling values, but
    // limitDataSet is false, which tells the caller that there is no new range text to show.
    SetData(Param::DP) = 4;
    SetData(Param::Scaling_high) = 500;
    SetData(Param::Scaling_low) = 5;
    SetItem = Param::SV;
    const RangeCaptions captions = MakeRange_set(QStringLiteral("1"));
    QCOMPARE(int(LimitLow), 5);
    QCOMPARE(int(LimitHigh), 500);
    QVERIFY(!captions.limitDataSet);

    // A choice item keeps the range of the previous call.
    SetItem = Param::Contact_input;
    // Items picked from a list have no numeric range, so after this call the limits are still
    // those of the SV. Code that reads them must know which kind of item is selected.
    MakeRange_set(QString());
    QCOMPARE(int(LimitLow), 5);
    QCOMPARE(int(LimitHigh), 500);
    QVERIFY(!OneDecimalflg);
}

void TestCoreValueFormat::inputRangeTable()
{
    // The measuring ranges agree with the texts of the input types.
    const int expected[30][2] = {{-200, 1370}, {-2000, 4000},  {-200, 1000},  {0, 1760},    {0, 1760},
                                 {0, 1820},    {-200, 800},    {-2000, 4000}, {-200, 1300}, {0, 1390},
                                 {0, 2315},    {-2000, 8500},  {-2000, 5000}, {-200, 850},  {-200, 500},
                                 {-320, 2500}, {-3200, 7500},  {-320, 1800},  {0, 3200},    {0, 3200},
                                 {0, 3300},    {-320, 1500},   {-3200, 7500}, {-320, 2300}, {0, 2500},
                                 {0, 4200},    {-3200, 15000}, {-3200, 9000}, {-320, 1500}, {-320, 900}};
    SetItem = Param::SV;
    // Values that match no row of the table, so the types 0 to 29 pass only if the limits come
    // from the input type and not from the scaling.
    SetData(Param::Scaling_high) = 999;
    SetData(Param::Scaling_low) = -9;
    for (int type = 0; type < 30; ++type) {
        SetData(Param::Input_type) = static_cast<int16_t>(type);
        InputRange();
        QCOMPARE(int(LimitLow), expected[type][0]);
        QCOMPARE(int(LimitHigh), expected[type][1]);
        // The limits of a fine type are tenths: 4000 for type 1 has to appear in its text as
        // 400.0. Only the upper limit is looked up in the text.
        const int decimals = IsFineInput(type) ? 1 : 0;
        const QString text = InputTypeText(static_cast<int16_t>(type));
        QVERIFY2(text.contains(FormatRaw(expected[type][1], decimals)), qPrintable(text));
    }
    // From type 30 on there is no fixed range. The scaling values set above, -9 and 999, become
    // the limits.
    SetData(Param::Input_type) = 31;
    InputRange();
    QCOMPARE(int(LimitLow), -9);
    QCOMPARE(int(LimitHigh), 999);
}

// Runs without a window system, since formatting and ranges use only the data model and the string
// table.
QTEST_GUILESS_MAIN(TestCoreValueFormat)
#include "tst_corevalueformat.moc"
