// The chart settings files: layout, start-up load, the records each operation writes, and
// files that are short or hold values the chart cannot use.
#include "ChartFixtures.h"
#include "chart/ChartSettingsFiles.h"
#include "core/DataModel.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using fixture::Records;

// Runs ChartSettingsFiles against real files in a temporary folder and checks both sides of a
// step: the chart globals after a load and the file bytes after a load or a write. init() supplies
// an empty folder and reset globals; a test then prepares the files it needs, constructs a
// ChartSettingsFiles on the folder and calls LoadAtStartup() before any write. Seven files of
// eleven 4-byte records are in play. Colour and selection are kept per file, while X mode, cycle,
// Y range, divisions and records 8 to 10 load into single globals, so file 7 decides their final
// values.
class TestChartFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void freshFolderCreatesDefaultFiles();
    void customFilesLoadWithLastFileWinning();
    void missingLastFileResetsSharedValues();
    void operationsWriteOnlyTheirRecords_data();
    void operationsWriteOnlyTheirRecords();
    void longerFileKeepsItsTail();
    void unusableFilesLoadDefaultsAndAreRepaired_data();
    void unusableFilesLoadDefaultsAndAreRepaired();

private:
    QString folder() const { return m_dir->path(); }
    // Owns the folder. Replacing it in init() deletes the previous folder together with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and again before each data row, so no row sees
// files or globals left by another. If the folder cannot be created, QVERIFY fails here and the
// test body is not run.
void TestChartFiles::init()
{
    ResetDataModel();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Defaults are checked twice, as bytes on disk and as values in memory, because the load must both
// create the missing files and fill the globals. The literal bytes for file 1 pin record order and
// little-endian storage without help from the fixture: 90010000 is 0x190, the default Y high of
// 400.
void TestChartFiles::freshFolderCreatesDefaultFiles()
{
    ChartSettingsFiles files(folder());
    QVERIFY(files.LoadAtStartup());

    // File 1 as the original program leaves it (its padding bytes written as zero).
    const QByteArray file1 = QByteArray::fromHex("FF00FF00 01000000 05000000 90010000 00000000"
                                                 "01000000 00000000 00000000 00000000 01000000 04000000");
    QCOMPARE(fixture::read(folder(), 1), file1);
    // The colour of file k sits at index k - 1. File 1's 0xFF00FF appears on disk as FF00FF00, low
    // byte first.
    const int32_t colours[7] = {0xFF00FF, 0x00C000, 0x0000FF, 0x0000C0, 0xFF0000, 0x404080, 0x404040};
    for (int k = 1; k <= 7; ++k) {
        const QByteArray content = fixture::read(folder(), k);
        QCOMPARE(content.size(), 44);
        QCOMPARE(content, fixture::bytes(fixture::defaults(k)));
        QCOMPARE(ChColor(k), colours[k - 1]);
        QCOMPARE(Chart_Sel(k), int16_t(1));
    }
    QCOMPARE(Chart_XMode, 1);
    QCOMPARE(Chart_Cycle, 5);
    QCOMPARE(Chart_YHigh, 400);
    QCOMPARE(Chart_YLow, 0);
    QCOMPARE(Chart_Run, int16_t(0));
    QCOMPARE(Chart_Rec8, int16_t(0));
    QCOMPARE(Chart_Rec9, int16_t(0));
    QCOMPARE(Chart_Rec10, int16_t(1));
    QCOMPARE(Chart_YDiv, int16_t(4));

    // A second start reads the files and leaves them as they are.
    ResetDataModel();
    QVERIFY(files.LoadAtStartup());
    QCOMPARE(fixture::read(folder(), 1), file1);
    QCOMPARE(ChColor(4), 0x0000C0);
}

// Colour and selection must come from each file's own records, whereas the shared globals must end
// with the values of file 7: cycle 17, Y range 507 to -107, divisions 3.
void TestChartFiles::customFilesLoadWithLastFileWinning()
{
    fixture::writeCustomSet(folder());
    ChartSettingsFiles files(folder());
    QVERIFY(files.LoadAtStartup());
    for (int k = 1; k <= 7; ++k) {
        QCOMPARE(ChColor(k), fixture::custom(k)[ChartFile::Colour]);
        QCOMPARE(int(Chart_Sel(k)), fixture::custom(k)[ChartFile::Selection]);
        // Loading complete files must leave them byte for byte as they were, including the padding
        // beside the 16-bit values.
        QCOMPARE(fixture::read(folder(), k), fixture::bytes(fixture::custom(k), fixture::kPad));
    }
    const Records last = fixture::custom(7);
    QCOMPARE(Chart_XMode, last[ChartFile::XMode]);
    QCOMPARE(Chart_Cycle, last[ChartFile::Cycle]);
    QCOMPARE(Chart_YHigh, last[ChartFile::YHigh]);
    QCOMPARE(Chart_YLow, last[ChartFile::YLow]);
    QCOMPARE(int(Chart_Rec8), 7);
    QCOMPARE(int(Chart_Rec9), 8);
    QCOMPARE(int(Chart_Rec10), 9);
    QCOMPARE(int(Chart_YDiv), 3);
}

// The missing file 7 is created with defaults and still has the last word, so the cycle ends at 5
// and Y high at 400 even though files 1 to 6 were loaded with custom values. Those six must stay
// untouched on disk.
void TestChartFiles::missingLastFileResetsSharedValues()
{
    fixture::writeCustomSet(folder());
    QVERIFY(QFile::remove(QDir(folder()).filePath(QStringLiteral("VQ7R7.DAT"))));
    ChartSettingsFiles files(folder());
    QVERIFY(files.LoadAtStartup());
    QCOMPARE(Chart_Cycle, 5);
    QCOMPARE(Chart_YHigh, 400);
    QCOMPARE(int(Chart_YDiv), 4);
    QCOMPARE(fixture::read(folder(), 7), fixture::bytes(fixture::defaults(7)));
    for (int k = 1; k <= 6; ++k)
        QCOMPARE(fixture::read(folder(), k), fixture::bytes(fixture::custom(k), fixture::kPad));
}

namespace {
// Selects the case in operationsWriteOnlyTheirRecords(). A new operation needs a value here, a
// data row and a case; with the case left out, nothing is written, nothing is expected to change,
// and the row passes without testing anything.
enum Operation {
    ColourChoice,
    SelectionEnd,
    TraceStart,
    TraceStop,
    PlotEnd,
    CycleCommand,
    XModeOption,
    ScaleYHigh,
    ScaleYLow,
    ScaleDivisions,
};
} // namespace

void TestChartFiles::operationsWriteOnlyTheirRecords_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("colour choice for SV") << int(ColourChoice);
    QTest::newRow("end of the selection") << int(SelectionEnd);
    QTest::newRow("trace start") << int(TraceStart);
    QTest::newRow("trace stop") << int(TraceStop);
    QTest::newRow("plot end") << int(PlotEnd);
    QTest::newRow("recording-cycle command") << int(CycleCommand);
    QTest::newRow("X-mode option") << int(XModeOption);
    QTest::newRow("scale dialog Y high") << int(ScaleYHigh);
    QTest::newRow("scale dialog Y low") << int(ScaleYLow);
    QTest::newRow("scale dialog divisions") << int(ScaleDivisions);
}

