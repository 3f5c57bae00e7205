// The program's start in a temporary program folder, and set-value files.
#include "ConnectionSearch.h"
#include "MainDisp.h"
#include "OpeningDisp.h"
#include "SetValueFile.h"
#include "Startup.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"

#include "TestEnvironment.h"
#include "Vq7rSimulator.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Exercises the start of a VQProgram and the reading of set-value files, with each test working in
// its own temporary folder. init points the program folder and the lock file into that folder, so
// Main can create files and take its lock there, and cleanup discards it again. Messages go to one
// ScriptedMessageService shared by the tests, which they inspect afterwards to see what the
// operator was told. Data-driven tests take their rows from the matching _data slot; the start-up
// load and File load share one table, which makeSetValueFile turns into real files, FIFOs, links
// or folders. The lock tests use real processes and kernel locks. The tests also read program-wide
// values such as SetData and ModelOp, so they rely on Main setting these afresh.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void startWithDefaults();
    void startWithFile_data();
    void startWithFile();
    void fileLoad_data();
    void fileLoad();
    void secondCopyRefused();
    void staleLockTakenOver_data();
    void staleLockTakenOver();
    void liveCopyInAnotherProcess_data();
    void liveCopyInAnotherProcess();
    void copiesStartedTogether_data();
    void copiesStartedTogether();
    void lockCannotBeOpened_data();
    void lockCannotBeOpened();
    void openingScreenHandsOverOnThirdTick();
    void windowDrawnBeforeFirstExchange();
    void setValueFileRoundTrip();
    void logFileName();
    void toolkitTextsFollowTheLanguage_data();
    void toolkitTextsFollowTheLanguage();

private:
    QString writeFile(const QByteArray &content);
    QString makeSetValueFile(const QString &kind, const QByteArray &content);
    // Replaced by init before each test and released by cleanup, so no file or lock of one test is
    // met by the next.
    std::unique_ptr<TestEnvironment> m_dir;
    // Registered by address in initTestCase and therefore a member: it has to outlive every
    // program the tests create. init empties its lists between tests.
    ScriptedMessageService m_messages;
};

namespace {
// A file of a controller with alarm 2, 3-phase 20 A heater burnout and a voltage output.
QByteArray sampleFile()
{
    SetValueFileData d;
    d.options.Alarm2 = 1;
    d.options.HB = 3;
    d.options.OutType = 1;
    // Index i holds the item that SetData knows as i + 11. The last index, 52, becomes SetData(63)
    // with 52 * 7 - 20 = 344, a value the load tests look for.
    for (size_t i = 0; i < d.values.size(); ++i)
        d.values[i] = int16_t(int(i) * 7 - 20);
    // The three values set here replace the pattern. -200 occurs nowhere else in the file, which
    // lets the row table swap exactly this line for text, and the other two are the ends of the
    // 16-bit range.
    d.values[0] = -200;         // SV
    d.values[25 - 11] = 32767;  // scaling high
    d.values[26 - 11] = -32768; // scaling low
    return SetValueFileBytes(d);
}
} // namespace

void TestStartup::initTestCase()
{
    // English is fixed before any program starts, because the tests compare captions and messages
    // with LoadResString. The language test changes this and puts it back.
    qputenv("VQMONITOR_LANG", "en");
    SetMessageService(&m_messages);
}

void TestStartup::init()
{
    // The folder has to exist first, since the paths set below lie in it. The lock path is set
    // again for each test because lockCannotBeOpened leaves another one behind.
    m_dir = std::make_unique<TestEnvironment>();
    SetProgramFolderOverride(m_dir->filePath("program"));
    QDir().mkpath(m_dir->filePath("program"));
    VQProgram::setLockFilePath(m_dir->filePath("vq.lock"));
    m_messages.shown.clear();
    m_messages.answers.clear();
}

void TestStartup::cleanup()
{
    // Qt Test calls this after a failed test too, so the folder object never lasts into the next
    // one.
    m_dir.reset();
}

