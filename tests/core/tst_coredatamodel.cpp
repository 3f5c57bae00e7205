// The shared data model: register codes, defaults, option decoding, bounds, and its
// handover from one thread's copy to another's.
#include "DataModel.h"
#include "ModelHandover.h"

#include <QtTest>

#include <QThread>

#include <functional>

class TestCoreDataModel : public QObject
{
    Q_OBJECT
private slots:
    void init() { ResetDataModel(); }

    void regAdrFill_data();
    void regAdrFill();
    void regAdrEmptyEntries();
    void defaultSetValues_data();
    void defaultSetValues();
    void modelOptionDecoding_data();
    void modelOptionDecoding();
    void outOfRangeThrows_data();
    void outOfRangeThrows();
    void hexWords_data();
    void hexWords();
    void specialAdr();
    void everyVariableRegistered();
    void resetReachesEveryVariable();
    void handedOverBetweenThreads_data();
    void handedOverBetweenThreads();
    void olderWindowChangeNotOverNewer();
};

void TestCoreDataModel::regAdrFill_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::newRow("ascii PV") << 0 << 0 << "0080";
    QTest::newRow("ascii option1") << 0 << 7 << "00A1";
    QTest::newRow("rtu access word") << 1 << 10 << "0000";
    QTest::newRow("rtu SV") << 1 << 11 << "0001";
    QTest::newRow("rtu AL1 value") << 1 << 19 << "000B";
    QTest::newRow("rtu backlight time") << 1 << 57 << "0053";
    QTest::newRow("ascii transfer flag") << 0 << 65 << "0070";
    QTest::newRow("trivolan PV") << 2 << 0 << "00356";
    QTest::newRow("trivolan status") << 2 << 4 << "00366";
    QTest::newRow("trivolan option1") << 2 << 7 << "00422";
    QTest::newRow("trivolan option2") << 2 << 8 << "00424";
    QTest::newRow("trivolan access word") << 2 << 10 << "00100";
    QTest::newRow("trivolan SV") << 2 << 11 << "00102";
    QTest::newRow("trivolan AT/AR") << 2 << 12 << "00106";
    QTest::newRow("trivolan input type") << 2 << 49 << "00236";
    QTest::newRow("trivolan backlight time") << 2 << 57 << "00266";
    QTest::newRow("trivolan transfer flag") << 2 << 65 << "00324";
    // The native index only occurs inside special access; it takes the Trivolan form.
    QTest::newRow("native SV") << 3 << 11 << "00102";
}

void TestCoreDataModel::regAdrFill()
{
    QFETCH(int, protocol);
    QFETCH(int, index);
    QFETCH(QString, code);
    FillRegAdr(static_cast<int16_t>(protocol));
    QCOMPARE(RegAdr(index), code);
}

void TestCoreDataModel::regAdrEmptyEntries()
{
    for (int16_t protocol : {int16_t(0), int16_t(2)}) {
        FillRegAdr(protocol);
        QVERIFY(RegAdr(9).isEmpty());
        for (int i = 58; i <= 64; ++i)
            QVERIFY2(RegAdr(i).isEmpty(), qPrintable(QString::number(i)));
        for (int i = 0; i <= 65; ++i) {
            if (i == 9 || (i >= 58 && i <= 64))
                continue;
            QCOMPARE(RegAdr(i).size(), protocol == 0 ? 4 : 5);
        }
    }
    // Every code follows 100 + 2 x the Modbus register.
    for (int i = 0; i <= 57; ++i) {
        if (i == 9)
            continue;
        const int reg = QString::fromLatin1(ParamTable(i).modbus).toInt(nullptr, 16);
        FillRegAdr(2);
        QCOMPARE(RegAdr(i).toInt(), 100 + 2 * reg);
    }
}

void TestCoreDataModel::defaultSetValues_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    const int rows[][2] = {{11, 0},  {12, 0},   {13, 10}, {14, 10},   {15, 200},  {16, 50},
                           {17, 30}, {18, 30},  {19, 0},  {25, 1370}, {26, -200}, {29, 100},
                           {31, 10}, {33, 100}, {35, 10}, {38, 10},   {39, 10},   {49, 0},
                           {51, 20}, {52, 50},  {56, 50}, {57, 0},    {63, 0}};
    for (const auto &row : rows)
        QTest::newRow(qPrintable(QStringLiteral("index %1").arg(row[0]))) << row[0] << row[1];
}

void TestCoreDataModel::defaultSetValues()
{
    QFETCH(int, index);
    QFETCH(int, value);
    SetData(10) = 7;
    SetData(64) = 8;
    SetData(65) = 9;
    SetDefaultSetData();
    QCOMPARE(int(SetData(index)), value);
    // 10, 64 and 65 are not set values of the operator.
    QCOMPARE(int(SetData(10)), 7);
    QCOMPARE(int(SetData(64)), 8);
    QCOMPARE(int(SetData(65)), 9);
}