// Runs one operation on the custom set and compares whole files with a model of them. The model
// starts as a copy of the set, and a case changes just the records its operation may write, so an
// extra write to another record or file shows up as a difference.
void TestChartFiles::operationsWriteOnlyTheirRecords()
{
    QFETCH(int, operation);
    fixture::writeCustomSet(folder());
    ChartSettingsFiles files(folder());
    QVERIFY(files.LoadAtStartup());

    // The control's flags differ from the files' so that every per-file record shows its source.
    const int16_t sel[7] = {0, 1, 1, 0, 1, 1, 0};
    int16_t running = 0;
    // Both callbacks capture locals by reference: a later change to running is seen by runFlag(),
    // and neither may be called after this function returns.
    files.selectionFlagOf = [&](int k) { return sel[k - 1]; };
    files.runFlag = [&] { return running; };

    // Index 0 stays unused so that file numbers 1 to 7 index the array directly.
    std::array<Records, 8> expected;
    for (int k = 1; k <= 7; ++k)
        expected[size_t(k)] = fixture::custom(k);
    const Records shared = fixture::custom(7);
    // Gives the content WriteAllRecords() must leave in file k: the shared values now in the
    // globals, which came from file 7, plus the file's own colour, selection and run flag. Any
    // file with another cycle therefore ends with 17. ChColor is read at the time of the call, so
    // set colours first.
    auto fullSet = [&](int k, int16_t run) {
        Records r = shared;
        r[ChartFile::Colour] = ChColor(k);
        r[ChartFile::Selection] = sel[k - 1];
        r[ChartFile::Running] = run;
        return r;
    };

    switch (operation) {
    case ColourChoice:
        // The colour goes into memory first because WriteColour() receives only the file number.
        ChColor(2) = 0x00ABCDEF;
        QVERIFY(files.WriteColour(2));
        expected[2][ChartFile::Colour] = 0x00ABCDEF;
        break;
    case SelectionEnd:
        // Only file 3 gets a new colour. The other files have their loaded colour written back, so
        // just their selection record can differ.
        ChColor(3) = 0x00111111;
        for (int k = 1; k <= 7; ++k) {
            QVERIFY(files.WriteColourAndSelection(k, sel[k - 1]));
            expected[size_t(k)][ChartFile::Colour] = ChColor(k);
            expected[size_t(k)][ChartFile::Selection] = sel[k - 1];
        }
        break;
    case TraceStart:
        // The flag is raised before the write so that runFlag() agrees with the argument. File 1
        // receives the full set, but files 2 to 7 change only in the run record and keep their own
        // X mode, cycle and Y range.
        running = 1;
        QVERIFY(files.WriteAllRecords(1, sel[0], running));
        expected[1] = fullSet(1, 1);
        for (int k = 2; k <= 7; ++k) {
            QVERIFY(files.WriteRunningFlag(k, 1));
            expected[size_t(k)][ChartFile::Running] = 1;
        }
        break;
    case TraceStop:
        // Unlike the start, the stop writes the full set to all seven files, so file 7's shared
        // values replace whatever the others held.
        for (int k = 1; k <= 7; ++k) {
            QVERIFY(files.WriteAllRecords(k, sel[k - 1], 0));
            expected[size_t(k)] = fullSet(k, 0);
        }
        break;
    case PlotEnd:
        // The load left 0 and 17 here, so finding 1 and 30 in the files shows that WritePlotEnd()
        // takes the current globals.
        Chart_XMode = 1;
        Chart_Cycle = 30;
        QVERIFY(files.WritePlotEnd());
        for (int k = 1; k <= 7; ++k) {
            expected[size_t(k)][ChartFile::XMode] = 1;
            expected[size_t(k)][ChartFile::Cycle] = 30;
            expected[size_t(k)][ChartFile::Running] = 0;
        }
        break;
    case CycleCommand:
    case XModeOption:
    case ScaleYHigh:
    case ScaleYLow:
    case ScaleDivisions: {
        // The five operations differ only in record and value. Each value differs from the one in
        // file 7, such as 42 against 17 or 600 against 507, so a skipped write there is noticed.
        // The globals are left alone; the new value is passed only as the argument.
        const int record = operation == CycleCommand  ? ChartFile::Cycle
                           : operation == XModeOption ? ChartFile::XMode
                           : operation == ScaleYHigh  ? ChartFile::YHigh
                           : operation == ScaleYLow   ? ChartFile::YLow
                                                      : ChartFile::YDivision;
        const int32_t value = operation == CycleCommand  ? 42
                              : operation == XModeOption ? 1
                              : operation == ScaleYHigh  ? 600
                              : operation == ScaleYLow   ? -50
                                                         : 7;
        QVERIFY(files.WriteRecordToAll(record, value));
        for (int k = 1; k <= 7; ++k)
            expected[size_t(k)][size_t(record)] = value;
        break;
    }
    }

    for (int k = 1; k <= 7; ++k) {
        const QByteArray actual = fixture::read(folder(), k);
        QCOMPARE(actual.size(), 44);
        // Hex text keeps a mismatch readable. The expected bytes carry the padding the files
        // started with, so a write that disturbs it fails.
        QCOMPARE(actual.toHex(' '), fixture::bytes(expected[size_t(k)], fixture::kPad).toHex(' '));
    }
}

