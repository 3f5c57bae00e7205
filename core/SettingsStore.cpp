/*
 * Keeps the connection settings, tab positions and unlock word as text in QSettings and brings
 * them into the program's global variables. regCheck picks one of two keys and records the choice
 * in NewRegKey; ReadSettingsAtStart, RegRead and RegWrite follow that flag, so regCheck has to run
 * before them. The start-up read passes its values through StartupRead, which checks a text, falls
 * back to a default and writes that default back. Later reads use the same parsers without
 * repairing the store.
 */
#include "SettingsStore.h"

#include "DataModel.h"

#include <QSettings>

#include <cmath>

namespace {

const char *const kUnlockWordDefault = "5A5A";

bool defaultSetTab(int strip, int index)
{
    const int count = strip == 1 ? 2 : 3;
    if (index < 0 || index >= count)
        return false;
    (strip == 1 ? SSTab1Index : SSTab2Index) = static_cast<int16_t>(index);
    return true;
}

int defaultCurrentTab(int strip)
{
    return strip == 1 ? SSTab1Index : SSTab2Index;
}

TabStrips g_tabs{defaultSetTab, defaultCurrentTab};

// An installed TabStrips may leave either function empty. Calling an empty std::function throws
// std::bad_function_call, hence the fallback to the default.
bool setTab(int strip, int index)
{
    return g_tabs.setTab ? g_tabs.setTab(strip, index) : defaultSetTab(strip, index);
}

int currentTab(int strip)
{
    return g_tabs.currentTab ? g_tabs.currentTab(strip) : defaultCurrentTab(strip);
}

// One value of the start-up read: its text is taken, or the default is set and written back.
class StartupRead
{
public:
    explicit StartupRead(bool newKey) : m_newKey(newKey) {}

    // Reads name; accept turns the stored text into the value in force (false: unusable).
    // On failure, applyDefault sets the default and returns the text to write back.
    void value(const QString &name, const std::function<bool(const QString &)> &accept,
               const std::function<QString()> &applyDefault)
    {
        QString text;
        if (RegReadValue(m_newKey, name, text) && accept(text))
            return;
        writeBack(name, applyDefault());
    }

    // A failed write is remembered but does not stop the read; one failure makes ok() false for
    // the whole pass.
    void writeBack(const QString &name, const QString &text)
    {
        if (!RegWriteValue(m_newKey, name, text))
            m_writeFailed = true;
    }

    bool ok() const { return !m_writeFailed; }

private:
    bool m_newKey;
    bool m_writeFailed = false;
};

bool readAll(bool newKey)
{
    StartupRead read(newKey);
    // Any stored text counts as usable here, even an empty one; the fallback is for a missing or
    // unreadable value. The inner lambdas may hold references to locals because value() calls them
    // before it returns.
    auto textValue = [&read](const char *name, QString &target, const char *fallback) {
        read.value(
            QString::fromLatin1(name),
            [&target](const QString &text) {
                target = text;
                return true;
            },
            [&target, fallback] {
                target = QString::fromLatin1(fallback);
                return target;
            });
    };
    textValue("Port", Port, "COM1");
    textValue("Speed", Speed, "9600");
    textValue("Databit", Databit, "7");
    textValue("Stopbit", Stopbit, "1");
    textValue("Parity", Parity, "EVEN");

    // The instrument number is kept as two digits, so a short "5" is stored back as "05".
    QString storedStation;
    read.value(
        QStringLiteral("strAdr"),
        [&storedStation](const QString &text) {
            storedStation = text;
            strAdr = StationText(text);
            return !strAdr.isEmpty();
        },
        [] {
            strAdr = QStringLiteral("01");
            return strAdr;
        });
    // With a missing value storedStation is empty and the default has already been written, so
    // nothing is written a second time. A stored "05" equals strAdr and is left alone too.
    if (!storedStation.isEmpty() && storedStation != strAdr && !strAdr.isEmpty())
        read.writeBack(QStringLiteral("strAdr"), strAdr);

    // Only 0 to 2 are protocols an operator can choose; anything else is unusable.
    read.value(
        QStringLiteral("Protocol"),
        [](const QString &text) {
            // Text without a leading number parses as 0, so "abc" selects protocol 0 without a
            // write-back, while "3" or "-1" is replaced by the default.
            int16_t value = 0;
            if (!ParseStoredNumber(text, value) || value < 0 || value > 2)
                return false;
            Protocol = value;
            return true;
        },
        [] {
            Protocol = 0;
            return QStringLiteral("0");
        });

    for (int strip = 1; strip <= 2; ++strip) {
        read.value(
            QStringLiteral("SSTab%1").arg(strip),
            [strip](const QString &text) {
                int16_t value = 0;
                // The strip decides whether the index exists: with the default functions "2" is
                // refused for strip 1 and accepted for strip 2.
                return ParseStoredNumber(text, value) && setTab(strip, value);
            },
            [strip] {
                setTab(strip, 0);
                return QString::number(currentTab(strip));
            });
    }

    read.value(
        QStringLiteral("UnlockWord"),
        [](const QString &text) {
            const QString word = UnlockWordText(text);
            if (word.isEmpty())
                return false;
            UnlockWord = word;
            return true;
        },
        [] {
            UnlockWord = QString::fromLatin1(kUnlockWordDefault);
            return UnlockWord;
        });
    return read.ok();
}

} // namespace

QString CommSettingsOrganisation(bool newKey)
{
    // These names locate data that is already stored; another spelling would make the program look
    // under a different key.
    return newKey ? QStringLiteral("Veltranox-RA Control") : QStringLiteral("Veltranox DRA Control");
}

