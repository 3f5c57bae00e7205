// Framing, check characters, reply fields and the port property checks.
#include "SerialPortLayer.h"
#include "STDComm.h"

#include <QtTest>

namespace {
// Latin-1 maps characters 0 to 255 one to one to bytes. Request text that carries raw RTU bytes
// such as D5 or CA therefore compares byte for byte, where UTF-8 would turn each of them into two
// bytes.
QByteArray bytesOf(const QString &text) { return text.toLatin1(); }
const QString CRLF = QStringLiteral("\r\n");

// A port whose modem lines and output queue the test decides.
class ScriptedPort : public SerialPortLayer
{
public:
    // The test keeps a raw pointer to the port and changes these fields between calls, while the
    // STDComm under test owns the object. The pointer is good only while that STDComm lives.
    bool cts = true;
    int outQueue = 0;
    // This collects everything written since construction. Neither close() nor clearOutput()
    // empties it, so a test can count what was sent over several openings.
    QByteArray written;
    bool opened = false;
    int number = 1;
    Handshake hs = NoHandshake;
    void setCommPort(int n) override { number = n; }
    int commPort() const override { return number; }
    void setSettings(const LineSettings &) override {}
    void setHandshaking(Handshake h) override { hs = h; }
    Handshake handshaking() const override { return hs; }
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    bool vanished() const override { return false; }
    QString errorString() const override { return {}; }
    bool ctsHolding() const override { return cts; }
    intptr_t commId() const override { return 7; }
    int inBufferCount() override { return 0; }
    int outBufferCount() override { return outQueue; }
    void clearInput() override {}
    // Apart from the test itself, this is the one thing that empties the queue. write() leaves
    // outQueue alone, so a count set by the test stays put however much is sent.
    void clearOutput() override { outQueue = 0; }
    QByteArray read(int) override { return {}; }
    bool write(const QByteArray &b) override
    {
        written += b;
        return true;
    }
    bool waitForInput(int) override { return false; }
    // This answers at once and ignores the time given. With outQueue above 0 it returns false on
    // every call, so a caller that loops on it needs a limit of its own.
    bool waitForOutputDrained(int) override { return outQueue == 0; }
};
} // namespace

// Qt Test runs the private slots in the order declared and calls a slot once for each row of the
// _data slot that bears its name. Tests that need a control build a fresh one, so no setting
// carries over. The message handler is static and has to be put back by the test that sets it.
class TestCommFraming : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void checks_data();
    void checks();
    void rtuStationOverflow();
    void replyFields_data();
    void replyFields();
    void replyFieldArgumentErrors();
    void defaultsAndClamps();
    void portNameCheck_data();
    void portNameCheck();
    void portOpenChecks_data();
    void portOpenChecks();
    void ctsNotHeld();
    void portCloseResendsPendingOutput();
    void flowNames();
    void bufferSizeOverflow();
};

void TestCommFraming::framing_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("flags"); // T, A, R or - (native)

    // The check is the two's complement of the byte sum: 01+03+00+01+00+01 = 06, which gives FA.
    QTest::newRow("ascii read") << 2 << "01" << "03" << "00010001" << "" << QByteArray(":010300010001FA\r\n") << "A";
    QTest::newRow("ascii read ignores data")
        << 2 << "01" << "03" << "00010001" << "FFFF" << QByteArray(":010300010001FA\r\n") << "A";
    QTest::newRow("ascii write") << 2 << "01" << "06" << "0001" << "00C8" << QByteArray(":0106000100C830\r\n") << "A";
    QTest::newRow("ascii write uses 4 item chars")
        << 2 << "01" << "06" << "00010001" << "00C8" << QByteArray(":0106000100C830\r\n") << "A";
    // The request gains a byte count that no argument supplies: 04 for the two words in data,
    // placed between the item and the data. It is part of the check: the bytes add up to 144, the
    // low byte is 44, and its complement is BC.
    QTest::newRow("ascii write several")
        << 2 << "01" << "10" << "00010002" << "00C80064" << QByteArray(":0110000100020400C80064BC\r\n") << "A";
    QTest::newRow("rtu read") << 3 << "01" << "03" << "00010001" << ""
                              << QByteArray::fromHex("0103000100" "01D5CA") << "R";
    QTest::newRow("rtu write") << 3 << "01" << "06" << "0001" << "00C8" << QByteArray::fromHex("0106000100C8D99C")
                               << "R";
    // A D is put before the item, and the check 55 is the exclusive-or of all characters from %
    // on. The ten item digits cancel out here, so the check would not show a change of their
    // order; the comparison of the whole frame does.
    QTest::newRow("trivolan read") << 1 << "01" << "RD" << "0010200102" << ""
                                   << QByteArray("%01#RDD001020010255\r") << "T";
    QTest::newRow("native access")
        << 0 << "!" << " " << "0001" << "" << (QByteArray("\x02!  0001") + "DE" + "\x03") << "-";
    // The sum covers the body alone, without the framing characters 2 and 3. The characters of "!
    // P00000000" add up to 211 hex; the low byte 11 has the complement EF.
    QTest::newRow("native relock")
        << 0 << "!" << "P" << "0000" << "0000" << (QByteArray("\x02! P00000000") + "EF" + "\x03") << "-";
    QTest::newRow("native q write")
        << 0 << "!" << "q" << "FC32" << "00C8" << (QByteArray("\x02! qFC3200C8") + "85" + "\x03") << "-";
    // An empty expected value marks a row whose frame framing() builds itself.
    QTest::newRow("rtu with 10 falls back to native") << 3 << "!" << "10" << "0001" << "" << QByteArray() << "-";
    QTest::newRow("trivolan with 03 falls back to native")
        << 1 << "!" << "03" << "0001" << "" << QByteArray() << "-";
    // Commands are matched with their case, so "rd" does not get the framing that "RD" gets under
    // the same protocol.
    QTest::newRow("lower-case rd is native") << 1 << "01" << "rd" << "0010200102" << "" << QByteArray() << "-";
}

