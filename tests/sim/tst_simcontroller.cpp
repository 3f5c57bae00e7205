// The simulated controller's own behaviour, without a line: frame cutting, the
// simulated process and status word, auto-tuning, the re-read request, special
// access state and the unlock word setting.
#include "Vq7rChecks.h"
#include "Vq7rController.h"
#include "Vq7rSimulator.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace vq7rsim;

namespace {

// The check is taken over the decoded bytes, not the hex characters: for 010300010001 the bytes
// add up to 06, and the LRC is FA.
QByteArray asciiFrame(const QByteArray &hexBody)
{
    return ":" + hexBody + hexByte(modbusLrc(QByteArray::fromHex(hexBody))) + "\r\n";
}

// The sum covers the body's characters but not the start and end bytes. For "! P00000000" they add
// up to 0x211, whose low byte 0x11 is negated to EF.
QByteArray nativeFrame(const QByteArray &body)
{
    return "\x02" + body + hexByte(nativeSum(body)) + "\x03";
}

// Reads one register through a Modbus ASCII frame; -1 on anything but a read reply.
int readReg(Controller &c, uint16_t reg)
{
    // In the reply the colon is at index 0, the station at 1, the function at 3, the byte count at
    // 5 and the value at 7. An exception carries 83 instead of 03 and so gives -1.
    const Outcome out = c.handleFrame(Framing::ModbusAscii, asciiFrame("0103" + hexWord(reg) + "0001"), true);
    if (out.reply.mid(3, 2) != "03")
        return -1;
    // The four digits are read as unsigned, so a negative register comes back above 32767 and
    // cannot be mistaken for the -1 of a failed read.
    return int(out.reply.mid(7, 4).toUInt(nullptr, 16));
}

// Returns the raw reply, so that a caller can tell the echo of an accepted write from an
// exception.
QByteArray writeReg(Controller &c, uint16_t reg, uint16_t value)
{
    return c.handleFrame(Framing::ModbusAscii, asciiFrame("0106" + hexWord(reg) + hexWord(value)), true)
        .reply;
}

// The process stands still, so the process value changes only when a test sets it, and the unlock
// word is fixed rather than left unset.
Config quiet()
{
    Config c;
    c.processRunning = false;
    c.unlockWord = kDefaultUnlockWord;
    return c;
}

} // namespace

class SimController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cutFrames_data();
    void cutFrames();
    void optionWords_data();
    void optionWords();
    void statusBits_data();
    void statusBits();
    void autoTuning();
    void rereadRequest_data();
    void rereadRequest();
    void accessWord();
    void nativeNeedsUnlock();
    void processApproachesSv();
    void unlockWordSetting_data();
    void unlockWordSetting();

private:
    // A member, because the directory is deleted with its object and must outlast the tests that
    // store settings in it.
    QTemporaryDir m_settingsDir;
};

void SimController::initTestCase()
{
    // Keep the unlock-word setting away from the user's own settings.
    QVERIFY(m_settingsDir.isValid());
    // This must run before a QSettings object is made: setPath has no effect on objects that
    // already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void SimController::cutFrames_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("frames");
    // What must still be in the buffer once no whole frame is left, for later input to complete.
    QTest::addColumn<QByteArray>("rest");

    const int ascii = int(Protocol::ModbusAscii), rtu = int(Protocol::ModbusRtu),
              tri = int(Protocol::Trivolan);
    const QByteArray read = ":010300010001FA\r\n";
    const QByteArray rtuRead = QByteArray::fromHex("010300010001D5CA");
    const QByteArray relock = "\x02! P00000000EF\x03";
    QTest::newRow("ascii") << ascii << read << QByteArrayList{read} << QByteArray();
    // The letters before the colon are junk, and the second colon drops the frame begun by ":01",
    // so one frame comes out.
    QTest::newRow("ascii junk and restart")
        << ascii << "xx:01" + read << QByteArrayList{read} << QByteArray();
    QTest::newRow("ascii incomplete") << ascii << read.left(10) << QByteArrayList{} << read.left(10);
    // Native frames are cut on a Modbus line too, told apart by their start byte 02; the RTU row
    // with the relock frame checks the same.
    QTest::newRow("ascii and native")
        << ascii << read + relock << QByteArrayList{read, relock} << QByteArray();
    QTest::newRow("trivolan") << tri << QByteArray("%01#RDD001020010255\r")
                              << QByteArrayList{"%01#RDD001020010255\r"} << QByteArray();
    QTest::newRow("rtu") << rtu << rtuRead << QByteArrayList{rtuRead} << QByteArray();
    // RTU has no start character, so the stray byte has to be passed over to find the eight bytes
    // that form a frame.
    QTest::newRow("rtu after junk") << rtu << "\x7F" + rtuRead << QByteArrayList{rtuRead} << QByteArray();
    QTest::newRow("rtu native relock") << rtu << relock << QByteArrayList{relock} << QByteArray();
    QTest::newRow("rtu half a frame") << rtu << rtuRead.left(5) << QByteArrayList{} << rtuRead.left(5);
}

