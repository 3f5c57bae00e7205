// The communication settings store: key choice, start-up read, repairs, writers.
#include "DataModel.h"
#include "SettingsStore.h"

#include <QtTest>

using Values = QMap<QString, QString>;
// The macro takes one argument, so the alias hides the comma in QMap<QString, QString>. The test
// columns and QFETCH need the type known to the metatype system.
Q_DECLARE_METATYPE(Values)

class TestCoreSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    // windowTabStrips installs lambdas that refer to its own local array. Clearing the strips
    // after each test, even a failed one, keeps those references from being called once the array
    // is gone.
    void cleanup() { SetTabStrips({}); }

    void startupRead_data();
    void startupRead();
    void failedWriteBackDoesNotStopTheRead();
    void parseStoredNumber_data();
    void parseStoredNumber();
    void protocolWriterNeverStoresNative();
    void windowTabStrips();

private:
    QString filePath(bool newKey) const;
    void store(bool newKey, const Values &values);
    Values stored(bool newKey) const;

    // Replaced by init before each test and each data row, so settings written by one row cannot
    // reach the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCoreSettings::init()
{
    // The new folder is created before the old one is destroyed, which also deletes the files the
    // previous row left.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Must come before any QSettings object of the test is made, because setPath does not move
    // existing ones. The two-name QSettings constructor used below takes NativeFormat; the ini
    // path is redirected as well so that neither format can reach the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
    ResetDataModel();
    SetTabStrips({});
}

QString TestCoreSettings::filePath(bool newKey) const
{
    // The QSettings object lives only long enough to say which file it would use. newKey changes
    // only the organisation; the application name is the same for both stores.
    return QSettings(CommSettingsOrganisation(newKey), CommSettingsApplication()).fileName();
}