void TestCommFraming::framing()
{
    QFETCH(int, protocol);
    QFETCH(QString, addr);
    QFETCH(QString, cmd);
    QFETCH(QString, item);
    QFETCH(QString, data);
    QFETCH(QByteArray, expected);
    QFETCH(QString, flags);

    STDComm comm;
    comm.setSelectProtocol(int16_t(protocol));
    const QString subAddr = QStringLiteral(" ");
    const QString request = comm.MakeCommand(addr, subAddr, cmd, item, data);
    // The flags tell how the last request was framed, not which protocol is selected. With
    // protocol 3 and command "10" all three are false, so they must be read after MakeCommand.
    QCOMPARE(comm.Trivolanflg(), flags == "T");
    QCOMPARE(comm.ModASCflg(), flags == "A");
    QCOMPARE(comm.ModRTUflg(), flags == "R");

    if (expected.isEmpty()) {
        // A command type the protocol does not know goes out in the native framing.
        const QString body = addr + subAddr + cmd + item + data;
        // For "!", " ", "10" and "0001" the body is "! 100001", with its sum check after it. The
        // check comes from the function under test, so these rows prove the choice of framing; the
        // native rows with literal frames prove the sum.
        expected = bytesOf(QChar(2) + body + STDComm::MakeSumCheck(body) + QChar(3));
    }
    QCOMPARE(bytesOf(request), expected);
    if (flags == "R") {
        // An RTU request is held both as text and as bytes, and the two must agree. The 8 fits the
        // RTU rows of this table: station, function, two 2-byte fields and a 2-byte CRC. A row
        // with a longer frame needs its own length here.
        const auto &b = comm.SendBytes();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b.data()), 8), expected);
    }
}

void TestCommFraming::checks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sum native") << "sum" << "!  0001" << "DE";
    // The sum of nothing is 0, and its complement 100 hex keeps only its low byte, 00.
    QTest::newRow("sum empty") << "sum" << "" << "00";
    QTest::newRow("bcc read") << "bcc" << "%01#RDD0010200102" << "55";
    QTest::newRow("bcc write") << "bcc" << "%01#WDD0010200102C800" << "2B";
    QTest::newRow("lrc read") << "lrc" << "010300010001" << "FA";
    // Input of one or two characters gives no check at all, not a check of 00.
    QTest::newRow("lrc one char") << "lrc" << "0" << "";
    QTest::newRow("lrc two chars") << "lrc" << "01" << "";
    // The lone last 1 counts as 10 hex: 01 + 10 = 11, whose complement is EF.
    QTest::newRow("lrc odd length, last digit is a high nibble") << "lrc" << "011" << "EF";
    // Only the bad digit is zero, not its pair: Z3 counts as 03, so 01 + 03 = 04 gives FC. The RTU
    // bytes follow another rule, shown in rtuStationOverflow().
    QTest::newRow("lrc non-hex counts as zero") << "lrc" << "01Z3" << "FC";
}

