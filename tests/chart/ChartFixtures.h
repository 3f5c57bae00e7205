// Chart settings files built byte by byte, for comparing what the chart writes.
#pragma once

#include "chart/ChartSettingsFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <array>

namespace fixture {

// Records 1 to 11 of one file; index 0 unused.
using Records = std::array<int32_t, 12>;

inline Records defaults(int k)
{
    Records r{};
    for (int n = 1; n <= 11; ++n)
        r[size_t(n)] = ChartFile::DefaultValue(k, n);
    return r;
}

// 44 bytes; 16-bit records carry `pad` in their two spare bytes.
inline QByteArray bytes(const Records &r, char pad = '\0')
{
    QByteArray out(44, pad);
    for (int n = 1; n <= 11; ++n) {
        char *p = out.data() + 4 * (n - 1);
        if (n <= 5)
            qToLittleEndian<qint32>(r[size_t(n)], p);
        else
            qToLittleEndian<qint16>(qint16(r[size_t(n)]), p);
    }
    return out;
}

inline void write(const QString &folder, int k, const QByteArray &content)
{
    QFile f(QDir(folder).filePath(ChartFile::Name(k)));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

inline QByteArray read(const QString &folder, int k)
{
    QFile f(QDir(folder).filePath(ChartFile::Name(k)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A custom set: every file differs from the defaults, the last one holds the values that win.
inline Records custom(int k)
{
    Records r = defaults(k);
    r[ChartFile::Colour] = 0x00102030 + k;
    r[ChartFile::XMode] = 0;
    r[ChartFile::Cycle] = 10 + k;
    r[ChartFile::YHigh] = 500 + k;
    r[ChartFile::YLow] = -100 - k;
    r[ChartFile::Selection] = (k % 2 == 1) ? 1 : 0;
    r[ChartFile::Running] = 0;
    r[ChartFile::Rec8] = 7;
    r[ChartFile::Rec9] = 8;
    r[ChartFile::Rec10] = 9;
    r[ChartFile::YDivision] = 3;
    return r;
}

// Padding that the chart must leave alone.
constexpr char kPad = char(0xAA);

inline void writeCustomSet(const QString &folder)
{
    for (int k = 1; k <= 7; ++k)
        write(folder, k, bytes(custom(k), kPad));
}

} // namespace fixture
