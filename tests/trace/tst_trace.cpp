// Operating the trend chart: the trace run driven tick by tick, the CSV log bytes, the plot
// end, the stop, the scale entry dialog with its file writes, the recording-cycle and X-mode
// commands, and the refusals of the start.
#include "TestEnvironment.h"
#include "chart/ChartCanvas.h"
#include "chart/ChartColours.h"
#include "chart/ChartHost.h"
#include "chart/ChartStartup.h"
#include "chart/Setting3_Disp.h"
#include "chart/Tavrel_ChartCtl.h"
#include "core/DataModel.h"
#include "core/MessageService.h"
#include "core/StringTable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TraceHost : ChartHost
{
    void FocusSSTab1() override { ++focusMoves; }
    bool TraceMenuChecked() const override { return checked; }
    void SetTraceMenuChecked(bool c) override { checked = c; }
    void SetStatusPanelText(int panel, const QString &text) override { panels[panel] = text; }
    QString LogFileName() const override { return logName; }
    int focusMoves = 0;
    bool checked = false;
    QMap<int, QString> panels;
    QString logName;
};

// Records every box; can run something while a box is up, as a nested event loop would.
struct BoxRecorder : ScriptedMessageService
{
    MessageAnswer show(const MessageRequest &request) override
    {
        if (whileShown)
            whileShown();
        return ScriptedMessageService::show(request);
    }
    std::function<void()> whileShown;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int lineCount(const QByteArray &bytes)
{
    return bytes.count("\r\n");
}

// The 44 bytes of a chart settings file with fresh (zero) padding.
QByteArray fileBytes(const std::array<int32_t, 12> &r)
{
    QByteArray out(44, '\0');
    for (int n = 1; n <= 11; ++n) {
        char *p = out.data() + 4 * (n - 1);
        if (n <= 5)
            qToLittleEndian<qint32>(r[size_t(n)], p);
        else
            qToLittleEndian<qint16>(qint16(r[size_t(n)]), p);
    }
    return out;
}

std::array<int32_t, 12> defaultRecords(int k)
{
    std::array<int32_t, 12> r{};
    for (int n = 1; n <= 11; ++n)
        r[size_t(n)] = ChartFile::DefaultValue(k, n);
    return r;
}

// `bytes` with record n replaced: four bytes, or the first two for a 16-bit record.
QByteArray withRecord(QByteArray bytes, int n, int32_t value)
{
    char *p = bytes.data() + 4 * (n - 1);
    if (ChartFile::IsWide(n))
        qToLittleEndian<qint32>(value, p);
    else
        qToLittleEndian<qint16>(qint16(value), p);
    return bytes;
}

const QDateTime kStart(QDate(2013, 3, 12), QTime(9, 5, 7));

// A file system that is full from a given size on, for this process only: writes that reach
// the limit stop there (part of a write gets through), later ones fail. Freed when it ends.
class FileSizeLimit
{
public:
    FileSizeLimit() { getrlimit(RLIMIT_FSIZE, &m_saved); }
    ~FileSizeLimit() { free(); }
    bool set(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(bytes);
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    void free() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

// Runs the scope as an ordinary user when the tests run as root, who would write anywhere.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        if (geteuid() == 0)
            m_switched = seteuid(65534) == 0;
    }
    // False when running as root and the switch was not allowed.
    bool ok() const { return m_switched || geteuid() != 0; }
    ~AsOrdinaryUser()
    {
        if (m_switched && seteuid(0) != 0)
            qFatal("cannot return to the test's own user");
    }

private:
    bool m_switched = false;
};

// Every line of a log is whole: CR LF after line 1 and after every later line's last comma,
// and no field glued onto another.
bool wholeLines(const QByteArray &log)
{
    static const QRegularExpression first(QStringLiteral("^\"[^\"]*\"\r$"));
    static const QRegularExpression later(QStringLiteral("^(\"[^\"]*\",)+\r$"));
    if (!log.endsWith("\r\n"))
        return false;
    const QList<QByteArray> lines = log.left(log.size() - 1).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!(i == 0 ? first : later).match(QString::fromLatin1(lines[i])).hasMatch())
            return false;
    }
    return true;
}

} // namespace

class TestTrace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void traceRunLogsAndPlots_data();
    void traceRunLogsAndPlots();
    void valuesNotReadLoggedEmpty_data();
    void valuesNotReadLoggedEmpty();
    void plotEndInX600();
    void stopWritesAllFiles();
    void startRefusals();
    void scaleDialog_data();
    void scaleDialog();
    void cycleCancelAndXMode();
    void logFaults();
    void ticksGoOnWhileTheBoxWaits();
    void logWriteFailsMidLine_data();
    void logWriteFailsMidLine();
    void readOnlyLoggingFolder();
    void logEndingInBrokenLine();
    void settingsFileNotWritable_data();
    void settingsFileNotWritable();
    void systemLogFormats();

