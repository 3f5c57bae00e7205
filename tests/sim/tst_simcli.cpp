// The vq7r-sim command: device path first, usage errors, clean end on a signal.
#include "Vq7rChecks.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class SimCli : public QObject
{
    Q_OBJECT

private slots:
    void badArguments_data();
    void badArguments();
    void servesUntilTerminated();
};

void SimCli::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("protocol") << QStringList{"--protocol", "mewtocol"};
    QTest::newRow("station") << QStringList{"--station", "96"};
    QTest::newRow("speed") << QStringList{"--speed", "4800"};
    QTest::newRow("data bits") << QStringList{"--databits", "6"};
    QTest::newRow("parity") << QStringList{"--parity", "mark"};
    QTest::newRow("stop bits") << QStringList{"--stopbits", "3"};
    QTest::newRow("options") << QStringList{"--options", "hb=7"};
    QTest::newRow("unlock word") << QStringList{"--unlock-word", "5A5"};
    QTest::newRow("fault") << QStringList{"--fault", "gremlins"};
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("stray argument") << QStringList{"COM1"};
}

void SimCli::badArguments()
{
    QFETCH(QStringList, arguments);
    QProcess p;
    p.start(QStringLiteral(VQ7R_SIM_PATH), arguments);
    // A command that took the argument and went on serving would not end by itself; the bounded
    // wait turns that into a failure after 10 s.
    QVERIFY(p.waitForFinished(10000));
    // A crash also ends the process and leaves no meaningful exit code, so the exit status is
    // checked first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    // Standard output must stay empty because a caller takes its first line as the device path, as
    // servesUntilTerminated does.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(p.readAllStandardError().contains("Usage:"));
}

void SimCli::servesUntilTerminated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("vq7r"));
    QProcess p;
    p.start(QStringLiteral(VQ7R_SIM_PATH), {"--protocol", "rtu", "--station", "7", "--speed", "19200",
                                            "--link", link, "--options", "heatcool"});
    QVERIFY(p.waitForStarted());
    // Output may arrive in pieces, so wait until a whole line is there before taking the path from
    // it.
    while (!p.canReadLine())
        QVERIFY(p.waitForReadyRead(10000));
    const QString device = QString::fromLocal8Bit(p.readLine()).trimmed();
    QVERIFY(device.startsWith(QLatin1String("/dev/")));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    // Read the option word over the link: heating/cooling added to the defaults.
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode keeps the terminal from acting on binary bytes: in its normal mode the function
    // code 03 would count as Ctrl-C.
    cfmakeraw(&t);
    cfsetspeed(&t, B19200);
    tcsetattr(fd, TCSANOW, &t);
    QByteArray request = QByteArray::fromHex("070300A10001");
    const uint16_t crc = vq7rsim::modbusCrc(request);
    // The CRC goes low byte first and brings the request to 6 + 2 = 8 bytes.
    request.append(char(crc & 0xFF)).append(char(crc >> 8));
    QCOMPARE(::write(fd, request.constData(), size_t(request.size())), ssize_t(8));
    QByteArray reply;
    // The reply is seven bytes: station, function, byte count, two of data and two of CRC. One
    // read may bring fewer.
    while (reply.size() < 7) {
        pollfd pfd{fd, POLLIN, 0};
        QVERIFY(::poll(&pfd, 1, 5000) == 1);
        char buf[16];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        QVERIFY(n > 0);
        reply.append(buf, int(n));
    }
    ::close(fd);
    // 0x65 is the default word 0x25 plus 0x40 for heatcool. The CRC bytes are left out of the
    // comparison.
    QCOMPARE(reply.left(5), QByteArray::fromHex("0703020065"));

    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // isSymLink looks at the link itself, so a link left dangling after the exit would still be
    // found.
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(SimCli)
#include "tst_simcli.moc"