// Writes the bytes unchanged to a fixed name and returns the path. A second call in the same test
// replaces the first content, since WriteOnly alone truncates. The file is closed when f goes out
// of scope, so the caller can read it at once.
QString TestStartup::writeFile(const QByteArray &content)
{
    const QString path = m_dir->filePath("program/Setdata/sample.vqm");
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("none") << QStringList{"vqmonitor"} << "";
    QTest::newRow("path") << QStringList{"vqmonitor", "/data/a.vqm"} << "/data/a.vqm";
    QTest::newRow("quotes kept by a launcher")
        << QStringList{"vqmonitor", "\"/data/a.vqm\""} << "/data/a.vqm";
    // A launcher that does not quote the path delivers it in pieces. The arguments after the
    // program name are joined with a blank again: "/my" and "data/a.vqm" give "/my data/a.vqm".
    QTest::newRow("path split at a blank")
        << QStringList{"vqmonitor", "/my", "data/a.vqm"} << "/my data/a.vqm";
    // The suffix is compared with regard to case, so this file is not taken as a set-value file.
    QTest::newRow("capital suffix") << QStringList{"vqmonitor", "/data/a.VQM"} << "";
    QTest::newRow("other suffix") << QStringList{"vqmonitor", "/data/a.txt"} << "";
    // The argument has the letters of the suffix but no dot before them, and is shorter than
    // ".vqm" itself.
    QTest::newRow("too short") << QStringList{"vqmonitor", "vqm"} << "";
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QCOMPARE(CommandLineSetValueFile(arguments), file);
}

void TestStartup::startWithDefaults()
{
    VQProgram program;
    QVERIFY(program.Main({"vqmonitor"}));
    QVERIFY(QDir(m_dir->filePath("program/Logging")).exists());
    QVERIFY(QDir(m_dir->filePath("program/Setdata")).exists());
    // With no file named, the values are the program's defaults. 11 and 26 are checked again after
    // a bad file, where -200 for item 26 shows that the file's -32768 was not taken.
    QCOMPARE(SetData(13), int16_t(10));
    QCOMPARE(SetData(26), int16_t(-200));
    QCOMPARE(SetData(56), int16_t(50));
    QCOMPARE(SetData(11), int16_t(0));
    QVERIFY(!Setdataflg);
    QVERIFY(!CmdFileflg);
    QCOMPARE(SpecialAdr(1), QString("001C"));
    QCOMPARE(SpecialAdr(19), QString("FF1B"));
    QVERIFY(program.openingScreen()->isVisible());
    QVERIFY(!program.mainWindow()->isVisible());
    // The chart's settings files were created beside the program.
    QVERIFY(QFile::exists(m_dir->filePath("program/VQ7R1.DAT")));
    QVERIFY(m_messages.shown.isEmpty());
}

// Set-value files as an operator may meet them, for the start-up load and File load alike.
// kind: "file" (content as given), "missing", "huge" (far beyond 61 lines), "fifo", "device"
// (a link to /dev/zero), "folder".
static void addSetValueFileRows(bool atStartup)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("messageId"); // 0: none; the file's values are in use
    QByteArray shortFile = sampleFile();
    // Drops exactly the last line. The search starts three bytes before the end, so it passes over
    // the final line end and finds the one before it. With "344" last, the 5 bytes "344" and CR LF
    // go, and 60 of 61 lines remain.
    shortFile.chop(shortFile.size() - shortFile.lastIndexOf("\r\n", shortFile.size() - 3) - 2);
    QByteArray notNumber = sampleFile().replace("\r\n-200\r\n", "\r\nabc\r\n");
    // One above the largest 16-bit value. Without a range check it would wrap to -32768 and look
    // like a valid setting.
    QByteArray outOfRange = sampleFile().replace("\r\n32767\r\n", "\r\n32768\r\n");
    // A fixed pattern rather than random bytes, so a failure can be repeated. As 37 is odd, each
    // run of 256 bytes holds every byte value once, including zero and the line end characters.
    QByteArray damaged(600, '\0');
    for (int i = 0; i < damaged.size(); ++i)
        damaged[i] = char((i * 37 + 11) % 256);
    QTest::newRow("good") << "file" << sampleFile() << 0;
    QTest::newRow("CR line ends") << "file" << sampleFile().replace("\r\n", "\r") << 0;
    // The same missing file gives different notices: the start-up load has a message of its own,
    // File load uses the one for an unusable file.
    QTest::newRow("missing") << "missing" << QByteArray() << (atStartup ? 39 : 559);
    QTest::newRow("ends early") << "file" << shortFile << 559;
    QTest::newRow("not a number") << "file" << notNumber << 559;
    QTest::newRow("outside 16 bits") << "file" << outOfRange << 559;
    QTest::newRow("damaged") << "file" << damaged << 559;
    QTest::newRow("huge") << "huge" << sampleFile() << 559;
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here. A loader that simply opened the path would hang instead of reporting the file.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << 559;
    // Reading /dev/zero never reaches an end, so a loader that reads until the end of the file
    // would not return.
    QTest::newRow("device") << "device" << QByteArray() << 559;
    QTest::newRow("folder") << "folder" << QByteArray() << 559;
}