private:
    QString folder() const { return m_env->path(); }
    QString datPath(int k) const { return QDir(folder()).filePath(ChartFile::Name(k)); }
    std::array<QByteArray, 8> snapshot() const
    {
        std::array<QByteArray, 8> s;
        for (int k = 1; k <= 7; ++k)
            s[size_t(k)] = readFile(datPath(k));
        return s;
    }
    QStringList shownTexts() const
    {
        QStringList out;
        for (const MessageRequest &r : m_messages.shown)
            out << r.text;
        return out;
    }
    static QStringList texts(std::initializer_list<int> ids)
    {
        QStringList out;
        for (int id : ids)
            out << LoadResString(id);
        return out;
    }
    // A tick of the chart's timer, and then what it left for the event loop (message 555).
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            m_chart->timChart_Timer();
            QCoreApplication::sendPostedEvents(m_chart.get(), QEvent::MetaCall);
        }
    }
    template <typename T> T *child(const QString &name) const { return m_chart->findChild<T *>(name); }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<Tavrel_ChartCtl> m_chart;
    BoxRecorder m_messages;
    TraceHost m_host;
    int m_clockReads = 0;
};

void TestTrace::initTestCase()
{
    SetMessageService(&m_messages);
}

void TestTrace::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_messages = BoxRecorder();
    m_host = TraceHost();
    m_host.logName = QDir(folder()).filePath(QStringLiteral("Logging/2013_3_12_9_5_7.csv"));
    m_clockReads = 0;
    m_chart = std::make_unique<Tavrel_ChartCtl>(folder());
    m_chart->setHost(&m_host);
    // Five seconds a reading, fixed formats: the log bytes do not depend on the machine.
    TraceLogClock clock;
    clock.now = [this] { return kStart.addSecs(5 * m_clockReads++); };
    clock.dateText = [](const QDateTime &t) { return t.toString(QStringLiteral("yyyy/MM/dd")); };
    clock.timeText = [](const QDateTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); };
    m_chart->setTraceLogClock(clock);
    m_chart->resize(m_chart->sizeHint());
    m_chart->show();
    QVERIFY(ConfigureChartAtStartup(*m_chart));
    Onlineflg = true;
}

void TestTrace::cleanup()
{
    m_chart.reset();
    m_env.reset();
}

void TestTrace::traceRunLogsAndPlots_data()
{
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<int>("option1");
    QTest::addColumn<bool>("mv1");
    QTest::addColumn<QByteArray>("columns");
    QTest::addColumn<QByteArray>("values");

    QTest::newRow("PV and SV") << 0 << 0 << false << QByteArray("\"PV\",\"SV\",")
                               << QByteArray("\"%1\",\"150.0\",");
    QTest::newRow("MV2 with heating/cooling")
        << 1 << 0x40 << true << QByteArray("\"PV\",\"SV\",\"MV1\",\"MV2\",")
        << QByteArray("\"%1\",\"150.0\",\"45.0\",\"10.0\",");
    QTest::newRow("MV2 kept but the option not in use")
        << 0 << 0x40 << true << QByteArray("\"PV\",\"SV\",\"MV1\",")
        << QByteArray("\"%1\",\"150.0\",\"45.0\",");
}