QString CommSettingsApplication()
{
    return QStringLiteral("VQ Monitor");
}

bool RegReadValue(bool newKey, const QString &name, QString &value)
{
    QSettings settings(CommSettingsOrganisation(newKey), CommSettingsApplication());
    if (settings.status() != QSettings::NoError || !settings.contains(name))
        return false;
    value = settings.value(name).toString();
    return true;
}

bool RegWriteValue(bool newKey, const QString &name, const QString &value)
{
    QSettings settings(CommSettingsOrganisation(newKey), CommSettingsApplication());
    settings.setValue(name, value);
    // setValue alone may stay in the memory of QSettings; sync pushes it to the store, so that
    // status() can report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool RegRead(const QString &name, QString &value)
{
    return RegReadValue(NewRegKey, name, value);
}

bool RegWrite(const QString &name, const QString &value)
{
    return RegWriteValue(NewRegKey, name, value);
}

void regCheck()
{
    // Finding the older "Port" also puts it in force at once. NewRegKey is then left as it was,
    // not reset to false.
    QString port;
    if (RegReadValue(false, QStringLiteral("Port"), port))
        Port = port;
    else
        NewRegKey = true;
}

bool regRead()
{
    return readAll(false);
}

bool regRead_New()
{
    return readAll(true);
}

bool ReadSettingsAtStart()
{
    return NewRegKey ? regRead_New() : regRead();
}

bool ParseStoredNumber(const QString &text, int16_t &value)
{
    // The text is scanned by hand so that trailing characters are ignored: " 12 bar" gives 12 and
    // "-7.5x" gives -8.
    int pos = 0;
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }
    QString digits;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII 0 to 9.
    while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128)
        digits += text.at(pos++);
    if (pos < text.size() && text.at(pos) == QLatin1Char('.')) {
        digits += QLatin1Char('.');
        ++pos;
        while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128)
            digits += text.at(pos++);
    }
    bool ok = false;
    double number = digits.isEmpty() || digits == QLatin1String(".") ? 0.0 : digits.toDouble(&ok);
    if (negative)
        number = -number;
    const double rounded = std::nearbyint(number); // the default rounding mode: halves to even
    // The range is tested after rounding: 32767.4 becomes 32767 and fits, 32767.5 becomes 32768
    // and is refused. It has to come before the cast, because converting an out-of-range double to
    // int16_t is undefined.
    if (rounded < -32768.0 || rounded > 32767.0)
        return false;
    value = static_cast<int16_t>(rounded);
    return true;
}

QString StationText(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    if (!ok || number < 1 || number > 99)
        return QString();
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

QString UnlockWordText(const QString &text)
{
    // Upper case comes first, so the test below needs no lower-case range: " 3c9f " becomes
    // "3C9F".
    const QString word = text.trimmed().toUpper();
    if (word.size() != 4)
        return QString();
    for (const QChar c : word) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return QString();
    }
    return word;
}

bool RegWriteStation()
{
    // A strAdr that StationText rejects is written as it stands, not as an empty text.
    const QString station = StationText(strAdr);
    return RegWrite(QStringLiteral("strAdr"), station.isEmpty() ? strAdr : station);
}

bool RegWriteProtocol()
{
    // This changes the protocol in force as well as the stored text: Protocol holds SaveProtocol
    // afterwards.
    if (Protocol == ProtocolNo::Native)
        Protocol = SaveProtocol;
    return RegWrite(QStringLiteral("Protocol"), QString::number(Protocol));
}

bool RegWriteCommSettings(const QString &port, const QString &speed, const QString &databit,
                          const QString &stopbit, const QString &parity)
{
    bool ok = RegWrite(QStringLiteral("Port"), port);
    // The call stands to the left of && so that one failed write does not skip the ones after it.
    ok = RegWrite(QStringLiteral("Speed"), speed) && ok;
    ok = RegWrite(QStringLiteral("Databit"), databit) && ok;
    ok = RegWrite(QStringLiteral("Stopbit"), stopbit) && ok;
    ok = RegWrite(QStringLiteral("Parity"), parity) && ok;
    ok = RegWriteStation() && ok;
    ok = RegWriteProtocol() && ok;
    return ok;
}

bool RegWriteTabs(int tab1, int tab2)
{
    bool ok = RegWrite(QStringLiteral("SSTab1"), QString::number(tab1));
    ok = RegWrite(QStringLiteral("SSTab2"), QString::number(tab2)) && ok;
    return ok;
}

void ReadStoredCommSettings()
{
    QString text;
    if (RegRead(QStringLiteral("Port"), text))
        Port = text;
    if (RegRead(QStringLiteral("Speed"), text))
        Speed = text;
    if (RegRead(QStringLiteral("Databit"), text))
        Databit = text;
    if (RegRead(QStringLiteral("Stopbit"), text))
        Stopbit = text;
    if (RegRead(QStringLiteral("Parity"), text))
        Parity = text;
    if (RegRead(QStringLiteral("strAdr"), text)) {
        const QString station = StationText(text);
        strAdr = station.isEmpty() ? text : station;
    }
    int16_t value = 0;
    // A number outside 0 to 2 becomes 0, while one that does not fit 16 bits leaves Protocol
    // alone: "7" gives 0, "40000" changes nothing.
    if (RegRead(QStringLiteral("Protocol"), text) && ParseStoredNumber(text, value))
        Protocol = value >= 0 && value <= 2 ? value : 0;
}

void SetTabStrips(const TabStrips &strips)
{
    g_tabs = strips;
}

bool SetTabStripIndex(int strip, int index)
{
    return setTab(strip, index);
}