void TestCommFraming::checks()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (kind == "sum")
        QCOMPARE(STDComm::MakeSumCheck(input), expected);
    else if (kind == "bcc")
        QCOMPARE(STDComm::MakeBcc(input), expected);
    else
        QCOMPARE(STDComm::MakeLrc(input), expected);
}

void TestCommFraming::rtuStationOverflow()
{
    STDComm comm;
    comm.setSelectProtocol(3);
    // The station is read as hex, so "100" is 256 and does not fit in one byte. It raises an error
    // instead of wrapping round to station 0.
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, comm.MakeCommand("100", "", "03", "00010001", ""));
    // Pairs are read up to the first non-hex character; a bad pair gives 0.
    comm.MakeCommand("1G", "", "03", "0Z01X001", "");
    // Bytes 2 to 5 come from the item's pairs 0Z, 01, X0 and 01. X0 stops at its first character
    // and gives 0, and the station 1G stops after the 1.
    const auto &b = comm.SendBytes();
    QCOMPARE(int(b[0]), 1);
    QCOMPARE(int(b[2]), 0);
    QCOMPARE(int(b[3]), 1);
    QCOMPARE(int(b[4]), 0);
}

void TestCommFraming::replyFields_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");

    // An RTU reply turned into the ASCII form has two characters of value 255 where the check
    // characters stood. The field functions must accept it, so they go by position and cannot
    // insist on a valid check.
    const QString ff = QString(QChar(255)) + QChar(255);
    auto native = [](const QString &body) {
        // A native reply opens with character 6 where a request opens with 2. The check covers the
        // body only, as in a request.
        return QChar(6) + body + STDComm::MakeSumCheck(body) + QChar(3);
    };
    auto trivolan = [](const QString &body) { return body + STDComm::MakeBcc(body) + "\r"; };
    // Field numbers start at 1, and 0 asks for all the data. With a single word both give 00C8;
    // the rows with two words tell them apart.
    QTest::newRow("ascii n1") << ":01030200C832\r\n" << 1 << "00C8" << 1;
    QTest::newRow("ascii n0") << ":01030200C832\r\n" << 0 << "00C8" << 1;
    QTest::newRow("ascii n2") << ":01030200C832\r\n" << 2 << "" << 1;
    QTest::newRow("rtu converted") << ":01030200C8" + ff + "\r\n" << 1 << "00C8" << 1;
    // Six data characters do not make whole words of four, so the count is 0, yet field 1 still
    // reads 00C8. A count of 0 therefore does not mean that GetNData returns nothing.
    QTest::newRow("ascii 6 data chars") << ":01030300C8AB32\r\n" << 1 << "00C8" << 0;
    QTest::newRow("trivolan one word n1") << trivolan("%01$RDC800") << 1 << "00C8" << 1;
    QTest::newRow("trivolan one word n0") << trivolan("%01$RDC800") << 0 << "00C8" << 1;
    // Trivolan words arrive low byte first: C800 is returned as 00C8 and 0A00 as 000A. The swap is
    // made for field 0 too, word by word.
    QTest::newRow("trivolan two words n2") << trivolan("%01$RDC8000A00") << 2 << "000A" << 2;
    QTest::newRow("trivolan two words n0") << trivolan("%01$RDC8000A00") << 0 << "00C8000A" << 2;
    QTest::newRow("trivolan error") << trivolan("%01!63") << 1 << "" << 0;
    // The command character, third in the body, decides the field width: eight characters after
    // "!", four after "a", and no numbered fields after "P". Asking for field 0 still returns the
    // data of a "P" reply.
    QTest::newRow("native wide field") << native("! !FC3212345678") << 1 << "12345678" << 1;
    QTest::newRow("native read") << native("! aFC3200C8") << 1 << "00C8" << 1;
    QTest::newRow("native no fields") << native("! PFC3200C8") << 1 << "" << 0;
    QTest::newRow("native no fields, all data") << native("! PFC3200C8") << 0 << "00C8" << 0;
    QTest::newRow("empty") << "" << 1 << "" << 0;
    QTest::newRow("escape") << QString(QChar(27)) << 0 << "" << 0;
}

void TestCommFraming::replyFields()
{
    QFETCH(QString, reply);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QFETCH(int, count);
    STDComm comm;
    QCOMPARE(comm.GetNData(reply, int16_t(n)), expected);
    QCOMPARE(int(comm.isDataNum(reply)), count);
}