void TestTrace::traceRunLogsAndPlots()
{
    QFETCH(int, heatCool);
    QFETCH(int, option1);
    QFETCH(bool, mv1);
    QFETCH(QByteArray, columns);
    QFETCH(QByteArray, values);

    ModelOp.HeatCool = int16_t(heatCool);
    Mon_option1 = int16_t(option1);
    if (!mv1)
        m_chart->cmdDev2_Click();
    m_chart->setPv0Caption(QStringLiteral("123.4"));
    m_chart->setSv0Caption(QStringLiteral("150.0"));
    m_chart->setMv1Caption(QStringLiteral("45.0"));
    m_chart->setMv2Caption(QStringLiteral("10.0"));
    QVERIFY(!QDir(folder()).exists(QStringLiteral("Logging")));

    m_chart->auto_run();

    // The first sample is taken at once: at x = 0, a single point, and the log is there.
    QCOMPARE(m_chart->Runflg(), int16_t(1));
    QVERIFY(m_host.checked);
    QCOMPARE(m_host.panels.value(2), QStringLiteral("Logging"));
    QCOMPARE(m_host.panels.value(3), QStringLiteral("Trace run"));
    QCOMPARE(m_chart->PlotPosition(), int16_t(0));
    QVERIFY(m_chart->timChart()->isActive());
    QCOMPARE(m_chart->timChart()->interval(), 5000);
    const QVector<CanvasOp> ops = m_chart->canvas()->operations();
    const float y = (400.0f - 123.4f) / m_chart->ValuePerUnit();
    const QColor magenta = ColourFromBgr(ChColor(1));
    QCOMPARE(ops.at(ops.size() - 2), (CanvasOp{CanvasOp::Kind::Point, QLineF(0, y, 0, y), magenta}));
    QCOMPARE(ops.last(), (CanvasOp{CanvasOp::Kind::Line, QLineF(0, y, 0, y), magenta}));
    const QByteArray header = "\"Control data\"\r\n\"Date\",\"Time\"," + columns + "\r\n";
    auto line = [&](const char *time, const char *pv) {
        return "\"2013/03/12\",\"" + QByteArray(time) + "\"," + QByteArray(values).replace("%1", pv) + "\r\n";
    };
    QCOMPARE(m_chart->LogFilePath(), m_host.logName);
    QCOMPARE(readFile(m_host.logName), header + line("09:05:07", "123.4"));

    // Over range: logged as the label shows it, plotted at the top; then a stroke down from there.
    m_chart->setPv0Caption(QStringLiteral("----U"));
    tick();
    QCOMPARE(m_chart->PlotPosition(), int16_t(1));
    QCOMPARE(m_chart->canvas()->operations().last(),
             (CanvasOp{CanvasOp::Kind::Line, QLineF(1, y, 1, 0), magenta}));
    m_chart->setPv0Caption(QStringLiteral("200"));
    tick();
    QCOMPARE(m_chart->canvas()->operations().last(),
             (CanvasOp{CanvasOp::Kind::Line, QLineF(2, 0, 2, 1900), magenta}));

    QCOMPARE(readFile(m_host.logName),
             header + line("09:05:07", "123.4") + line("09:05:12", "----") + line("09:05:17", "200"));
    QVERIFY(m_messages.shown.isEmpty());
}

// A value that was not read is no new measurement: its field of the log line is empty (the
// header and the other fields as ever), and its line on the chart has a gap there: no point,
// and the next point is not joined across it.
void TestTrace::valuesNotReadLoggedEmpty_data()
{
    QTest::addColumn<QString>("pv");
    QTest::addColumn<QString>("sv");
    QTest::addColumn<QByteArray>("fields");
    QTest::newRow("PV no value") << "---- "
                                 << "150.0" << QByteArray("\"\",\"150.0\",\"45.0\",");
    QTest::newRow("PV no value, a text after the marker") << "---- 123.4"
                                                          << "150.0" << QByteArray("\"\",\"150.0\",\"45.0\",");
    QTest::newRow("SV no value") << "200"
                                 << "" << QByteArray("\"200\",\"\",\"45.0\",");
    QTest::newRow("over range is a reading") << "----U"
                                             << "150.0" << QByteArray("\"----\",\"150.0\",\"45.0\",");
}

void TestTrace::valuesNotReadLoggedEmpty()
{
    QFETCH(QString, pv);
    QFETCH(QString, sv);
    QFETCH(QByteArray, fields);
    m_chart->setPv0Caption(QStringLiteral("123.4"));
    m_chart->setSv0Caption(QStringLiteral("150.0"));
    m_chart->setMv1Caption(QStringLiteral("45.0"));
    m_chart->auto_run();

    m_chart->setPv0Caption(pv);
    m_chart->setSv0Caption(sv);
    tick();

    const QByteArray header = "\"Control data\"\r\n\"Date\",\"Time\",\"PV\",\"SV\",\"MV1\",\r\n";
    const QByteArray firstLine = "\"2013/03/12\",\"09:05:07\",\"123.4\",\"150.0\",\"45.0\",\r\n";
    QCOMPARE(readFile(m_host.logName), header + firstLine + "\"2013/03/12\",\"09:05:12\"," + fields + "\r\n");

    // Read again: a single point at x = 2, its stroke starting where it ends.
    m_chart->setPv0Caption(QStringLiteral("200"));
    m_chart->setSv0Caption(QStringLiteral("200"));
    tick();
    const QVector<CanvasOp> ops = m_chart->canvas()->operations();
    auto opsAt = [&](const QColor &colour, qreal x) {
        QVector<CanvasOp> out;
        for (const CanvasOp &op : ops) {
            if (op.colour == colour && op.line.x1() == x)
                out << op;
        }
        return out;
    };
    for (int series : {0, 1}) {
        const QColor colour = ColourFromBgr(ChColor(series + 1));
        const bool gap = series == 0 ? pv.startsWith("---- ") : sv.isEmpty();
        QCOMPARE(opsAt(colour, 1).isEmpty(), gap);
        const QVector<CanvasOp> next = opsAt(colour, 2);
        QCOMPARE(next.size(), 2);
        const qreal y = next.first().line.y1();
        QCOMPARE(next.last().kind, CanvasOp::Kind::Line);
        // After a gap the stroke starts at the point itself, else at the level of x = 1.
        const qreal from = gap ? y : opsAt(colour, 1).first().line.y1();
        QCOMPARE(next.last().line, QLineF(2, from, 2, y));
    }
}

