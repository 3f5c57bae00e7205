/*
 * Moves chart settings between the shared chart variables and seven fixed-layout record files.
 * LoadAtStartup fills the variables from the files and then has SanitizeChartSettings replace
 * unusable values; it belongs before the write operations, which take the variables as the values
 * in force. Those go through WriteRecords, which starts from CurrentValues, adds the records a
 * damaged file needs and lets the caller's values override. writeValues then seeks to the chosen
 * records, so the bytes of the others survive.
 */
#include "ChartSettingsFiles.h"

#include "core/DataModel.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace ChartFile {

QString Name(int k)
{
    return QStringLiteral("VQ7R%1.DAT").arg(k);
}

// The table is 0-based and the files 1-based; a k outside 1 to 7 gives 0, black. File 3's
// 0x000000FF is pure red, because red is the low byte.
int32_t DefaultColour(int k)
{
    static constexpr int32_t colours[Count] = {0x00FF00FF, 0x0000C000, 0x000000FF, 0x000000C0,
                                               0x00FF0000, 0x00404080, 0x00404040};
    return (k >= 1 && k <= Count) ? colours[k - 1] : 0;
}

// Only the colour depends on k, which is why SanitizeChartSettings can ask for the shared defaults
// with file 1.
int32_t DefaultValue(int k, int record)
{
    switch (record) {
    case Colour:
        return DefaultColour(k);
    case XMode:
        return 1;
    case Cycle:
        return 5;
    case YHigh:
        return 400;
    case YLow:
        return 0;
    case Selection:
        return 1;
    case Running:
        return 0;
    case Rec8:
        return 0;
    case Rec9:
        return 0;
    case Rec10:
        return 1;
    case YDivision:
        return 4;
    default:
        return 0;
    }
}

bool UsableXMode(int32_t v)
{
    return v == 0 || v == 1;
}
bool UsableCycle(int32_t v)
{
    return v >= MinCycle && v <= MaxCycle;
}
// The limits are judged as a pair: each must lie in range, and equal ones are refused, since they
// would leave the Y axis no span.
bool UsableYPair(int32_t high, int32_t low)
{
    return high >= MinY && high <= MaxY && low >= MinY && low <= MaxY && low < high;
}
bool UsableDivisions(int32_t v)
{
    return v >= MinDivisions && v <= MaxDivisions;
}

} // namespace ChartFile

// Only the value bytes must be present: record 11 starts at byte 40 and is two bytes wide, so a
// 42-byte file still yields it while a 41-byte one does not. A 16-bit value is sign-extended.
std::optional<int32_t> ChartFileContent::record(int n) const
{
    if (n < 1 || n > ChartFile::Records)
        return std::nullopt;
    const int offset = (n - 1) * ChartFile::RecordLength;
    const int width = ChartFile::IsWide(n) ? 4 : 2;
    if (bytes.size() < offset + width)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
    if (width == 4)
        return qFromLittleEndian<qint32>(p);
    return int32_t(qFromLittleEndian<qint16>(p));
}

ChartSettingsFiles::ChartSettingsFiles(QString folder) : m_folder(std::move(folder)) {}

QString ChartSettingsFiles::filePath(int k) const
{
    return QDir(m_folder).filePath(ChartFile::Name(k));
}

ChartFileContent ChartSettingsFiles::read(int k) const
{
    ChartFileContent content;
    QFile file(filePath(k));
    if (!file.exists())
        return content;
    content.exists = true;
    // Only the records matter; anything after them is left alone and not read.
    if (file.open(QIODevice::ReadOnly))
        content.bytes = file.read(ChartFile::Size);
    return content;
}

