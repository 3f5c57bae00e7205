// Allowed raw ranges of the set value being edited (SetItem), written to LimitLow,
// LimitHigh and OneDecimalflg for the numeric entry dialog.
#pragma once

#include <QString>

#include <cstdint>

// The two captions of the numeric entry dialog that MakeRange_set fills.
struct RangeCaptions
{
    QString nowData;          // the current value as the main window shows it
    QString limitData;        // the range text
    bool limitDataSet = true; // false: the range caption keeps its previous text (DP outside 0 to 3)
};

// Range, decimal rule and captions of SetItem.
RangeCaptions MakeRange_set(const QString &nowText);
// Range of the input type in set value 49.
void InputRange();
// Range of an alarm value (SetItem 19 or 20); other items are left alone.
void AlarmRange();

// Measuring range of an input type 0 to 29; false for any other code.
bool InputTypeRange(int16_t inputType, int16_t &low, int16_t &high);