// Creates what the row's kind asks for and returns its path. For "missing" nothing is made except
// the Setdata folder, so the file alone is absent, not the way to it.
QString TestStartup::makeSetValueFile(const QString &kind, const QByteArray &content)
{
    const QString path = m_dir->filePath("program/Setdata/x.vqm");
    QDir().mkpath(QFileInfo(path).path());
    if (kind == "file") {
        writeFile(content);
        return m_dir->filePath("program/Setdata/sample.vqm");
    }
    if (kind == "huge") {
        // A good file followed by 64 MB (sparse, so it costs no disk).
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        // Extends the file to 64 MB in total. The added part reads as zero bytes, so the valid 61
        // lines at the front must not be enough for the file to be accepted.
        f.resize(64 * 1024 * 1024);
    } else if (kind == "fifo") {
        mkfifo(QFile::encodeName(path).constData(), 0600);
    } else if (kind == "device") {
        QFile::link(QStringLiteral("/dev/zero"), path);
    } else if (kind == "folder") {
        QDir().mkdir(path);
    }
    return path;
}

void TestStartup::startWithFile_data()
{
    addSetValueFileRows(true);
}

void TestStartup::startWithFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(int, messageId);
    const QString path = makeSetValueFile(kind, content);
    VQProgram program;
    // Main succeeds in every row: an unusable file is reported, but the program starts all the
    // same.
    QVERIFY(program.Main({"vqmonitor", path}));
    if (messageId == 0) {
        QVERIFY(m_messages.shown.isEmpty());
        QCOMPARE(SetData(11), int16_t(-200));
        QCOMPARE(SetData(25), int16_t(32767));
        QCOMPARE(SetData(26), int16_t(-32768));
        // The last value of the file, 344. It shows that the reading went through to the end and
        // kept its place.
        QCOMPARE(SetData(63), int16_t(52 * 7 - 20));
        QCOMPARE(ModelOp.Alarm2, int16_t(1));
        QCOMPARE(ModelOp.HB, int16_t(3));
        QVERIFY(Setdataflg && CmdFileflg && CmdFileDispflg);
        return;
    }
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, LoadResString(messageId));
    // Nothing of a bad file is taken: every value is a default.
    QCOMPARE(SetData(11), int16_t(0));
    QCOMPARE(SetData(26), int16_t(-200));
    QCOMPARE(ModelOp.HB, int16_t(0));
    QVERIFY(!Setdataflg && !CmdFileflg && !CmdFileDispflg);
}

void TestStartup::fileLoad_data()
{
    addSetValueFileRows(false);
}