void SimController::cutFrames()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArray, rest);

    QByteArray buffer = input, frame, dropped;
    Framing framing;
    QByteArrayList got;
    // Each successful call takes one frame out of the buffer; the loop ends when what is left
    // holds no complete frame.
    while (cutFrame(Protocol(protocol), buffer, &framing, &frame, &dropped))
        got << frame;
    QCOMPARE(got, frames);
    QCOMPARE(buffer, rest);
}

void SimController::optionWords_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("word1");
    QTest::addColumn<int>("word2");
    QTest::newRow("default") << "" << 0x25 << 0x00;
    // These three options are on by default, so a word of zero needs each of them switched off by
    // name; an empty string gives 0x25.
    QTest::newRow("none") << "alarm2=0,hb=0,svsel=0" << 0x00 << 0x00;
    // From 0x25, svsel=0 takes away 0x01 and the other options together add 0x5A, giving 0x7E.
    QTest::newRow("heat/cool, 3-phase 50 A, comm") << "heatcool,hb=4,svsel=0,comm" << 0x7E << 0x00;
    QTest::newRow("1-phase 50 A") << "hb=2" << 0x2D << 0x00;
    // The output type shows in the second word alone and may be given by name or by number.
    QTest::newRow("voltage output") << "out=voltage" << 0x25 << 0x08;
    QTest::newRow("current output") << "out=2" << 0x25 << 0x10;
}

void SimController::optionWords()
{
    QFETCH(QString, options);
    QFETCH(int, word1);
    QFETCH(int, word2);
    Config config = quiet();
    // Parsing changes only the options named in the string and leaves the others at their
    // defaults.
    QVERIFY(config.options.parse(options, nullptr));
    Controller c(config);
    QCOMPARE(readReg(c, 0x00A1), word1);
    QCOMPARE(readReg(c, 0x00A2), word2);
    // hb=4 is accepted in the table above, so 5 is the first value past the range. An unknown name
    // is refused as well.
    QVERIFY(!ModelOptions().parse(QStringLiteral("hb=5"), nullptr));
    QVERIFY(!ModelOptions().parse(QStringLiteral("colour=1"), nullptr));
}

void SimController::statusBits_data()
{
    QTest::addColumn<int>("pv");
    QTest::addColumn<int>("outOff");
    QTest::addColumn<int>("outOffKey");
    QTest::addColumn<int>("autoManual");
    QTest::addColumn<int>("status");
    // SV 100, alarm 1 type 1 at deviation 10.
    QTest::newRow("heating") << 50 << 0 << 0 << 0 << 0x0001;
    // The alarm point is 100 + 10 = 110, so 115 sets the alarm bit 0x0004; above the SV the
    // heating bit is clear.
    QTest::newRow("alarm 1") << 115 << 0 << 0 << 0 << 0x0004;
    // A value over the range is also above the alarm point, hence 0x0100 + 0x0004.
    QTest::newRow("over range") << 1400 << 0 << 0 << 0 << 0x0104;
    QTest::newRow("under range") << -300 << 0 << 0 << 0 << 0x0201;
    // The process value is below the SV, yet the heating bit is clear, because the output is
    // switched off.
    QTest::newRow("output OFF") << 50 << 1 << 0 << 0 << 0x0400;
    // With the key set to auto/manual the OFF request in register 0037 has no effect: heating
    // stays on and 0x1000 shows the key's role.
    QTest::newRow("key as auto/manual") << 50 << 1 << 1 << 0 << 0x1001;
    // Manual adds 0x4000 to the key bit 0x1000. The process value equals the SV, so no heating bit
    // joins them.
    QTest::newRow("manual") << 100 << 0 << 1 << 1 << 0x5000;
}