void TestTrace::plotEndInX600()
{
    m_chart->setXScaleShort(true);
    m_chart->auto_run();
    const auto started = snapshot();
    tick(599);
    QCOMPARE(m_chart->PlotPosition(), int16_t(8985));
    QCOMPARE(m_chart->SampleIndex(), int16_t(599));
    QCOMPARE(lineCount(readFile(m_chart->LogFilePath())), 2 + 600);
    QVERIFY(m_messages.shown.isEmpty());

    // The plot end writes records 2, 3 and 7 from the shared values, nothing else.
    Chart_Cycle = 7;
    const int opsBefore = m_chart->canvas()->operations().size();
    const int beepsBefore = m_messages.beeps;
    tick();
    QCOMPARE(shownTexts(), texts({333}));
    QCOMPARE(m_messages.beeps, beepsBefore + 1);
    QCOMPARE(m_chart->canvas()->operations().size(), opsBefore);
    QCOMPARE(lineCount(readFile(m_chart->LogFilePath())), 2 + 600);
    for (int k = 1; k <= 7; ++k) {
        const QByteArray expected = withRecord(withRecord(withRecord(started[size_t(k)], 2, 0), 3, 7), 7, 0);
        QCOMPARE(readFile(datPath(k)), expected);
    }
    QCOMPARE(m_chart->Runflg(), int16_t(0));
    QVERIFY(!m_chart->timChart()->isActive());
    QVERIFY(!m_host.checked);
    QCOMPARE(m_host.panels.value(2), QString());
    QCOMPARE(m_host.panels.value(3), QStringLiteral("Trace standby"));
    QVERIFY(child<QPushButton>(QStringLiteral("cmdRUN"))->isEnabled());
    QVERIFY(child<QPushButton>(QStringLiteral("cmdStop"))->isEnabled());
    QVERIFY(child<QPushButton>(QStringLiteral("Cmd_SH"))->isEnabled());

    // Afterwards a tick does nothing and a stop writes no file.
    const auto ended = snapshot();
    tick();
    m_chart->cmdStop_Click();
    QCOMPARE(m_chart->canvas()->operations().size(), opsBefore);
    QCOMPARE(snapshot(), ended);
    QCOMPARE(m_messages.shown.size(), 1);
}