// Only file 3 exists beforehand, with 44 + 4 = 48 bytes. Even a write of all records must work in
// place and not truncate, or the last four bytes would be lost.
void TestChartFiles::longerFileKeepsItsTail()
{
    const QByteArray tail("tail");
    fixture::write(folder(), 3, fixture::bytes(fixture::custom(3), fixture::kPad) + tail);
    ChartSettingsFiles files(folder());
    QVERIFY(files.LoadAtStartup());
    QCOMPARE(ChColor(3), fixture::custom(3)[ChartFile::Colour]);
    QVERIFY(files.WriteAllRecords(3, 1, 0));
    const QByteArray after = fixture::read(folder(), 3);
    QCOMPARE(after.size(), 48);
    QCOMPARE(after.right(4), tail);
}

void TestChartFiles::unusableFilesLoadDefaultsAndAreRepaired_data()
{
    QTest::addColumn<QByteArray>("file7");
    // Shared values expected after the load: X mode, cycle, Y high, Y low, divisions, record 8.
    QTest::addColumn<QList<int>>("shared");

    const Records good = fixture::custom(7);
    // Spoils one record of a usable file to show that a bad value falls back on its own: cycle 61
    // becomes 5 while 507, -107 and 3 stay.
    auto with = [&](int record, int32_t value) {
        Records r = good;
        r[size_t(record)] = value;
        return fixture::bytes(r, fixture::kPad);
    };
    // The Y limits are judged as a pair, so 40000 with 0 brings back both defaults, 400 and 0.
    auto withY = [&](int32_t high, int32_t low) {
        Records r = good;
        r[ChartFile::YHigh] = high;
        r[ChartFile::YLow] = low;
        return fixture::bytes(r, fixture::kPad);
    };
    const QList<int> goodShared = {0, 17, 507, -107, 3, 7};

    QTest::newRow("empty file") << QByteArray() << QList<int>{1, 5, 400, 0, 4, 0};
    // Whole records before a cut still count. Ten bytes hold records 1 and 2, so X mode is the
    // file's 0, while the cycle has only two of its four bytes and becomes 5. With 41 bytes only
    // record 11 is incomplete, and the divisions become 4.
    QTest::newRow("10 bytes") << fixture::bytes(good).left(10) << QList<int>{0, 5, 400, 0, 4, 0};
    QTest::newRow("record 11 cut") << fixture::bytes(good).left(41) << QList<int>{0, 17, 507, -107, 4, 7};
    QTest::newRow("divisions 0") << with(ChartFile::YDivision, 0) << QList<int>{0, 17, 507, -107, 4, 7};
    QTest::newRow("divisions 11") << with(ChartFile::YDivision, 11) << QList<int>{0, 17, 507, -107, 4, 7};
    QTest::newRow("divisions -3") << with(ChartFile::YDivision, -3) << QList<int>{0, 17, 507, -107, 4, 7};
    QTest::newRow("cycle 0") << with(ChartFile::Cycle, 0) << QList<int>{0, 5, 507, -107, 3, 7};
    QTest::newRow("cycle 61") << with(ChartFile::Cycle, 61) << QList<int>{0, 5, 507, -107, 3, 7};
    QTest::newRow("X mode 2") << with(ChartFile::XMode, 2) << QList<int>{1, 17, 507, -107, 3, 7};
    QTest::newRow("Y low equals Y high") << withY(300, 300) << QList<int>{0, 17, 400, 0, 3, 7};
    QTest::newRow("Y low above Y high") << withY(100, 300) << QList<int>{0, 17, 400, 0, 3, 7};
    QTest::newRow("Y high past 10000") << withY(40000, 0) << QList<int>{0, 17, 400, 0, 3, 7};
    QTest::newRow("usable file") << fixture::bytes(good, fixture::kPad) << goodShared;
}