void SimController::statusBits()
{
    QFETCH(int, pv);
    QFETCH(int, outOff);
    QFETCH(int, outOffKey);
    QFETCH(int, autoManual);
    QFETCH(int, status);
    Controller c(quiet());
    c.setRegisterValue(0x0023, 1);
    c.setRegisterValue(0x000B, 10);
    c.setRegisterValue(0x0037, int16_t(outOff));
    c.setRegisterValue(0x0038, int16_t(autoManual));
    // Set directly on the controller, which needs no unlocking as a native write would.
    c.setSpecialValue(Special::OutOffKey, int16_t(outOffKey));
    c.setProcessValue(int16_t(pv));
    QCOMPARE(readReg(c, 0x0085), status);
}

void SimController::autoTuning()
{
    Config config = quiet();
    config.atDurationMs = 1000;
    Controller c(config);
    // The constants before tuning are kept to show afterwards that tuning replaced them.
    const int p = readReg(c, 0x0004), i = readReg(c, 0x0006), d = readReg(c, 0x0007);

    QCOMPARE(writeReg(c, 0x0003, 1), asciiFrame("010600030001"));
    QVERIFY(readReg(c, 0x0085) & 0x0800);
    // Tuning lasts 1000 ms of simulated time: at 999 it still runs, and one more millisecond ends
    // it and puts register 0003 back to 0.
    c.advance(999);
    QVERIFY(readReg(c, 0x0085) & 0x0800);
    c.advance(1);
    QVERIFY(!(readReg(c, 0x0085) & 0x0800));
    QCOMPARE(readReg(c, 0x0003), 0);
    QVERIFY(readReg(c, 0x0004) != p);
    QVERIFY(readReg(c, 0x0006) != i);
    QVERIFY(readReg(c, 0x0007) != d);

    // Cancelled by AT/AR = 0: the constants stay.
    const int tunedP = readReg(c, 0x0004);
    writeReg(c, 0x0003, 1);
    writeReg(c, 0x0003, 0);
    QVERIFY(!(readReg(c, 0x0085) & 0x0800));
    // Twice the tuning time passes, so a tuning that had only been hidden by the cancel would have
    // changed P by now.
    c.advance(2000);
    QCOMPARE(readReg(c, 0x0004), tunedP);

    // No tuning under ON/OFF control: refused, not taken for key operation.
    writeReg(c, 0x0004, 0);
    // Exception 03 is the refusal; key operation would be answered with 12.
    QCOMPARE(writeReg(c, 0x0003, 1), asciiFrame("018603"));
    config.protocol = Protocol::Trivolan;
    Controller t(config);
    // A new controller has its own registers, so P must be set to 0 here again.
    t.setRegisterValue(0x0004, 0);
    // Register n is data word 100 + 2n, so 0003 is word 106. The value 1 is sent low byte first,
    // as 0100.
    const QByteArray start = "%01#WDD00106001060100";
    QCOMPARE(t.handleFrame(Framing::Trivolan, start + hexByte(trivolanBcc(start)) + "\r", true).reply,
             QByteArray("%01!6300\r"));
}

void SimController::rereadRequest_data()
{
    QTest::addColumn<bool>("clearsOnTransferFlag");
    QTest::newRow("cleared by the transfer flag") << true;
    QTest::newRow("cleared by reading the status") << false;
}

void SimController::rereadRequest()
{
    QFETCH(bool, clearsOnTransferFlag);
    Config config = quiet();
    config.rereadClearsOnTransferFlag = clearsOnTransferFlag;
    Controller c(config);
    // An edit at the panel changes the register and raises bit 0x8000 in the status, which asks
    // the host to read again.
    c.frontPanelEdit(0x0001, 300);
    QCOMPARE(readReg(c, 0x0001), 300);
    // Reading the status can itself clear the request, so the order of these reads matters: the
    // first must show the bit in both modes, the second only where the transfer flag clears it.
    QVERIFY(readReg(c, 0x0085) & 0x8000);
    QCOMPARE(bool(readReg(c, 0x0085) & 0x8000), clearsOnTransferFlag);
    // Writing the transfer flag ends the request in both modes, and the flag reads back as
    // written.
    writeReg(c, 0x0070, 1);
    QVERIFY(!(readReg(c, 0x0085) & 0x8000));
    QCOMPARE(readReg(c, 0x0070), 1);
}

void SimController::accessWord()
{
    Config config = quiet();
    config.accessWordValue = 266;
    // These two settings decide how a zero written to register 0000 is answered: Modbus here
    // refuses it with 04, while an empty Trivolan error means that the write is accepted.
    config.modbusZeroWriteException = 0x04;
    config.trivolanZeroWriteError.clear();
    Controller c(config);
    QCOMPARE(readReg(c, 0x0000), 266);
    QCOMPARE(writeReg(c, 0x0000, 0), asciiFrame("018604"));
    QCOMPARE(writeReg(c, 0x0000, kDefaultUnlockWord), asciiFrame("010600005A5A"));
    QVERIFY(c.isUnlocked());
    Config tri = config;
    tri.protocol = Protocol::Trivolan;
    Controller t(tri);
    const QByteArray zero = "%01#WDD00100001000000";
    QCOMPARE(t.handleFrame(Framing::Trivolan, zero + hexByte(trivolanBcc(zero)) + "\r", true).reply,
             QByteArray("%01$WD13\r"));
}