void TestCoreDataModel::modelOptionDecoding_data()
{
    QTest::addColumn<int>("option1");
    QTest::addColumn<int>("option2");
    QTest::addColumn<QList<int>>("fields"); // Alarm2, HeatCool, HB, SVsel, OutType, SerialComm
    QTest::newRow("bare") << 0 << 0 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("alarm 2") << 0x20 << 0 << QList<int>{1, 0, 0, 0, 0, 0};
    QTest::newRow("heat/cool") << 0x40 << 0 << QList<int>{0, 1, 0, 0, 0, 0};
    QTest::newRow("HB 1-phase 20A") << 0x04 << 0 << QList<int>{0, 0, 1, 0, 0, 0};
    QTest::newRow("HB 1-phase 50A") << 0x0C << 0 << QList<int>{0, 0, 2, 0, 0, 0};
    QTest::newRow("HB 3-phase 20A") << 0x14 << 0 << QList<int>{0, 0, 3, 0, 0, 0};
    QTest::newRow("HB 3-phase 50A") << 0x1C << 0 << QList<int>{0, 0, 4, 0, 0, 0};
    QTest::newRow("HB rating bits without HB") << 0x18 << 0 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("SV select") << 0x01 << 0 << QList<int>{0, 0, 0, 1, 0, 0};
    QTest::newRow("serial") << 0x02 << 0 << QList<int>{0, 0, 0, 0, 0, 1};
    QTest::newRow("voltage output") << 0 << 0x08 << QList<int>{0, 0, 0, 0, 1, 0};
    QTest::newRow("current output") << 0 << 0x10 << QList<int>{0, 0, 0, 0, 2, 0};
    QTest::newRow("voltage wins over current") << 0 << 0x18 << QList<int>{0, 0, 0, 0, 1, 0};
    QTest::newRow("high bytes ignored") << 0x7F00 << 0x1F00 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("everything") << 0x7F << 0x10 << QList<int>{1, 1, 4, 1, 2, 1};
}

void TestCoreDataModel::modelOptionDecoding()
{
    QFETCH(int, option1);
    QFETCH(int, option2);
    QFETCH(QList<int>, fields);
    const ModelOption op = DecodeModelOption(static_cast<int16_t>(option1), static_cast<int16_t>(option2));
    QCOMPARE((QList<int>{op.Alarm2, op.HeatCool, op.HB, op.SVsel, op.OutType, op.SerialComm}), fields);
}

void TestCoreDataModel::outOfRangeThrows_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("monitor index in SetData") << 9;
    QTest::newRow("below") << 0;
    QTest::newRow("above") << 66;
    QTest::newRow("negative") << -1;
}

void TestCoreDataModel::outOfRangeThrows()
{
    QFETCH(int, index);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, SetData(index) = 1);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, OldData[index]);
    if (index < 0 || index > 65) {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, RegAdr(index));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, ParamTable(index));
    }
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, SpecialAdr(21));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, MonData(9));
}

void TestCoreDataModel::hexWords_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("swapped");
    QTest::newRow("200") << 200 << "00C8"
                         << "C800";
    QTest::newRow("-200") << -200 << "FF38"
                          << "38FF";
    QTest::newRow("0") << 0 << "0000"
                       << "0000";
    QTest::newRow("-1") << -1 << "FFFF"
                        << "FFFF";
    QTest::newRow("max") << 32767 << "7FFF"
                         << "FF7F";
}

void TestCoreDataModel::hexWords()
{
    QFETCH(int, value);
    QFETCH(QString, plain);
    QFETCH(QString, swapped);
    QCOMPARE(HexWord(static_cast<int16_t>(value)), plain);
    QCOMPARE(HexWordSwapped(static_cast<int16_t>(value)), swapped);
}

void TestCoreDataModel::specialAdr()
{
    SetSpecialAdr();
    QVERIFY(SpecialAdr(0).isEmpty());
    QVERIFY(SpecialAdr(20).isEmpty());
    QCOMPARE(SpecialAdr(1), QStringLiteral("001C"));
    QCOMPARE(SpecialAdr(8), QStringLiteral("004F"));
    QCOMPARE(SpecialAdr(9), QStringLiteral("FC30"));
    QCOMPARE(SpecialAdr(17), QStringLiteral("FF13"));
    QCOMPARE(SpecialAdr(19), QStringLiteral("FF1B"));
    // The monitor words and their array are the same storage.
    MonData(4) = 0x0100;
    QCOMPARE(int(Mon_status), 0x0100);
}