bool ChartSettingsFiles::LoadAtStartup()
{
    using namespace ChartFile;
    bool allGood = true;
    for (int k = 1; k <= Count; ++k) {
        QFile file(filePath(k));
        if (!file.exists()) {
            // The defaults go into the variables before the file is created, so the chart has them
            // even if the write fails. The shared ones are overwritten by later files, so file 7
            // decides them.
            ChColor(k) = DefaultColour(k);
            Chart_Sel(k) = int16_t(DefaultValue(k, Selection));
            Chart_XMode = DefaultValue(k, XMode);
            Chart_Cycle = DefaultValue(k, Cycle);
            Chart_YHigh = DefaultValue(k, YHigh);
            Chart_YLow = DefaultValue(k, YLow);
            Chart_Run = int16_t(DefaultValue(k, Running));
            Chart_Rec8 = int16_t(DefaultValue(k, Rec8));
            Chart_Rec9 = int16_t(DefaultValue(k, Rec9));
            Chart_Rec10 = int16_t(DefaultValue(k, Rec10));
            Chart_YDiv = int16_t(DefaultValue(k, YDivision));
            ChartRecordValues values{};
            std::array<bool, Records + 1> all{};
            for (int n = 1; n <= Records; ++n) {
                values[size_t(n)] = DefaultValue(k, n);
                all[size_t(n)] = true;
            }
            if (!writeValues(k, all, values))
                allGood = false;
            continue;
        }
        // Opened here instead of through read(), whose result does not tell a failed open from an
        // empty file. After a failure the bytes stay empty and get() falls back to the defaults.
        QFile in(filePath(k));
        ChartFileContent content;
        content.exists = true;
        if (in.open(QIODevice::ReadOnly))
            content.bytes = in.read(Size);
        else
            allGood = false;
        // A record the file does not hold reads as its default.
        auto get = [&](int n) { return content.record(n).value_or(DefaultValue(k, n)); };
        ChColor(k) = get(Colour);
        Chart_XMode = get(XMode);
        Chart_Cycle = get(Cycle);
        Chart_YHigh = get(YHigh);
        Chart_YLow = get(YLow);
        Chart_Sel(k) = int16_t(get(Selection));
        Chart_Run = int16_t(get(Running));
        Chart_Rec8 = int16_t(get(Rec8));
        Chart_Rec9 = int16_t(get(Rec9));
        Chart_Rec10 = int16_t(get(Rec10));
        Chart_YDiv = int16_t(get(YDivision));
    }
    // Runs after the last file, since that file's shared values are the ones that stay. Only
    // memory is corrected here; the next WriteRecords on a file repairs its stored values.
    SanitizeChartSettings();
    return allGood;
}

std::optional<int16_t> ChartSettingsFiles::ReadSelectionFlag(int k) const
{
    const auto value = read(k).record(ChartFile::Selection);
    if (!value)
        return std::nullopt;
    return int16_t(*value);
}

ChartRecordValues ChartSettingsFiles::CurrentValues(int k) const
{
    using namespace ChartFile;
    ChartRecordValues v{};
    v[Colour] = ChColor(k);
    v[XMode] = Chart_XMode;
    v[Cycle] = Chart_Cycle;
    v[YHigh] = Chart_YHigh;
    v[YLow] = Chart_YLow;
    // Calling an unset std::function would throw, hence the test and the fallback to the start-up
    // values.
    v[Selection] = selectionFlagOf ? selectionFlagOf(k) : Chart_Sel(k);
    v[Running] = runFlag ? runFlag() : Chart_Run;
    v[Rec8] = Chart_Rec8;
    v[Rec9] = Chart_Rec9;
    v[Rec10] = Chart_Rec10;
    v[YDivision] = Chart_YDiv;
    return v;
}

// The order matters: current values first, then marks for repair, then the caller's records, so a
// requested value wins over a repair value for the same record. Records left unmarked keep what
// the file holds.
bool ChartSettingsFiles::WriteRecords(int k, std::initializer_list<std::pair<int, int32_t>> records)
{
    using namespace ChartFile;
    if (k < 1 || k > Count)
        return false;
    std::array<bool, Records + 1> chosen{};
    ChartRecordValues values = CurrentValues(k);

    // Repair what a short or damaged file lacks with the values in force.
    const ChartFileContent content = read(k);
    // A missing file yields no record, so this marks all eleven and the new file comes out
    // complete.
    for (int n = 1; n <= Records; ++n) {
        if (!content.record(n))
            chosen[size_t(n)] = true;
    }
    if (const auto v = content.record(XMode); v && !UsableXMode(*v))
        chosen[XMode] = true;
    if (const auto v = content.record(Cycle); v && !UsableCycle(*v))
        chosen[Cycle] = true;
    if (const auto v = content.record(YDivision); v && !UsableDivisions(*v))
        chosen[YDivision] = true;
    // Both limits are replaced even if one alone is wrong: a stored high of 100 with a low of 400
    // does not show which of them is right.
    const auto high = content.record(YHigh);
    const auto low = content.record(YLow);
    if (high && low && !UsableYPair(*high, *low)) {
        chosen[YHigh] = true;
        chosen[YLow] = true;
    }

    for (const auto &[n, value] : records) {
        if (n < 1 || n > Records)
            return false;
        chosen[size_t(n)] = true;
        values[size_t(n)] = value;
    }
    return writeValues(k, chosen, values);
}