void SimController::nativeNeedsUnlock()
{
    Controller c(quiet());
    // Writes 00C8, which is 200, to native address FC96, where the OutOffKey value is kept.
    const QByteArray write = nativeFrame("! qFC9600C8");
    QCOMPARE(c.handleFrame(Framing::Native, write, true).reply.left(1), QByteArray("\x15"));
    // The unlock goes in as a Modbus frame and opens native access: both framings share one access
    // state.
    writeReg(c, 0x0000, kDefaultUnlockWord);
    QCOMPARE(c.handleFrame(Framing::Native, write, true).reply.left(1), QByteArray("\x06"));
    QCOMPARE(c.specialValue(Special::OutOffKey), int16_t(200));
    // The native SV addresses share the value of register 0001; 001C is not Out_high.
    c.handleFrame(Framing::Native, nativeFrame("! r001C012C"), true);
    QCOMPARE(readReg(c, 0x0001), 300);
    QCOMPARE(readReg(c, 0x001C), 100);
    // Any other write to register 0000 ends special access.
    writeReg(c, 0x0000, 0);
    QVERIFY(!c.isUnlocked());
    // An accepted relock is answered with nothing at all.
    QCOMPARE(c.handleFrame(Framing::Native, nativeFrame("! P00000000"), true).reply, QByteArray());
    c.setKeyOperation(true);
    // With the keys in use the relock is refused: the reply names command and item without the
    // data. Its sum does not cover the first byte, so turning 02 into 15 keeps it valid.
    QCOMPARE(c.handleFrame(Framing::Native, nativeFrame("! P00000000"), true).reply,
             nativeFrame("! P0000").replace(0, 1, "\x15"));
}

void SimController::processApproachesSv()
{
    Config config = quiet();
    config.processRunning = true;
    Controller c(config);
    // Memory number 2 selects SV3 as the active set value, which register 0083 then reports.
    c.setMemoryNumber(2);
    c.setSpecialValue(Special::SV3, 150);
    QCOMPARE(readReg(c, 0x0083), 150);
    int last = readReg(c, 0x0080);
    QCOMPARE(last, 25);
    // A hundred steps make 10 s of simulated time. The value may neither fall back nor overshoot,
    // and must come to rest exactly on the SV.
    for (int step = 0; step < 100; ++step) {
        c.advance(100);
        const int pv = readReg(c, 0x0080);
        QVERIFY(pv >= last && pv <= 150);
        last = pv;
    }
    QCOMPARE(last, 150);
    QCOMPARE(readReg(c, 0x0081), 0);
}

void SimController::unlockWordSetting_data()
{
    // An invalid QVariant stands for a setting that is not there, which a string could not
    // express.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("word");
    QTest::newRow("unset") << QVariant() << int(kDefaultUnlockWord);
    QTest::newRow("set") << QVariant(QStringLiteral("BEEF")) << 0xBEEF;
    QTest::newRow("malformed") << QVariant(QStringLiteral("12345")) << int(kDefaultUnlockWord);
}

void SimController::unlockWordSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(int, word);
    {
        // The inner block destroys this object, and so writes the setting out, before the
        // simulator starts and looks it up. The rows share one directory, so the unset row has to
        // remove the key.
        QSettings s(QStringLiteral("Veltranox-RA Control"), QStringLiteral("VQ Monitor"));
        if (setting.isValid())
            s.setValue(QStringLiteral("UnlockWord"), setting);
        else
            s.remove(QStringLiteral("UnlockWord"));
    }
    Simulator sim; // unlock word left to the program's setting
    QVERIFY(sim.start());
    QCOMPARE(int(sim.unlockWord()), word);
    Config explicitWord;
    // A word given in the configuration wins over the stored one, whichever setting the row left
    // behind.
    explicitWord.unlockWord = 0x0042;
    Simulator overridden(explicitWord);
    QVERIFY(overridden.start());
    QCOMPARE(int(overridden.unlockWord()), 0x0042);
}

QTEST_GUILESS_MAIN(SimController)
#include "tst_simcontroller.moc"