void TestTrace::stopWritesAllFiles()
{
    m_chart->cmdDev1_Click(); // SV off
    m_chart->cmdDev2_Click(); // MV1 off
    m_chart->auto_run();
    QVERIFY(!child<QPushButton>(QStringLiteral("Cmd_SH"))->isEnabled());
    QVERIFY(!child<QPushButton>(QStringLiteral("cmdChartsel"))->isEnabled());

    // The start: file 1 complete, files 2 to 7 only their running flag.
    auto started = defaultRecords(1);
    started[ChartFile::Running] = 1;
    QCOMPARE(readFile(datPath(1)), fileBytes(started));
    for (int k = 2; k <= 7; ++k) {
        auto r = defaultRecords(k);
        r[ChartFile::Running] = 1;
        QCOMPARE(readFile(datPath(k)), fileBytes(r));
    }

    tick(3);
    m_chart->auto_run();

    // Every file gets all records: its own colour and flag (MV2 and SV2 to SV4 trimmed).
    const int16_t flags[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    for (int k = 1; k <= 7; ++k) {
        auto r = defaultRecords(k);
        r[ChartFile::Selection] = flags[k];
        r[ChartFile::Running] = 0;
        QCOMPARE(readFile(datPath(k)), fileBytes(r));
    }
    QCOMPARE(m_chart->Runflg(), int16_t(0));
    QVERIFY(!m_host.checked);
    QVERIFY(!m_chart->timChart()->isActive());
    QVERIFY(child<QPushButton>(QStringLiteral("cmdRUN"))->isEnabled());
    QVERIFY(!child<QPushButton>(QStringLiteral("cmdStop"))->isEnabled());
    QVERIFY(child<QPushButton>(QStringLiteral("Cmd_SH"))->isEnabled());
    QCOMPARE(m_host.panels.value(3), QStringLiteral("Trace standby"));
    QCOMPARE(child<QLabel>(QStringLiteral("lblMsg"))->text(), QStringLiteral("Trace standby"));
    // A stop adds nothing to the log.
    QCOMPARE(lineCount(readFile(m_chart->LogFilePath())), 2 + 4);
    QVERIFY(m_messages.shown.isEmpty());
}

void TestTrace::startRefusals()
{
    const auto before = snapshot();

    // Offline: message 159 only; no beep, no check mark, no file.
    Onlineflg = false;
    m_chart->auto_run();
    QCOMPARE(shownTexts(), texts({159}));
    QCOMPARE(m_messages.beeps, 0);
    QCOMPARE(m_host.focusMoves, 1);
    QVERIFY(!m_host.checked);
    QCOMPARE(m_chart->Runflg(), int16_t(0));

    // Nothing left after the trim: message 714 and the check mark taken back.
    Onlineflg = true;
    m_messages.shown.clear();
    m_chart->cmdDev_Click();
    m_chart->cmdDev1_Click();
    m_chart->cmdDev2_Click();
    m_chart->auto_run();
    QCOMPARE(shownTexts(), texts({714}));
    QVERIFY(!m_host.checked);
    QCOMPARE(m_chart->Runflg(), int16_t(0));
    QVERIFY(!m_chart->timChart()->isActive());

    QCOMPARE(snapshot(), before);
    QVERIFY(!QDir(folder()).exists(QStringLiteral("Logging")));
}

void TestTrace::scaleDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<int>("record"); // 0: nothing stored
    QTest::addColumn<int>("value");

    // Script: digits and "-" typed in the entry box, K<n> keypad, +/- CE OK ENTER BS CANCEL,
    // =<entry> checks the entry (_ for the leading blank).
    QTest::newRow("Y high") << "Cmd_SH"
                            << "5 0 0 =_500 OK"
                            << "400"
                            << "1 to 10000" << QList<int>{} << 4 << 500;
    QTest::newRow("Y high not above Y low") << "Cmd_SH"
                                            << "0 OK = K1 ENTER"
                                            << "400"
                                            << "1 to 10000" << QList<int>{554} << 4 << 1;
    QTest::newRow("Y low not below Y high") << "Cmd_SL"
                                            << "K4 K0 K0 OK 3 9 9 OK"
                                            << "0"
                                            << "-2000 to 399" << QList<int>{554} << 5 << 399;
    QTest::newRow("Y low out of range, then negative") << "Cmd_SL"
                                                       << "2 0 0 1 - =-2001 OK 5 0 - =-50 OK"
                                                       << "0"
                                                       << "-2000 to 399" << QList<int>{229} << 5 << -50;
    QTest::newRow("six digits, backspace, leading zero") << "Cmd_SH"
                                                         << "1 2 3 4 5 6 =_12345 BS = 0 7 =_7 . = K0 K9 OK"
                                                         << "400"
                                                         << "1 to 10000" << QList<int>{} << 4 << 9;
    QTest::newRow("divisions: sign accepted, OK refuses") << "Cmd_Division"
                                                          << "4 +/- =-4 OK = 6 OK"
                                                          << "4"
                                                          << "2 to 10" << QList<int>{229} << 11 << 6;
    QTest::newRow("divisions: empty, out of range, CE") << "Cmd_Division"
                                                        << "OK 1 2 OK 9 CE = 3 OK"
                                                        << "4"
                                                        << "2 to 10" << QList<int>{559, 229} << 11 << 3;
    QTest::newRow("cycle: sign checks at once") << "Cmd_time"
                                                << "5 +/- = 6 1 OK 1 0 OK"
                                                << "5"
                                                << "1 to 60" << QList<int>{229, 229} << 3 << 10;
    QTest::newRow("cancel stores nothing") << "Cmd_SH"
                                           << "7 CANCEL"
                                           << "400"
                                           << "1 to 10000" << QList<int>{} << 0 << 0;
}

