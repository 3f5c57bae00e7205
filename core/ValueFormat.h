// Display texts of controller values: the decimal point by parameter index, input type
// and DP, and the texts of the enumerated set values. Numbers never follow the system's
// regional settings: 12.5 reads 12.5 everywhere.
#pragma once

#include <QString>

#include <cstdint>

// raw / 10^decimals with exactly that many decimals, at least one digit before the
// point and a leading minus sign ("#####0", "###0.0", "##0.00", "#0.000").
QString FormatRaw(int raw, int decimals);
// A signed integer with one blank in the place of the sign when not negative (" 120", "-5").
QString SignedIntText(int value);
// A setting range as the entry dialogs show it: "low to high" in English; in Japanese
// "low～high", the blank that stands for a plus sign left out there.
QString RangeText(const QString &low, const QString &high);
// The DP rule of linear inputs: DP 0 to 3 decimals; an empty text for any other DP.
QString FormatByDP(int raw, int dp);

// Display text of parameter index 0 to 8 or 10 to 65; std::out_of_range for any other.
QString DispValue(int16_t index);

// Text of the input type held in set value 49: strings 750 to 785 for codes 0 to 35.
QString MakeRange();
QString InputTypeText(int16_t code);

// Enumeration texts; an empty text for a code outside the table.
QString AlarmTypeText(int16_t code);
QString LockText(int16_t code);
QString CoolingText(int16_t code);
QString EnergizedText(int16_t code);
QString ATARText(int16_t code);
QString DecimalPointText(int16_t code);
QString DirectReverseText(int16_t code);
QString OutOffText(int16_t code);
QString BacklightText(int16_t code);
QString PVColorText(int16_t code);
QString AutoManualText(int16_t code);
QString ContactInputText(int16_t code);
QString AbnormalOutputText(int16_t code);
QString OutOffKeyText(int16_t code);