void TestStartup::fileLoad()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(int, messageId);
    const QString path = makeSetValueFile(kind, content);
    VQProgram program;
    QVERIFY(program.Main({"vqmonitor"}));
    MainDisp &w = *program.mainWindow();
    // Stands in for the file dialog, which would otherwise wait for an operator. The lambda refers
    // to the local path, so it must not be called after this test returns.
    w.chooseOpenFile = [&] { return path; };
    w.mnuLoad_Click();

    // The question 535 first, then at most one notice.
    QVERIFY(!m_messages.shown.isEmpty());
    // The question is asked before the file is judged, so it appears for good and bad files alike.
    // This is why the counts below are one higher than in startWithFile.
    QCOMPARE(m_messages.shown.first().text, LoadResString(535));
    if (messageId == 0) {
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(SetData(11), int16_t(-200));
        QCOMPARE(SetData(63), int16_t(52 * 7 - 20));
        QCOMPARE(ModelOp.HB, int16_t(3));
        QVERIFY(Setdataflg && LocalDataflg && DataChangeflg);
        return;
    }
    QCOMPARE(m_messages.shown.size(), 2);
    QCOMPARE(m_messages.shown.last().text, LoadResString(messageId));
    // Nothing of the file is taken and the window's values stay what they were.
    QCOMPARE(SetData(11), int16_t(0));
    QCOMPARE(SetData(26), int16_t(-200));
    QCOMPARE(ModelOp.HB, int16_t(0));
    QVERIFY(!Setdataflg && !LocalDataflg && !DataChangeflg);
}

void TestStartup::secondCopyRefused()
{
    // This copy stays alive to the end of the test and keeps its lock. Both copies are in one
    // process here, so the refusal must not depend on the process ids being different.
    VQProgram first;
    QVERIFY(first.Main({"vqmonitor"}));
    VQProgram second;
    QVERIFY(!second.Main({"vqmonitor"}));
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, LoadResString(56));
    QCOMPARE(m_messages.shown.first().icon, MessageRequest::Icon::Critical);
    QVERIFY(m_messages.beeps >= 1);
    QVERIFY(second.mainWindow() == nullptr);
}

namespace {
// The id of a process that has ended.
qint64 endedProcessId()
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toLongLong();
}

// The text of a lock file: process id, program name and host, one to a line.
// liveCopyInAnotherProcess writes the same layout from a shell.
QByteArray lockText(qint64 pid, const QString &host)
{
    return QByteArray::number(pid) + "\nVQ Monitor\n" + host.toUtf8() + "\n";
}
} // namespace

void TestStartup::staleLockTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    const QString here = QSysInfo::machineHostName();
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("damaged") << QByteArray("\x01\x02zz\n\n") << true;
    QTest::newRow("unreadable") << QByteArray("\x01\x02zz\n\n") << false;
    QTest::newRow("process ended") << lockText(endedProcessId(), here) << true;
    // The id is that of this test, which is certainly running. A check of the id alone would
    // therefore take the lock for a live one; the host name has to be considered as well.
    QTest::newRow("another host") << lockText(QCoreApplication::applicationPid(), "elsewhere.invalid")
                                  << true;
}

void TestStartup::staleLockTakenOver()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    const QString lock = m_dir->filePath("vq.lock");
    {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Removes all permissions after the content is written, so the lock has to be taken over
    // although its text cannot be read.
    if (!readable)
        QVERIFY(QFile::setPermissions(lock, QFileDevice::Permissions()));
    VQProgram program;
    QVERIFY(program.Main({"vqmonitor"}));
    QVERIFY(m_messages.shown.isEmpty());
    // The lock is now this copy's own, and refuses the next one.
    VQProgram second;
    QVERIFY(!second.Main({"vqmonitor"}));
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, LoadResString(56));
}

void TestStartup::liveCopyInAnotherProcess_data()
{
    QTest::addColumn<bool>("emptied");
    QTest::newRow("its lock as written") << false;
    QTest::newRow("its lock emptied meanwhile") << true;
}