bool ChartSettingsFiles::writeValues(int k, const std::array<bool, ChartFile::Records + 1> &chosen,
                                     const ChartRecordValues &values)
{
    using namespace ChartFile;
    QFile file(filePath(k));
    // ReadWrite creates a missing file and never truncates an existing one.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The size is taken before the first write, so the padding test sees the file as it was.
    // Record 11 of a 42-byte file ends at 44, so four bytes go out and the file is filled up to
    // 44.
    const qint64 size = file.size();
    for (int n = 1; n <= Records; ++n) {
        if (!chosen[size_t(n)])
            continue;
        const qint64 offset = qint64(n - 1) * RecordLength;
        QByteArray bytes(RecordLength, '\0');
        if (IsWide(n)) {
            qToLittleEndian<qint32>(values[size_t(n)], bytes.data());
        } else {
            qToLittleEndian<qint16>(qint16(values[size_t(n)]), bytes.data());
            // Padding already in the file stays as it is; new padding is zero.
            if (size >= offset + RecordLength)
                bytes.truncate(2);
        }
        if (!file.seek(offset) || file.write(bytes) != bytes.size())
            return false;
    }
    // QFile buffers writes, so the flush brings a late write error into the result.
    return file.flush();
}

// Paths are appended to failed, which is not cleared first and may be null.
bool ChartSettingsFiles::WriteRecordToAll(int record, int32_t value, QStringList *failed)
{
    bool all = true;
    for (int k = 1; k <= ChartFile::Count; ++k) {
        if (!WriteRecords(k, {{record, value}})) {
            all = false;
            if (failed)
                failed->append(filePath(k));
        }
    }
    return all;
}

// Takes the colour from ChColor(k), so a new colour has to be stored there before the call.
bool ChartSettingsFiles::WriteColour(int k)
{
    return WriteRecords(k, {{ChartFile::Colour, ChColor(k)}});
}

bool ChartSettingsFiles::WriteColourAndSelection(int k, int16_t selection)
{
    return WriteRecords(k, {{ChartFile::Colour, ChColor(k)}, {ChartFile::Selection, selection}});
}

// The two arguments override the flags that CurrentValues takes from its callbacks or the start-up
// variables.
bool ChartSettingsFiles::WriteAllRecords(int k, int16_t selection, int16_t running)
{
    using namespace ChartFile;
    const ChartRecordValues v = CurrentValues(k);
    return WriteRecords(k, {{Colour, v[Colour]},
                            {XMode, v[XMode]},
                            {Cycle, v[Cycle]},
                            {YHigh, v[YHigh]},
                            {YLow, v[YLow]},
                            {Selection, selection},
                            {Running, running},
                            {Rec8, v[Rec8]},
                            {Rec9, v[Rec9]},
                            {Rec10, v[Rec10]},
                            {YDivision, v[YDivision]}});
}

bool ChartSettingsFiles::WriteRunningFlag(int k, int16_t running)
{
    return WriteRecords(k, {{ChartFile::Running, running}});
}

// Running is written as a literal 0, so the files show no run whatever runFlag or Chart_Run says
// at that moment.
bool ChartSettingsFiles::WritePlotEnd()
{
    using namespace ChartFile;
    bool all = true;
    for (int k = 1; k <= Count; ++k) {
        if (!WriteRecords(k, {{XMode, Chart_XMode}, {Cycle, Chart_Cycle}, {Running, 0}}))
            all = false;
    }
    return all;
}

void SanitizeChartSettings()
{
    using namespace ChartFile;
    if (!UsableXMode(Chart_XMode))
        Chart_XMode = DefaultValue(1, XMode);
    if (!UsableCycle(Chart_Cycle))
        Chart_Cycle = DefaultValue(1, Cycle);
    if (!UsableYPair(Chart_YHigh, Chart_YLow)) {
        Chart_YHigh = DefaultValue(1, YHigh);
        Chart_YLow = DefaultValue(1, YLow);
    }
    if (!UsableDivisions(Chart_YDiv))
        Chart_YDiv = int16_t(DefaultValue(1, YDivision));
}