void TestTrace::scaleDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, script);
    QFETCH(QString, now);
    QFETCH(QString, limit);
    QFETCH(QList<int>, messages);
    QFETCH(int, record);
    QFETCH(int, value);

    const auto before = snapshot();
    QString seenNow, seenLimit;
    QStringList failures;
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<Setting3_Disp *>(QApplication::activeModalWidget());
        if (!dialog) {
            failures << QStringLiteral("no dialog");
            return;
        }
        ran = true;
        seenNow = dialog->nowData();
        seenLimit = dialog->limitData();
        auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("Disp_setdata3"));
        auto press = [&](const QString &name) { dialog->findChild<QPushButton *>(name)->click(); };
        for (const QString &token : script.split(QLatin1Char(' '))) {
            if (!dialog->isVisible())
                break;
            if (token.startsWith(QLatin1Char('='))) {
                const QString expected = token.mid(1).replace(QLatin1Char('_'), QLatin1Char(' '));
                if (dialog->change_data3() != expected || box->text() != expected)
                    failures
                        << QStringLiteral("entry '%1', expected '%2'").arg(dialog->change_data3(), expected);
            } else if (token.startsWith(QLatin1Char('K'))) {
                press(QStringLiteral("Ten_key(%1)").arg(token.mid(1)));
            } else if (token == QLatin1String("+/-")) {
                press(QStringLiteral("Command1"));
            } else if (token == QLatin1String("CE")) {
                press(QStringLiteral("Command2"));
            } else if (token == QLatin1String("OK")) {
                press(QStringLiteral("Command3"));
            } else if (token == QLatin1String("CANCEL")) {
                press(QStringLiteral("Command4"));
            } else if (token == QLatin1String("ENTER")) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (token == QLatin1String("BS")) {
                QTest::keyClick(box, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(box, token);
            }
        }
        if (dialog->isVisible()) {
            failures << QStringLiteral("dialog still open");
            dialog->reject();
        }
    });
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    QCOMPARE(seenNow, now);
    QCOMPARE(seenLimit, limit);

    QStringList expectedTexts;
    for (int id : messages)
        expectedTexts << LoadResString(id);
    QCOMPARE(shownTexts(), expectedTexts);

    const auto after = snapshot();
    for (int k = 1; k <= 7; ++k) {
        const QByteArray expected = record ? withRecord(before[size_t(k)], record, value) : before[size_t(k)];
        QCOMPARE(after[size_t(k)], expected);
    }
    if (record == 0)
        return;
    QCOMPARE(Chart_item, int16_t(0));
    const QString text = QString::number(value);
    switch (record) {
    case 4:
        QCOMPARE(m_chart->YScaleHigh(), text);
        QCOMPARE(Chart_YHigh, value);
        QCOMPARE(m_chart->TopValue(), int16_t(value));
        break;
    case 5:
        QCOMPARE(m_chart->YScaleLow(), text);
        QCOMPARE(Chart_YLow, value);
        QCOMPARE(m_chart->BottomValue(), int16_t(value));
        break;
    case 11:
        QCOMPARE(m_chart->YScaleDivision(), text);
        QCOMPARE(Chart_YDiv, int16_t(value));
        break;
    case 3:
        QCOMPARE(m_chart->XScaleTime(), text);
        QCOMPARE(Chart_Cycle, value);
        QCOMPARE(m_chart->timChart()->interval(), value * 1000);
        QCOMPARE(child<QLabel>(QStringLiteral("lblXscal(1)"))->text(), QString::number(value * 15));
        break;
    }
}

void TestTrace::cycleCancelAndXMode()
{
    // Cancel still writes the unchanged cycle and redraws over the canvas without clearing it.
    const auto before = snapshot();
    const int ops = m_chart->canvas()->operations().size();
    QTimer::singleShot(0, this, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            qobject_cast<QDialog *>(w)->reject();
    });
    QTest::mouseClick(child<QPushButton>(QStringLiteral("Cmd_time")), Qt::LeftButton);
    QCOMPARE(Chart_item, int16_t(2));
    QCOMPARE(m_chart->canvas()->operations().size(), 2 * ops);
    QCOMPARE(snapshot(), before);

    // "X 600": record 2 := 0 in every file, X labels a fifteenth, nothing cleared.
    child<QAbstractButton>(QStringLiteral("optShort"))->click();
    QVERIFY(m_chart->XScaleShort());
    QCOMPARE(Chart_XMode, 0);
    for (int k = 1; k <= 7; ++k)
        QCOMPARE(readFile(datPath(k)), withRecord(before[size_t(k)], 2, 0));
    QCOMPARE(child<QLabel>(QStringLiteral("lblXscal(10)"))->text(), QStringLiteral("50"));
    QCOMPARE(m_chart->canvas()->operations().size(), 3 * ops);
    QCOMPARE(m_messages.beeps, 1); // the cycle button only
}