void TestStartup::liveCopyInAnotherProcess()
{
    QFETCH(bool, emptied);
    // Another process holds the lock the way a running copy does: named in it, and locked.
    const QString lock = m_dir->filePath("vq.lock");
    QProcess holder;
    // The shell writes its id into the lock and then replaces itself with flock through exec. The
    // id stays the same, so the file names the very process that holds the lock. "sh" fills $0,
    // which makes the lock path $1 and the host name $2.
    holder.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf '%s\\nVQ Monitor\\n%s\\n' $$ \"$2\" > \"$1\"; exec flock \"$1\" sleep 60"),
         QStringLiteral("sh"), lock, QSysInfo::machineHostName()});
    QVERIFY(holder.waitForStarted());
    // Tries the lock without waiting through a descriptor of its own; failure means another
    // process has it. If the attempt succeeds, closing the descriptor gives the lock back at once,
    // so the holder can still get it.
    auto held = [&] {
        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY);
        if (fd < 0)
            return false;
        const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return busy;
    };
    // waitForStarted only tells that the shell runs. The test has to wait until the lock is really
    // held, or the second copy might start too early and take it.
    QTRY_VERIFY(held());
    // Empties the file but leaves the kernel lock in place. The text then says nothing about an
    // owner, so the refusal has to come from the lock itself.
    if (emptied)
        QVERIFY(QFile(lock).resize(0));

    VQProgram second;
    const bool started = second.Main({"vqmonitor"});
    holder.kill();
    holder.waitForFinished();
    QVERIFY(!started);
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, LoadResString(56));
    // A refused copy must leave the other copy's lock file where it is.
    QVERIFY(QFile::exists(lock));
}

void TestStartup::copiesStartedTogether_data()
{
    QTest::addColumn<QByteArray>("leftBehind");
    QTest::newRow("empty lock left behind") << QByteArray();
    QTest::newRow("damaged lock left behind") << QByteArray("\x01\x02zz\n\n");
}

void TestStartup::copiesStartedTogether()
{
    QFETCH(QByteArray, leftBehind);
    const QString lock = m_dir->filePath("vq.lock");
    const QString barrierFile = m_dir->filePath("barrier");
    QVERIFY(QFile(barrierFile).open(QIODevice::WriteOnly));
    // A flock belongs to the open file, which a child inheriting the descriptor would share.
    // Closing it on exec keeps the barrier with this process alone.
    const int barrier = ::open(QFile::encodeName(barrierFile).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(barrier >= 0);
    QProcess copies[2];
    for (QProcess &copy : copies) {
        copy.start(QStringLiteral(RUNNING_COPY_HOLDER), {lock, barrierFile});
        QVERIFY2(copy.waitForStarted(), qPrintable(copy.errorString()));
    }
    // Returns one whole line without its line end, waiting for more output as long as the line is
    // incomplete. A copy that has ended or stays silent past the wait gives "(no answer)", which
    // then fails the comparison in the caller.
    auto answer = [](QProcess &copy) {
        while (!copy.canReadLine())
            if (!copy.waitForReadyRead())
                return QByteArray("(no answer)");
        return copy.readLine().trimmed();
    };
    // Each round: the lock as a crash left it, and two copies that take it at the same moment.
    constexpr int rounds = 2000;
    int bothRan = 0;
    int noneRan = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            // Written only when both copies have reported "ended" for the previous round, so no
            // running copy sees the file change. The block closes it before the next start.
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(leftBehind), qint64(leftBehind.size()));
        }
        // The barrier is taken before "go" is sent and released only after both copies are ready.
        // This brings their attempts close together; otherwise the first one told would usually be
        // done before the second began.
        QCOMPARE(flock(barrier, LOCK_EX), 0);
        for (QProcess &copy : copies)
            copy.write("go\n");
        for (QProcess &copy : copies)
            QCOMPARE(answer(copy), QByteArray("ready"));
        QCOMPARE(flock(barrier, LOCK_UN), 0);
        // A good round counts 1 here: one copy took the lock and the other found it running. 2
        // means that both ran, 0 that each gave way to the other.
        int taken = 0;
        for (QProcess &copy : copies) {
            const QByteArray outcome = answer(copy);
            QVERIFY2(outcome == "taken" || outcome == "running", outcome.constData());
            taken += outcome == "taken" ? 1 : 0;
        }
        bothRan += taken == 2 ? 1 : 0;
        noneRan += taken == 0 ? 1 : 0;
        // Sent only after both outcomes are known. If the winner let go earlier, the other could
        // take the lock properly afterwards, and the round would wrongly count as both running.
        for (QProcess &copy : copies)
            copy.write("end\n");
        for (QProcess &copy : copies)
            QCOMPARE(answer(copy), QByteArray("ended"));
    }
    ::close(barrier);
    for (QProcess &copy : copies) {
        // The end of their input is the signal for the copies to finish; waiting without it would
        // leave them expecting another round.
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished());
    }
    QCOMPARE(bothRan, 0);
    QCOMPARE(noneRan, 0);
    QVERIFY(QFile::exists(lock));
}