void TestCommFraming::replyFieldArgumentErrors()
{
    STDComm comm;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, comm.GetNData(":01030200C832\r\n", -1));
    // 10000 fits in the int16_t argument, so the error comes from GetNData itself and not from the
    // conversion at the call.
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, comm.GetNData(":01030200C832\r\n", 10000));
    // A reply too short to hold data has none to ask for, whatever the field.
    for (const QString &shortReply : {QString(), QString(QChar(27)), QString(":0183\r\n"), QString("%01!63xx\r")})
        QCOMPARE(comm.GetNData(shortReply, -1), QString());
}

void TestCommFraming::defaultsAndClamps()
{
    STDComm comm;
    QCOMPARE(comm.BaudRate(), QString("9600"));
    QCOMPARE(comm.DataBit(), QString("7"));
    QCOMPARE(comm.Pality(), QString("EVEN"));
    QCOMPARE(comm.StopBit(), QString("1"));
    QCOMPARE(comm.SelectProtocol(), int16_t(0));
    QCOMPARE(comm.Sendwait(), int16_t(0));
    QCOMPARE(comm.EventsCheck(), false);
    QCOMPARE(comm.Flow(), QString("NONE"));
    QCOMPARE(comm.Port(), QString("COM1"));
    QCOMPARE(comm.InputBufSize(), 1024);
    QCOMPARE(comm.OutputBufSize(), 512);
    QCOMPARE(comm.RThreshold(), 4);

    comm.setSelectProtocol(4);
    QCOMPARE(comm.SelectProtocol(), int16_t(0));
    comm.setSelectProtocol(-1);
    QCOMPARE(comm.SelectProtocol(), int16_t(0));
    comm.setSelectProtocol(3);
    QCOMPARE(comm.SelectProtocol(), int16_t(3));
    // Sendwait is held within 0 to 100: 250 is stored as 100 and -5 as 0, without an error.
    comm.setSendwait(250);
    QCOMPARE(comm.Sendwait(), int16_t(100));
    comm.setSendwait(-5);
    QCOMPARE(comm.Sendwait(), int16_t(0));
    comm.setComMsgCheck(true);
    QCOMPARE(comm.ComMsgCheck(), true);
    QCOMPARE(comm.EventsCheck(), false);
}

void TestCommFraming::portNameCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number"); // 0: refused
    QTest::newRow("com10") << "com10" << 10;
    QTest::newRow("COM16") << "COM16" << 16;
    QTest::newRow("com3") << "com3" << 3;
    QTest::newRow("COM0") << "COM0" << 0;
    QTest::newRow("COM17") << "COM17" << 0;
    QTest::newRow("COMX") << "COMX" << 0;
    QTest::newRow("LPT1") << "LPT1" << 0;
    QTest::newRow("COM-1") << "COM-1" << 0;
}

void TestCommFraming::portNameCheck()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    {
        STDComm comm;
        comm.setPort("COM2");
        // A refused name raises an error here, while the quiet control further down takes it and
        // stores number 0, which Port() gives back as "COM0".
        if (number == 0) {
            try {
                comm.setPort(name);
                // QFAIL leaves the test function. The catch below takes STDCommError alone, so an
                // error of another type fails the test as well.
                QFAIL("no error raised");
            } catch (const STDCommError &e) {
                QCOMPARE(e.number(), 30001);
                QCOMPARE(e.text(), STDComm::libraryText(3));
            }
            QCOMPARE(comm.Port(), QString("COM2")); // the control keeps its number
        } else {
            comm.setPort(name);
            QCOMPARE(comm.Port(), QString("COM%1").arg(number));
        }
    }
    STDComm quiet;
    quiet.setComMsgCheck(true);
    quiet.setPort(name);
    QCOMPARE(quiet.Port(), QString("COM%1").arg(number));
}

void TestCommFraming::portOpenChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("opens");
    QTest::newRow("parity lower case") << "parity" << "even" << true;
    QTest::newRow("parity none") << "parity" << "None" << true;
    QTest::newRow("parity mark") << "parity" << "MARK" << false;
    QTest::newRow("data bits 9") << "data" << "9" << false;
    QTest::newRow("data bits 8") << "data" << "8" << true;
    QTest::newRow("stop bits 3") << "stop" << "3" << false;
    // The text must match an accepted rate exactly. Parsed as a number, " 9600" would pass.
    QTest::newRow("baud leading space") << "baud" << " 9600" << false;
    QTest::newRow("baud 115200") << "baud" << "115200" << false;
    QTest::newRow("baud 38400") << "baud" << "38400" << true;
    QTest::newRow("port name") << "port" << "COM20" << false;
}

