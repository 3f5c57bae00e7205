// The communication settings and the two tab positions, kept as text values in the
// platform's settings store (the registry on Windows, an INI file elsewhere) under
// one of two keys: the older "Veltranox DRA Control" or the newer "Veltranox-RA Control",
// application "VQ Monitor". Every value is read or written with one access of its own.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

QString CommSettingsOrganisation(bool newKey);
QString CommSettingsApplication();

// One read of a text value; false when the value is missing or cannot be read.
bool RegReadValue(bool newKey, const QString &name, QString &value);
// One write of a text value; false when the store refused it.
bool RegWriteValue(bool newKey, const QString &name, const QString &value);
// The same under the key that NewRegKey designates.
bool RegRead(const QString &name, QString &value);
bool RegWrite(const QString &name, const QString &value);

// Chooses the key once at start-up: the older key while it holds "Port", else the newer.
void regCheck();
// Reads the nine values (and the unlock word) from the older or the newer key; a value
// that is missing or unusable is replaced by its default and written back. Returns false
// when a write-back failed; the remaining values are read all the same.
bool regRead();
bool regRead_New();
// The one chosen by NewRegKey.
bool ReadSettingsAtStart();

// A stored number: the leading decimal number of the text (0 when there is none),
// rounded half to even; false when it does not fit 16 bits.
bool ParseStoredNumber(const QString &text, int16_t &value);
// The instrument number as two decimal digits ("5" -> "05"); empty when the text is
// not a number from 1 to 99.
QString StationText(const QString &text);
// Four hexadecimal digits in upper case; empty when the text is not that.
QString UnlockWordText(const QString &text);

// Writers the windows and the connection search use.
// "Port", "Speed", "Databit", "Stopbit", "Parity" as given, then "strAdr" and "Protocol".
bool RegWriteCommSettings(const QString &port, const QString &speed, const QString &databit,
                          const QString &stopbit, const QString &parity);
// "Protocol": the operator's index, never the special-access index 3.
bool RegWriteProtocol();
bool RegWriteStation();
bool RegWriteTabs(int tab1, int tab2);
// Reads "Port" to "Protocol" into the settings in force without repairing anything
// (the probe with the stored settings); values that cannot be read stay as they were.
void ReadStoredCommSettings();

// The main window's two tab strips: strip 1 (SSTab1) or 2 (SSTab2). setTab returns false
// when the strip has no tab of that index. Until a window installs its own, the index is
// kept in SSTab1Index / SSTab2Index and tabs 0 to 1 (strip 1) and 0 to 2 (strip 2) exist.
struct TabStrips
{
    std::function<bool(int strip, int index)> setTab;
    std::function<int(int strip)> currentTab;
};
void SetTabStrips(const TabStrips &strips);
// Brings tab index of the strip to the front; false when the strip has no such tab.
bool SetTabStripIndex(int strip, int index);