void TestStartup::lockCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("folder not writable") << "closed" << EACCES;
    QTest::newRow("folder missing") << "missing" << ENOENT;
    QTest::newRow("a file in the folder's place") << "file" << ENOTDIR;
    QTest::newRow("a folder in the lock's place") << "folder" << EISDIR;
    QTest::newRow("temporary folder missing") << "TMPDIR" << ENOENT;
}

// Prepares a place where the lock file cannot be opened for one particular reason, then checks
// that the program does not start and names both the path and the system's error text. For
// "missing" and "TMPDIR" nothing is created, since the absent folder is the cause.
void TestStartup::lockCannotBeOpened()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QString lock = m_dir->filePath(kind + "/vq.lock");
    if (kind == "closed") {
        QVERIFY(QDir().mkdir(m_dir->filePath(kind)));
        // Readable and passable but not writable, also for others: the attempt may be made under
        // another user id, which must reach the folder and fail only at creating the file.
        QVERIFY(QFile::setPermissions(m_dir->filePath(kind), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                                 QFileDevice::ReadOther | QFileDevice::ExeOther));
    } else if (kind == "file") {
        QVERIFY(QFile(m_dir->filePath(kind)).open(QIODevice::WriteOnly));
    } else if (kind == "folder") {
        // The lock path is the folder itself, not a file in it, so opening it for writing gives
        // EISDIR.
        lock = m_dir->filePath(kind);
        QVERIFY(QDir().mkdir(lock));
    }
    // The program's own choice of place: the temporary folder.
    struct RestoreTmpdir
    {
        ~RestoreTmpdir()
        {
            if (set)
                qputenv("TMPDIR", value);
            else
                qunsetenv("TMPDIR");
        }
        bool set = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray value = qgetenv("TMPDIR");
    } restoreTmpdir;
    if (kind == "TMPDIR") {
        qputenv("TMPDIR", QFile::encodeName(m_dir->filePath(kind)));
        VQProgram::setLockFilePath(QString());
        // The path is asked for only after TMPDIR has been changed, so that it is formed from the
        // missing folder. The expected message below needs this same path.
        lock = VQProgram::lockFilePath();
        QVERIFY2(lock.startsWith(m_dir->filePath(kind) + "/vqmonitor-"), qPrintable(lock));
    } else {
        VQProgram::setLockFilePath(lock);
    }

    // Permissions do not hold back the superuser: the closed folder is tried as nobody.
    struct AsNobody
    {
        // The member on becomes true only if the change is wanted and the process is the
        // superuser; active tells whether it succeeded. Only the effective id changes, so the
        // destructor can return to 0.
        explicit AsNobody(bool on) : on(on && ::geteuid() == 0) { active = this->on && ::seteuid(65534) == 0; }
        ~AsNobody()
        {
            if (active)
                QVERIFY(::seteuid(0) == 0);
        }
        bool on;
        bool active = false;
    };
    VQProgram program;
    bool started = false;
    {
        // Limited to this block so that the rights are back before the checks and before the
        // temporary folder is removed.
        AsNobody nobody(kind == "closed");
        // Fails if the change of user was needed but did not work, since the superuser could write
        // to the closed folder and the row would prove nothing.
        QVERIFY(nobody.active == nobody.on);
        started = program.Main({"vqmonitor"});
    }
    QVERIFY(!started);
    QVERIFY(program.mainWindow() == nullptr);
    QCOMPARE(m_messages.shown.size(), 1);
    const MessageRequest &box = m_messages.shown.first();
    QCOMPARE(box.text, QDir::toNativeSeparators(lock) + '\n' + QString::fromLocal8Bit(std::strerror(error)));
    QCOMPARE(box.title, QString("VQ Monitor"));
    QCOMPARE(box.buttons, MessageRequest::Buttons::Ok);
}