void TestCommFraming::portOpenChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, opens);
    for (bool quiet : {false, true}) {
        // The control takes ownership of the port, and each pass needs a new pair so that the
        // first opening cannot affect the second. The other settings keep their defaults, which
        // open, so the row's one value decides the result.
        auto *port = new ScriptedPort;
        STDComm comm{std::unique_ptr<SerialPortLayer>(port)};
        if (field == "port") {
            // Quiet mode is needed while the bad name is set, or setPort itself would raise 30001.
            // The name then reaches PortOpen as port 0, and that is the check this row is about.
            comm.setComMsgCheck(true);
            comm.setPort(value);
        }
        comm.setComMsgCheck(quiet);
        if (field == "parity")
            comm.setPality(value);
        else if (field == "data")
            comm.setDataBit(value);
        else if (field == "stop")
            comm.setStopBit(value);
        else if (field == "baud")
            comm.setBaudRate(value);
        if (opens) {
            QVERIFY(comm.PortOpen());
            QVERIFY(port->isOpen());
        } else if (quiet) {
            QVERIFY(!comm.PortOpen());
        } else {
            // Whatever failed inside, the caller sees the one opening error.
            try {
                comm.PortOpen();
                QFAIL("no error raised");
            } catch (const STDCommError &e) {
                QCOMPARE(e.number(), 30019);
            }
        }
    }
}

void TestCommFraming::ctsNotHeld()
{
    QStringList shown;
    // The handler is static and refers to the local list, so it is removed at the end of the test;
    // left in place, it would write to a list that is gone.
    STDComm::setMessageHandler([&](const QString &t) { shown << t; });
    auto *port = new ScriptedPort;
    port->cts = false;
    STDComm comm{std::unique_ptr<SerialPortLayer>(port)};
    // Without CTS the opening returns false and shows a message, even with quiet mode off. It does
    // not raise 30019 as a bad setting does.
    QVERIFY(!comm.PortOpen());
    QVERIFY(!port->isOpen());
    QCOMPARE(shown, QStringList{STDComm::libraryText(1)});
    comm.setComMsgCheck(true);
    QVERIFY(!comm.PortOpen());
    // Still one message: the quiet attempt failed without adding another.
    QCOMPARE(shown.size(), 1);
    STDComm::setMessageHandler(nullptr);
}

void TestCommFraming::portCloseResendsPendingOutput()
{
    auto *port = new ScriptedPort;
    STDComm comm{std::unique_ptr<SerialPortLayer>(port)};
    QVERIFY(comm.PortOpen());
    comm.PortClose(); // nothing pending: closes at once, sends nothing
    QVERIFY(!port->isOpen());
    // This has to be looked at before the second opening, as the port keeps its record when it is
    // closed and opened again.
    QVERIFY(port->written.isEmpty());

    QVERIFY(comm.PortOpen());
    comm.setOutputBuffer(":010300010001FA\r\n");
    port->outQueue = 5; // never drains
    comm.PortClose();   // gives up after a bounded wait
    QVERIFY(!port->isOpen());
    // The record spans both openings, so equality means that the frame reached the port exactly
    // once.
    QCOMPARE(port->written, QByteArray(":010300010001FA\r\n"));
}

void TestCommFraming::flowNames()
{
    STDComm comm;
    comm.setFlow("RTS/CTS");
    QCOMPARE(comm.Flow(), QString("RTS/CTS"));
    try {
        comm.setComMsgCheck(true); // the flow check raises in quiet mode too
        // Flow names are matched with their case: "NONE" is the default, but "none" is refused.
        // The refusal leaves the earlier RTS/CTS in place.
        comm.setFlow("none");
        QFAIL("no error raised");
    } catch (const STDCommError &e) {
        QCOMPARE(e.number(), 30006);
    }
    QCOMPARE(comm.Flow(), QString("RTS/CTS"));
}

void TestCommFraming::bufferSizeOverflow()
{
    STDComm comm;
    // 40000 is above 32767, the largest signed 16-bit value. The error comes before anything is
    // stored, so the size stays 1024.
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, comm.setInputBufSize(40000));
    QCOMPARE(comm.InputBufSize(), 1024);
    comm.setInputBufSize(2048);
    QCOMPARE(comm.InputBufSize(), 2048);
}

// This main starts Qt without a GUI, so the test needs no display. The moc file is included last
// because its code needs the full definition of the class above.
QTEST_GUILESS_MAIN(TestCommFraming)
#include "tst_commframing.moc"