void TestCoreDataModel::everyVariableRegistered()
{
    // A per-thread variable of the model declared by hand would never cross between the
    // threads: only the two declaring macros may say thread_local.
    QFile header(QStringLiteral(VQ_SOURCE_DIR "/core/DataModel.h"));
    QVERIFY(header.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList byHand;
    bool inDefine = false;
    for (int line = 1; !header.atEnd(); ++line) {
        const QString text = QString::fromUtf8(header.readLine()).trimmed();
        const bool define = inDefine || text.startsWith(QLatin1String("#define"));
        inDefine = define && text.endsWith(QLatin1Char('\\'));
        const QString code = text.left(text.indexOf(QLatin1String("//")));
        if (!define && code.contains(QLatin1String("thread_local")))
            byHand << QStringLiteral("%1: %2").arg(line).arg(text);
    }
    QVERIFY2(byHand.isEmpty(), qPrintable(byHand.join(QLatin1Char('\n'))));

    const std::vector<const char *> names = HandedOverVariables();
    QVERIFY(names.size() >= 60);
    QSet<QString> unique;
    for (const char *name : names)
        unique.insert(QString::fromLatin1(name));
    QCOMPARE(unique.size(), qsizetype(names.size()));
    for (const char *name : {"MonData", "MonCurrent", "SetData", "SetKnown", "RegAdr", "ModelOp", "Port",
                             "UnlockWord", "Onlineflg", "ChColor", "Chart_item"})
        QVERIFY2(unique.contains(QString::fromLatin1(name)), name);
}

void TestCoreDataModel::resetReachesEveryVariable()
{
    // What the handover sees of a model changed everywhere and reset is the start model.
    const ModelSnapshot start = ModelSnapshot::capture();
    SetData(11) = 5;
    MonCurrent.readGood(3, 10, 10);
    SetKnown.markUnknown(40);
    ModelOp.HB = 2;
    FillRegAdr(ProtocolNo::Trivolan);
    UnlockWord = QStringLiteral("1234");
    Chart_item = 3;
    ComErrflg = true;
    ModelSnapshot changed = start;
    QVERIFY(!changed.takeChanges().isEmpty());
    ResetDataModel();
    ModelSnapshot reset = start;
    QVERIFY(reset.takeChanges().isEmpty());
    QCOMPARE(UnlockWord, QStringLiteral("5A5A"));
}

void TestCoreDataModel::handedOverBetweenThreads_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("flag") << 0;
    QTest::newRow("text") << 1;
    QTest::newRow("array element") << 2;
    QTest::newRow("record member") << 3;
    QTest::newRow("monitor record") << 4;
    QTest::newRow("text array element") << 5;
}

void TestCoreDataModel::handedOverBetweenThreads()
{
    // One field changed on another thread reaches this thread's model, and nothing else
    // of it: a field this thread changed meanwhile keeps its value.
    QFETCH(int, kind);
    const std::function<void()> change[] = {
        [] { ComErrflg = true; },
        [] { Port = QStringLiteral("COM5"); },
        [] { SetData(Param::AL2_value) = -17; },
        [] { ModelOp.SVsel = 1; },
        [] { MonCurrent.readGood(Param::Mon_SV, 1000, 500); },
        [] { RegAdr(Param::SV) = QStringLiteral("00102"); },
    };
    const std::function<bool()> changed[] = {
        [] { return ComErrflg; },
        [] { return Port == QLatin1String("COM5"); },
        [] { return SetData(Param::AL2_value) == -17; },
        [] { return ModelOp == ModelOption{0, 0, 0, 1, 0, 0}; },
        [] {
            return MonCurrent.isCurrent(Param::Mon_SV, 1200) && !MonCurrent.isCurrent(Param::Mon_SV, 1500);
        },
        [] { return RegAdr(Param::SV) == QLatin1String("00102"); },
    };
    ModelChanges changes;
    bool nothingMore = false;
    std::unique_ptr<QThread> other(QThread::create([&] {
        ModelSnapshot base = ModelSnapshot::capture();
        change[kind]();
        changes = base.takeChanges();
        nothingMore = base.takeChanges().isEmpty();
    }));
    other->start();
    QVERIFY(other->wait(10000));
    QVERIFY(nothingMore);
    SetData(Param::AL1_value) = 12;
    QVERIFY(!changed[kind]());
    changes.applyToModel();
    QVERIFY(changed[kind]());
    QCOMPARE(SetData(Param::AL1_value), int16_t(12));
}

void TestCoreDataModel::olderWindowChangeNotOverNewer()
{
    // The window's changes applied out of their order: the newer value of a field stays,
    // the older change's other fields are taken.
    ModelSnapshot base = ModelSnapshot::capture();
    SetData(Param::P_band) = 5;
    SetData(Param::I_time) = 300;
    ModelChanges older = base.takeChanges();
    older.setOrder(1);
    SetData(Param::P_band) = 7;
    ModelChanges newer = base.takeChanges();
    newer.setOrder(2);
    ResetDataModel();
    std::vector<uint64_t> newest;
    newer.applyToModel(newest);
    older.applyToModel(newest);
    QCOMPARE(SetData(Param::P_band), int16_t(7));
    QCOMPARE(SetData(Param::I_time), int16_t(300));
}

QTEST_GUILESS_MAIN(TestCoreDataModel)
#include "tst_coredatamodel.moc"