void TestStartup::openingScreenHandsOverOnThirdTick()
{
    VQProgram program;
    QVERIFY(program.Main({"vqmonitor"}));
    int searches = 0;
    // Counts the calls in place of a real search, so no port is opened. It has to be set before
    // the third tick, which makes the call.
    program.mainWindow()->startConnectionSearch = [&] { ++searches; };
    OpeningDisp *opening = program.openingScreen();
    // The ticks are called directly, one after another, so the test does not depend on the timer's
    // interval. Two leave the opening screen up; the third hides it, stops the timer and resets
    // the counter to 0.
    opening->Timer1_Timer();
    opening->Timer1_Timer();
    QVERIFY(opening->isVisible());
    QCOMPARE(searches, 0);
    opening->Timer1_Timer();
    QVERIFY(!opening->isVisible());
    QVERIFY(!opening->Timer1->isActive());
    QVERIFY(program.mainWindow()->isVisible());
    QCOMPARE(searches, 1);
    QCOMPARE(Opening_cnt, int16_t(0));
}

namespace {
// What each watched widget showed when it was last painted ("" for a widget without text).
class PaintRecord : public QObject
{
public:
    explicit PaintRecord(const QList<QWidget *> &widgets)
    {
        for (QWidget *w : widgets) {
            // The name is read once, here, so object names must be set before the record is made.
            // A widget without one is listed under its class name.
            m_names.insert(w, w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName());
            w->installEventFilter(this);
        }
    }
    QHash<QString, QString> painted() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_painted;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(watched))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(watched))
                text = button->text();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_painted.insert(m_names.value(watched), text);
        }
        // The event is passed on, so the widgets are painted as usual.
        return false;
    }

private:
    QHash<QObject *, QString> m_names;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_painted;
};
} // namespace

void TestStartup::windowDrawnBeforeFirstExchange()
{
    // A silent line, where the start-up check holds the event loop longest. Recorded: what
    // had been painted when the first request reached the controller.
    std::mutex mutex;
    std::optional<QHash<QString, QString>> atFirstRequest;
    std::unique_ptr<PaintRecord> record;

    vq7rsim::Config config;
    config.processRunning = false;
    vq7rsim::Simulator sim(config);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    sim.addFault(vq7rsim::Fault()); // silence
    qputenv("TAVRELCOMM_COM1", QFile::encodeName(sim.slavePath()));
    // The remaining ports lead to a path that does not exist, so the port scan cannot reach a real
    // device of the computer running the test.
    for (int i = 2; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), "/nonexistent/vq7r-port");
    sim.setExchangeHandler([&](const vq7rsim::Exchange &) {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the first request is kept, and none before the record exists. Later requests would
        // show what was painted during the check, not before it.
        if (!atFirstRequest && record)
            atFirstRequest = record->painted();
    });

    VQProgram program;
    QVERIFY(program.Main({"vqmonitor"}));
    MainDisp &w = *program.mainWindow();
    w.Search->probeTimeOut = 40;
    w.setObjectName("MainDisp");
    w.Label2->setObjectName("Label2");
    w.Label4->setObjectName("Label4");
    w.Cmd_ONOFF->setObjectName("Cmd_ONOFF");
    w.Lbl_com(5)->setObjectName("Lbl_com(5)");
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Made under the mutex because the handler reads this pointer as well, and after the names
        // above have been given.
        record = std::make_unique<PaintRecord>(QList<QWidget *>{&w, w.Label2, w.Label4, w.Cmd_ONOFF, w.Lbl_com(5)});
    }
    // No controller answers the check, the operator says no option is fitted, the port
    // scan finds nothing and the operator keeps the program open.
    m_messages.answers = {MessageAnswer::No, MessageAnswer::Ok, MessageAnswer::No};

    OpeningDisp *opening = program.openingScreen();
    for (int tick = 0; tick < 3; ++tick)
        opening->Timer1_Timer();

    // The session runs on its own thread: the window goes on while the check is made.
    const auto requested = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return atFirstRequest.has_value();
    };
    // This wait runs the event loop, in which the window is painted. The condition is read under
    // the mutex because the handler sets it.
    QTRY_VERIFY_WITH_TIMEOUT(requested(), 10000);
    QHash<QString, QString> painted;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied out so that the checks below run without the mutex and a request arriving
        // meanwhile is not held up.
        painted = *atFirstRequest;
    }
    QVERIFY2(painted.contains("MainDisp"), qPrintable(QStringList(painted.keys()).join(", ")));
    QCOMPARE(painted.value("Cmd_ONOFF"), LoadResString(74));
    QCOMPARE(painted.value("Label2"), LoadResString(75));
    QCOMPARE(painted.value("Label4"), LoadResString(161));
    QCOMPARE(painted.value("Lbl_com(5)"), LoadResString(269));
    // Waits until all three messages have been shown, so the connection check has reached its last
    // question before the program and the simulator are destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.shown.size(), 3, 20000);
    QCOMPARE(m_messages.shown.first().text, LoadResString(85));
}