void TestCoreSettings::store(bool newKey, const Values &values)
{
    // The destructor writes pending changes out, so the values are in the file when the helper
    // returns and the code under test opens its own QSettings. An empty map sets nothing.
    QSettings settings(CommSettingsOrganisation(newKey), CommSettingsApplication());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

Values TestCoreSettings::stored(bool newKey) const
{
    QSettings settings(CommSettingsOrganisation(newKey), CommSettingsApplication());
    Values values;
    // Reads whatever keys are there, not a fixed list, so an unexpected extra key also makes a
    // comparison fail.
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

static Values defaults()
{
    // The complete set of ten values. The "first start" row expects exactly these both in force
    // and written to the newer key.
    return {{"Port", "COM1"}, {"Speed", "9600"}, {"Databit", "7"}, {"Stopbit", "1"}, {"Parity", "EVEN"},
            {"strAdr", "01"}, {"Protocol", "0"}, {"SSTab1", "0"},  {"SSTab2", "0"},  {"UnlockWord", "5A5A"}};
}

static Values with(Values values, const Values &changes)
{
    // insert replaces the value of a key already present, so changes win over values. The map is
    // taken by copy and the caller's set stays as it was.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

// Columns: older key before, newer key before, the key chosen, the settings in force,
// the chosen key's values afterwards; the other key must be left as it was.
void TestCoreSettings::startupRead_data()
{
    QTest::addColumn<Values>("older");
    QTest::addColumn<Values>("newer");
    QTest::addColumn<bool>("newKey");
    QTest::addColumn<Values>("inForce");
    QTest::addColumn<Values>("after");
    // Five values differ from the defaults, so falling back to a default anywhere would show.
    const Values full =
        with(defaults(),
             {{"Port", "COM3"}, {"Speed", "19200"}, {"strAdr", "07"}, {"Protocol", "2"}, {"SSTab2", "2"}});
    QTest::newRow("first start") << Values{} << Values{} << true << defaults() << defaults();
    // The newer key holds a different port, COM8, which proves that an older key with Port wins
    // even when both are filled.
    QTest::newRow("older key with Port")
        << full << with(defaults(), {{"Port", "COM8"}}) << false << full << full;
    // Port decides the choice. The older key has only a Speed, so it is passed over and its 19200
    // is not carried across: the speed in force is the default 9600.
    QTest::newRow("older key without Port")
        << Values{{"Speed", "19200"}} << Values{{"Port", "COM2"}} << true
        << with(defaults(), {{"Port", "COM2"}}) << with(defaults(), {{"Port", "COM2"}});
    // Text that still yields an accepted number is used but not rewritten: "1x" gives 1 in force
    // and stays "1x" in the store.
    QTest::newRow("protocol 1x") << Values{} << with(defaults(), {{"Protocol", "1x"}}) << true
                                 << with(defaults(), {{"Protocol", "1"}})
                                 << with(defaults(), {{"Protocol", "1x"}});
    // Text without a number counts as 0, which is a usable protocol, so this is no repair either
    // and "x" stays stored.
    QTest::newRow("protocol x") << Values{} << with(defaults(), {{"Protocol", "x"}}) << true << defaults()
                                << with(defaults(), {{"Protocol", "x"}});
    // 70000 does not fit in 16 bits. Unlike "x", it is replaced by the default both in force and
    // in the store.
    QTest::newRow("protocol 70000") << Values{} << with(defaults(), {{"Protocol", "70000"}}) << true
                                    << defaults() << defaults();
    // 3 parses well and is still refused, so the accepted range is narrower than what the number
    // parser lets through.
    QTest::newRow("protocol 3 is never used")
        << Values{} << with(defaults(), {{"Protocol", "3"}}) << true << defaults() << defaults();
    QTest::newRow("protocol -1") << Values{} << with(defaults(), {{"Protocol", "-1"}}) << true << defaults()
                                 << defaults();
    // A half goes to the even neighbour: 1.5 becomes 2, while the stored text remains.
    QTest::newRow("protocol 1.5 rounds to even")
        << Values{} << with(defaults(), {{"Protocol", "1.5"}}) << true
        << with(defaults(), {{"Protocol", "2"}}) << with(defaults(), {{"Protocol", "1.5"}});
    // No tab strips are installed in this test, and index 5 is still replaced by 0 and written
    // back.
    QTest::newRow("missing tab") << Values{} << with(defaults(), {{"SSTab1", "5"}}) << true << defaults()
                                 << defaults();
    // The speed is free text to the reader: it is not compared with a list of rates.
    QTest::newRow("odd speed kept") << Values{} << with(defaults(), {{"Speed", "4800"}}) << true
                                    << with(defaults(), {{"Speed", "4800"}})
                                    << with(defaults(), {{"Speed", "4800"}});
    // Here the repaired form is written back, unlike the protocol "1x": "5" becomes "05" in force
    // and in the store.
    QTest::newRow("one-digit station")
        << Values{} << with(defaults(), {{"strAdr", "5"}}) << true << with(defaults(), {{"strAdr", "05"}})
        << with(defaults(), {{"strAdr", "05"}});
    QTest::newRow("garbage station") << Values{} << with(defaults(), {{"strAdr", "ab"}}) << true << defaults()
                                     << defaults();
    // Lower case is only converted in memory; the stored word is left alone. The three-digit word
    // in the next row is replaced in both places.
    QTest::newRow("unlock word lower case")
        << Values{} << with(defaults(), {{"UnlockWord", "a5c3"}}) << true
        << with(defaults(), {{"UnlockWord", "A5C3"}}) << with(defaults(), {{"UnlockWord", "a5c3"}});
    QTest::newRow("unlock word unusable")
        << Values{} << with(defaults(), {{"UnlockWord", "5A5"}}) << true << defaults() << defaults();
    // Three values are present and keep their contents; the seven absent ones are filled with
    // defaults.
    QTest::newRow("only missing values repaired")
        << Values{} << Values{{"Port", "COM4"}, {"Parity", "ODD"}, {"Protocol", "1"}} << true
        << with(defaults(), {{"Port", "COM4"}, {"Parity", "ODD"}, {"Protocol", "1"}})
        << with(defaults(), {{"Port", "COM4"}, {"Parity", "ODD"}, {"Protocol", "1"}});
}

void TestCoreSettings::startupRead()
{
    QFETCH(Values, older);
    QFETCH(Values, newer);
    QFETCH(bool, newKey);
    QFETCH(Values, inForce);
    QFETCH(Values, after);
    // Both stores must be filled before regCheck, which makes its choice from what it finds in
    // them.
    store(false, older);
    store(true, newer);

    regCheck();
    QCOMPARE(NewRegKey, newKey);
    QVERIFY(ReadSettingsAtStart());

    // Numbers are turned back into text so that one map comparison covers the ten settings
    // together.
    const Values actual{{"Port", Port},
                        {"Speed", Speed},
                        {"Databit", Databit},
                        {"Stopbit", Stopbit},
                        {"Parity", Parity},
                        {"strAdr", strAdr},
                        {"Protocol", QString::number(Protocol)},
                        {"SSTab1", QString::number(SSTab1Index)},
                        {"SSTab2", QString::number(SSTab2Index)},
                        {"UnlockWord", UnlockWord}};
    QCOMPARE(actual, inForce);
    QCOMPARE(stored(newKey), after);
    // The key that was not chosen must equal its own input column, with no repairs and no added
    // defaults.
    QCOMPARE(stored(!newKey), newKey ? older : newer);
}

void TestCoreSettings::failedWriteBackDoesNotStopTheRead()
{
    // A folder where the settings file should be: nothing can be read or written there.
    QVERIFY(QDir().mkpath(filePath(true)));
    // Leftover values that differ from the defaults, so the checks below pass only if the read
    // assigns the defaults itself.
    Port = QStringLiteral("stale");
    Protocol = 2;
    NewRegKey = true;
    // False reports the failure, yet the settings in force must be complete afterwards.
    QVERIFY(!regRead_New());
    QCOMPARE(Port, QStringLiteral("COM1"));
    QCOMPARE(Parity, QStringLiteral("EVEN"));
    QCOMPARE(strAdr, QStringLiteral("01"));
    QCOMPARE(int(Protocol), 0);
    QCOMPARE(UnlockWord, QStringLiteral("5A5A"));
}

void TestCoreSettings::parseStoredNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "2" << true << 2;
    QTest::newRow("trailing text") << "1x" << true << 1;
    QTest::newRow("no number") << "x" << true << 0;
    // Text without digits is not an error: it gives 0 and still fits. Among these rows only a
    // number beyond 16 bits returns false.
    QTest::newRow("empty") << "" << true << 0;
    QTest::newRow("blanks") << "  7" << true << 7;
    QTest::newRow("negative") << "-3" << true << -3;
    QTest::newRow("half to even down") << "2.5" << true << 2;
    QTest::newRow("half to even up") << "3.5" << true << 4;
    QTest::newRow("too large") << "70000" << false << 0;
    // Both ends of the 16-bit range are themselves accepted.
    QTest::newRow("largest") << "32767" << true << 32767;
    QTest::newRow("smallest") << "-32768" << true << -32768;
}

void TestCoreSettings::parseStoredNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(int, value);
    int16_t parsed = 0;
    QCOMPARE(ParseStoredNumber(text, parsed), fits);
    // After a refusal the output is not checked, so the value column of such a row has no meaning.
    if (fits)
        QCOMPARE(int(parsed), value);
}

void TestCoreSettings::protocolWriterNeverStoresNative()
{
    NewRegKey = true;
    // The writer has to take SaveProtocol in place of Native. The global Protocol changes along
    // with the stored value, so both are checked to be 2.
    Protocol = ProtocolNo::Native;
    SaveProtocol = ProtocolNo::Trivolan;
    strAdr = QStringLiteral("9");
    QVERIFY(RegWriteCommSettings("COM2", "19200", "8", "2", "NONE"));
    QCOMPARE(int(Protocol), 2);
    const Values values = stored(true);
    QCOMPARE(values.value("Protocol"), QStringLiteral("2"));
    // The station number is padded to two digits on writing as well: "9" is stored as "09".
    QCOMPARE(values.value("strAdr"), QStringLiteral("09"));
    QCOMPARE(values.value("Port"), QStringLiteral("COM2"));
    QCOMPARE(values.value("Parity"), QStringLiteral("NONE"));
    QVERIFY(stored(false).isEmpty());

    // The probe with the stored settings reads them back without repairs.
    Port.clear();
    // Port and Protocol are wiped so that the values below can only come from the store.
    Protocol = 0;
    ReadStoredCommSettings();
    QCOMPARE(Port, QStringLiteral("COM2"));
    QCOMPARE(Speed, QStringLiteral("19200"));
    QCOMPARE(int(Protocol), 2);
}

void TestCoreSettings::windowTabStrips()
{
    // The strips are numbered 1 and 2, so element 0 stays unused.
    int tabs[3] = {0, 0, 0};
    // The first function selects a tab and returns false when the strip has no such index; the
    // second reports the current tab. This strip has tabs 0 to 3.
    SetTabStrips({[&tabs](int strip, int index) {
                      if (index < 0 || index > 3)
                          return false;
                      tabs[strip] = index;
                      return true;
                  },
                  [&tabs](int strip) { return tabs[strip]; }});
    store(true, with(defaults(), {{"SSTab1", "3"}, {"SSTab2", "9"}}));
    NewRegKey = true;
    QVERIFY(regRead_New());
    QCOMPARE(tabs[1], 3);
    // Index 9 was refused, so strip 2 stays on tab 0, and that 0 replaces the stored 9. Strip 1
    // accepts its 3.
    QCOMPARE(tabs[2], 0);
    QCOMPARE(stored(true).value("SSTab2"), QStringLiteral("0"));
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCoreSettings)
#include "tst_coresettings.moc"