void TestTrace::logFaults()
{
    // A log of the same name is not emptied: the run takes the next free name.
    QDir(folder()).mkpath(QStringLiteral("Logging"));
    {
        QFile old(m_host.logName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier run\r\n");
    }
    m_chart->setPv0Caption(QStringLiteral("1"));
    m_chart->auto_run();
    const QString second = QDir(folder()).filePath(QStringLiteral("Logging/2013_3_12_9_5_7_2.csv"));
    QCOMPARE(m_chart->LogFilePath(), second);
    QCOMPARE(readFile(m_host.logName), QByteArray("earlier run\r\n"));
    QCOMPARE(lineCount(readFile(second)), 3);

    // A log removed during the run starts again with its header lines.
    QVERIFY(QFile::remove(second));
    tick();
    QVERIFY(readFile(second).startsWith("\"Control data\"\r\n\"Date\",\"Time\",\"PV\","));
    QCOMPARE(lineCount(readFile(second)), 3);

    // A log that cannot be written: message 555 once; the plot goes on.
    QVERIFY(QFile::remove(second));
    QVERIFY(QDir().mkdir(second));
    const int ops = m_chart->canvas()->operations().size();
    tick(2);
    QCOMPARE(shownTexts(), texts({555}));
    QVERIFY(m_chart->canvas()->operations().size() > ops);
    QVERIFY(QDir().rmdir(second));
    tick();
    QCOMPARE(lineCount(readFile(second)), 3);
    QCOMPARE(m_messages.shown.size(), 1);

    // After a line got through, the next failure is reported again; a tick due while the box
    // is up is taken and, still failing, shows no second box.
    QVERIFY(QFile::remove(second));
    QVERIFY(QDir().mkdir(second));
    int nestedSample = -1;
    m_messages.whileShown = [&] {
        tick();
        nestedSample = m_chart->SampleIndex();
    };
    const int16_t sample = m_chart->SampleIndex();
    tick();
    QCOMPARE(shownTexts(), texts({555, 555}));
    QCOMPARE(nestedSample, int(sample) + 2);
    QCOMPARE(m_chart->SampleIndex(), int16_t(sample + 2));
    QCOMPARE(m_host.panels.value(2), LoadResString(555));

    // Cleared: the next tick logs at once and the status is back.
    m_messages.whileShown = nullptr;
    QVERIFY(QDir().rmdir(second));
    tick();
    QCOMPARE(lineCount(readFile(second)), 3);
    QCOMPARE(m_host.panels.value(2), QStringLiteral("Logging"));

    // The failure clears while the box is up: the tick behind it logs and restores the status.
    QVERIFY(QFile::remove(second));
    QVERIFY(QDir().mkdir(second));
    m_messages.whileShown = [&] {
        QVERIFY(QDir().rmdir(second));
        tick();
    };
    tick();
    QCOMPARE(shownTexts(), texts({555, 555, 555}));
    m_messages.whileShown = nullptr;
    QCOMPARE(lineCount(readFile(second)), 3);
    QCOMPARE(m_host.panels.value(2), QStringLiteral("Logging"));
}

void TestTrace::ticksGoOnWhileTheBoxWaits()
{
    // With the chart's own timer: message 555 waits for the operator while samples go on, and
    // a log that can be written again gets its lines before the box is closed.
    m_chart->setPv0Caption(QStringLiteral("1"));
    m_chart->auto_run();
    const QString log = m_host.logName;
    QVERIFY(QFile::remove(log));
    QVERIFY(QDir().mkdir(log));
    m_chart->timChart()->setInterval(5);
    int samplesBehindBox = 0;
    int linesBehindBox = 0;
    m_messages.whileShown = [&] {
        const int16_t first = m_chart->SampleIndex();
        QTRY_VERIFY(m_chart->SampleIndex() >= first + 3);
        QVERIFY(QDir().rmdir(log));
        QTRY_VERIFY(lineCount(readFile(log)) >= 4);
        samplesBehindBox = m_chart->SampleIndex() - first;
        linesBehindBox = lineCount(readFile(log));
        QCOMPARE(m_host.panels.value(2), QStringLiteral("Logging"));
    };
    QTRY_VERIFY(!m_messages.shown.isEmpty());
    m_messages.whileShown = nullptr;
    m_chart->timChart()->stop();
    QCOMPARE(shownTexts(), texts({555}));
    QVERIFY(samplesBehindBox >= 4);
    QVERIFY(linesBehindBox >= 4);
    QVERIFY(wholeLines(readFile(log)));
}

void TestTrace::logWriteFailsMidLine_data()
{
    QTest::addColumn<int>("samplesBefore"); // lines on disk when the disk fills
    QTest::addColumn<int>("room");          // bytes that still fit

    QTest::newRow("first sample, inside the header") << 0 << 20;
    QTest::newRow("first sample, nothing fits") << 0 << 0;
    QTest::newRow("later sample, inside the line") << 2 << 10;
    QTest::newRow("later sample, at a line end") << 2 << 0;
}

void TestTrace::logWriteFailsMidLine()
{
    QFETCH(int, samplesBefore);
    QFETCH(int, room);

    m_chart->setPv0Caption(QStringLiteral("1"));
    FileSizeLimit disk;
    if (samplesBefore == 0) {
        QVERIFY(disk.set(room));
        m_chart->auto_run();
    } else {
        m_chart->auto_run();
        tick(samplesBefore - 1);
        QVERIFY(disk.set(QFileInfo(m_host.logName).size() + room));
    }
    const QByteArray before = readFile(m_host.logName);

    // Lost lines leave nothing behind; the plot goes on; one box; the status says so.
    if (samplesBefore > 0)
        tick();
    const int ops = m_chart->canvas()->operations().size();
    tick(2);
    QVERIFY(m_chart->canvas()->operations().size() > ops);
    QCOMPARE(readFile(m_host.logName), before);
    QCOMPARE(shownTexts(), texts({555}));
    QCOMPARE(m_host.panels.value(2), LoadResString(555));

    // Room again: the very next tick writes a whole line (the header first into an empty log).
    disk.free();
    tick();
    const QByteArray after = readFile(m_host.logName);
    QVERIFY(after.startsWith(before));
    const QString time = kStart.addSecs(5 * (m_clockReads - 1)).toString(QStringLiteral("HH:mm:ss"));
    const QByteArray added = after.mid(before.size());
    QCOMPARE(lineCount(added), before.isEmpty() ? 3 : 1);
    QVERIFY(added.endsWith(",\r\n"));
    QVERIFY2(added.contains("\"" + time.toLatin1() + "\""), added.constData());
    QVERIFY2(wholeLines(after), after.constData());
    QCOMPARE(lineCount(after), samplesBefore == 0 ? 3 : samplesBefore + 3);
    QCOMPARE(m_host.panels.value(2), QStringLiteral("Logging"));
    QCOMPARE(m_messages.shown.size(), 1);
}

void TestTrace::readOnlyLoggingFolder()
{
    const QString logging = QDir(folder()).filePath(QStringLiteral("Logging"));
    QVERIFY(QDir().mkpath(logging));
    QVERIFY(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(logging, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther));
    m_chart->setPv0Caption(QStringLiteral("1"));
    {
        AsOrdinaryUser user;
        if (!user.ok())
            QSKIP("root here may not act as an ordinary user, who alone meets a read-only folder");
        m_chart->auto_run();
        tick(2);
    }
    QCOMPARE(m_chart->Runflg(), int16_t(1));
    QVERIFY(!QFile::exists(m_host.logName));
    QCOMPARE(shownTexts(), texts({555}));
    QCOMPARE(m_host.panels.value(2), LoadResString(555));
    QCOMPARE(m_chart->PlotPosition(), int16_t(2));

    // Writable again: the log starts with its header lines and the current sample.
    QVERIFY(QFile::setPermissions(logging,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    tick();
    const QByteArray log = readFile(m_host.logName);
    QVERIFY(log.startsWith("\"Control data\"\r\n\"Date\",\"Time\","));
    QCOMPARE(lineCount(log), 3);
    QCOMPARE(m_host.panels.value(2), QStringLiteral("Logging"));
    QCOMPARE(m_messages.shown.size(), 1);
}

void TestTrace::logEndingInBrokenLine()
{
    // A line cut off by a crash or by another program is closed before the next one.
    m_chart->setPv0Caption(QStringLiteral("1"));
    m_chart->auto_run();
    {
        QFile log(m_host.logName);
        QVERIFY(log.open(QIODevice::Append));
        log.write("\"2013/03/12\",\"09:0");
    }
    tick();
    const QByteArray log = readFile(m_host.logName);
    QCOMPARE(lineCount(log), 5);
    QVERIFY(log.contains(",\r\n\"2013/03/12\",\"09:0\r\n\"2013/03/12\",\"09:05:12\","));
    QVERIFY(log.endsWith(",\r\n"));
}

void TestTrace::settingsFileNotWritable_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed"); // into the scale entry, then OK; empty: no dialog
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("value");

    QTest::newRow("X 600") << "optShort"
                           << "" << 2 << 0;
    QTest::newRow("recording cycle") << "Cmd_time"
                                     << "10" << 3 << 10;
    QTest::newRow("Y high") << "Cmd_SH"
                            << "500" << 4 << 500;
    QTest::newRow("divisions") << "Cmd_Division"
                               << "6" << 11 << 6;
}

void TestTrace::settingsFileNotWritable()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(int, record);
    QFETCH(int, value);

    // File 3 cannot be written; the six others still take the change, and the loss is said once.
    QVERIFY(QFile::remove(datPath(3)));
    QVERIFY(QDir().mkdir(datPath(3)));
    const auto before = snapshot();
    if (!typed.isEmpty()) {
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<Setting3_Disp *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("Disp_setdata3")), typed);
            dialog->findChild<QPushButton *>(QStringLiteral("Command3"))->click();
        });
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    } else {
        child<QAbstractButton>(button)->click();
    }
    for (int k : {1, 2, 4, 5, 6, 7})
        QCOMPARE(readFile(datPath(k)), withRecord(before[size_t(k)], record, value));
    QVERIFY(QFileInfo(datPath(3)).isDir());
    QCOMPARE(shownTexts(),
             QStringList{LoadResString(555) + QLatin1Char('\n') + QDir::toNativeSeparators(datPath(3))});
}

void TestTrace::systemLogFormats()
{
    // The name has no zero padding; the system's long time loses its time-zone part.
    QCOMPARE(TraceLogNameFor(QStringLiteral("/data"), kStart),
             QStringLiteral("/data/Logging/2013_3_12_9_5_7.csv"));
    const QString format = LongTimeFormatWithoutZone();
    QVERIFY(!format.isEmpty());
    QVERIFY(!format.contains(QLatin1Char('t')));
    const TraceLogClock clock = TraceLogClock::System();
    QCOMPARE(clock.timeText(kStart), QLocale::system().toString(kStart.time(), format));
    QVERIFY(!clock.dateText(kStart).isEmpty());
}

QTEST_MAIN(TestTrace)
#include "tst_trace.moc"