void TestStartup::setValueFileRoundTrip()
{
    // Fields separated by commas or line ends, blanks before a field, another tag:
    // all read the same.
    const QByteArray original = sampleFile();
    QByteArray loose = original;
    // The pattern occurs twice among the options, so both places are loosened: 0 and 1 become two
    // blanks, 0, a comma, 1 and a bare line feed. The other lines keep CR LF, which mixes the
    // separators in one file.
    loose.replace("\"VQ7R\"", "\"XXXX\"").replace("\r\n0\r\n1\r\n", "\r\n  0,1\n");
    for (const QByteArray &content : {original, loose}) {
        SetValueFileData d;
        QCOMPARE(ReadSetValueFile(writeFile(content), d), SetValueFileError::None);
        // Writing the values again gives the original bytes for both inputs, so neither the other
        // tag nor the loose layout is carried along.
        QCOMPARE(SetValueFileBytes(d), original);
    }
    QVERIFY(original.startsWith("\"VQ7R\"\r\n0\r\n1\r\n0\r\n3\r\n0\r\n1\r\n0\r\n-200\r\n"));
    // One tag line, 7 options and 53 values make 61 lines, the last one ended too.
    QCOMPARE(original.count("\r\n"), 61);
}

void TestStartup::logFileName()
{
    const QString name = LogFileName();
    QVERIFY(name.startsWith(m_dir->filePath("program/Logging/")));
    // The base name without its suffix must split into six parts. A part may be the single digit
    // 0, but "07" would fail, as would an empty count of parts.
    const QStringList parts = QFileInfo(name).completeBaseName().split('_');
    QCOMPARE(parts.size(), 6);
    for (const QString &p : parts)
        QVERIFY2(p == "0" || !p.startsWith('0'), qPrintable(name)); // never padded
}

void TestStartup::toolkitTextsFollowTheLanguage_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<bool>("japanese");
    QTest::newRow("English") << QByteArray("en") << false;
    QTest::newRow("Japanese") << QByteArray("ja") << true;
}

void TestStartup::toolkitTextsFollowTheLanguage()
{
    QFETCH(QByteArray, language);
    QFETCH(bool, japanese);
    qputenv("VQMONITOR_LANG", language);
    // The translators present beforehand are noted so that only those added by this row are
    // removed at the end.
    const auto before = QCoreApplication::instance()->findChildren<QTranslator *>();
    QCOMPARE(InstallToolkitTranslations(), japanese);
    // Created after the translations are installed, because the standard buttons get their text
    // when the box is made.
    QMessageBox box(QMessageBox::Question, "VQ Monitor", LoadResString(95), QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text();
    QCOMPARE(yes == QStringLiteral("&Yes"), !japanese);
    if (japanese)
        QVERIFY2(yes.contains(QChar(0x306F)), qPrintable(yes)); // "はい"
    for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>())
        if (!before.contains(t)) {
            // Taken out and deleted so that a following row does not find this language still
            // installed.
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    qputenv("VQMONITOR_LANG", "en");
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
