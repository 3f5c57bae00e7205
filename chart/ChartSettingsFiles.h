// The seven chart settings files "VQ7R1.DAT" to "VQ7R7.DAT", one per chart series.
//
// Each file is eleven little-endian records of four bytes (44 bytes); records 1 to 5 hold a
// 32-bit value, records 6 to 11 a 16-bit value in their first two bytes. Files written by
// earlier versions of the program must keep loading, so the layout never changes, files are
// never truncated and every operation writes only the records it owns.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace ChartFile {
constexpr int Count = 7;
constexpr int Records = 11;
constexpr int RecordLength = 4;
constexpr int Size = Records * RecordLength;

enum Record : int {
    Colour = 1,
    XMode = 2,
    Cycle = 3,
    YHigh = 4,
    YLow = 5,
    Selection = 6,
    Running = 7,
    Rec8 = 8,
    Rec9 = 9,
    Rec10 = 10,
    YDivision = 11,
};

constexpr bool IsWide(int record)
{
    return record >= Colour && record <= YLow;
}
// "VQ7R<k>.DAT" for file k = 1 to 7 (series k - 1).
QString Name(int k);
// The colour of a new file k, 0x00BBGGRR.
int32_t DefaultColour(int k);
// The value of a new file's record (file k for the colour).
int32_t DefaultValue(int k, int record);

// Ranges outside which a shared value is unusable by the chart.
constexpr int MinDivisions = 2, MaxDivisions = 10;
constexpr int MinCycle = 1, MaxCycle = 60;
constexpr int MinY = -2000, MaxY = 10000;
bool UsableXMode(int32_t v);
bool UsableCycle(int32_t v);
bool UsableYPair(int32_t high, int32_t low);
bool UsableDivisions(int32_t v);
} // namespace ChartFile

// A file's records as stored; a record whose value bytes lie past the end is absent.
struct ChartFileContent
{
    bool exists = false;
    QByteArray bytes;
    std::optional<int32_t> record(int n) const;
};

// Record values, indexed 1 to 11.
using ChartRecordValues = std::array<int32_t, ChartFile::Records + 1>;

class ChartSettingsFiles
{
public:
    // folder: the program's data folder, which holds the files.
    explicit ChartSettingsFiles(QString folder = QString());

    QString folder() const { return m_folder; }
    QString filePath(int k) const;
    ChartFileContent read(int k) const;

    // Start-up: every file is read into the shared chart variables (ChColor(k), Chart_Sel(k) and
    // the shared records, which end with the last file's values), or created with its defaults
    // when missing. Records missing from a short file and unusable shared values take their
    // defaults. False when a file could not be read or created (its defaults are kept).
    bool LoadAtStartup();

    // Record 6 of file k, nothing when the file or the record is missing.
    std::optional<int16_t> ReadSelectionFlag(int k) const;

    // Writes the given records of file k, creating a missing file. A file that is short or
    // holds unusable shared values is repaired on the way: the missing or unusable records
    // are written from the current values as well.
    bool WriteRecords(int k, std::initializer_list<std::pair<int, int32_t>> records);
    // One record into every file, 1 to 7; a file that cannot be written does not keep the
    // others from being written. False when any failed; `failed` then lists their paths.
    bool WriteRecordToAll(int record, int32_t value, QStringList *failed = nullptr);

    // The records of file k as the program holds them now: its colour, the shared variables,
    // the selection flag of its series and the running flag.
    ChartRecordValues CurrentValues(int k) const;

    // The per-series selection flags and the running flag that a complete record set takes.
    // Unset, the values read at start-up (Chart_Sel, Chart_Run) serve.
    std::function<int16_t(int k)> selectionFlagOf;
    std::function<int16_t()> runFlag;

    // The writes of the chart's operations.
    bool WriteColour(int k);                                         // record 1
    bool WriteColourAndSelection(int k, int16_t selection);          // records 1 and 6
    bool WriteAllRecords(int k, int16_t selection, int16_t running); // records 1 to 11
    bool WriteRunningFlag(int k, int16_t running);                   // record 7
    bool WritePlotEnd(); // records 2, 3 and 7 := 0, every file even when one fails

private:
    bool writeValues(int k, const std::array<bool, ChartFile::Records + 1> &chosen,
                     const ChartRecordValues &values);
    QString m_folder;
};

// Replaces unusable shared chart values with their defaults: divisions outside 2 to 10, a cycle
// outside 1 to 60, an X mode other than 0 or 1, and Y limits outside -2000 to 10000 or with
// Y low not below Y high (both then take their defaults).
void SanitizeChartSettings();