void TestChartFiles::unusableFilesLoadDefaultsAndAreRepaired()
{
    QFETCH(QByteArray, file7);
    QFETCH(QList<int>, shared);
    fixture::writeCustomSet(folder());
    // The bad content goes into file 7 because a later file would hide its effect on the shared
    // globals.
    fixture::write(folder(), 7, file7);

    ChartSettingsFiles files(folder());
    QVERIFY(files.LoadAtStartup());
    QCOMPARE(Chart_XMode, shared[0]);
    QCOMPARE(Chart_Cycle, shared[1]);
    QCOMPARE(Chart_YHigh, shared[2]);
    QCOMPARE(Chart_YLow, shared[3]);
    QCOMPARE(int(Chart_YDiv), shared[4]);
    QCOMPARE(int(Chart_Rec8), shared[5]);
    // Loading changes no file.
    QCOMPARE(fixture::read(folder(), 7), file7);

    // The next write into the file repairs it: complete, and every shared value usable.
    ChColor(7) = 0x00123456;
    // One record is requested, yet a short file must also grow to 44 bytes and unusable shared
    // values must be replaced.
    QVERIFY(files.WriteColour(7));
    const QByteArray after = fixture::read(folder(), 7);
    QCOMPARE(after.size(), 44);
    ChartFileContent content;
    content.bytes = after;
    QCOMPARE(*content.record(ChartFile::Colour), 0x00123456);
    QVERIFY(ChartFile::UsableXMode(*content.record(ChartFile::XMode)));
    QVERIFY(ChartFile::UsableCycle(*content.record(ChartFile::Cycle)));
    QVERIFY(ChartFile::UsableYPair(*content.record(ChartFile::YHigh), *content.record(ChartFile::YLow)));
    QVERIFY(ChartFile::UsableDivisions(*content.record(ChartFile::YDivision)));
    // What was usable stays as it was.
    QCOMPARE(after.mid(28, 12),
             (file7.size() >= 40 ? file7 : fixture::bytes(fixture::defaults(7))).mid(28, 12));

    // Loading again after a reset shows that the repaired file yields the same values as the first
    // load did.
    ResetDataModel();
    QVERIFY(files.LoadAtStartup());
    QCOMPARE(Chart_Cycle, shared[1]);
    QCOMPARE(int(Chart_YDiv), shared[4]);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestChartFiles)
#include "tst_chartfiles.moc"
