// The CSV trace log of a trace run: one text file per run in the data folder's "Logging"
// folder, reopened for every line so that it is complete on disk between samples.
//
// Line 1 is one quoted field; every later line ends each quoted field with a comma, the
// last one included, and every line ends with CR LF. Other programs read these files, so
// the layout stays exactly as it is.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Date and time of a log line: read once per line, formatted the system's way (short date,
// long time without the time zone). Tests put fixed texts in.
struct TraceLogClock
{
    std::function<QDateTime()> now;
    std::function<QString(const QDateTime &)> dateText;
    std::function<QString(const QDateTime &)> timeText;

    static TraceLogClock System();
};

// "<folder>/Logging/<Y>_<M>_<D>_<h>_<m>_<s>.csv", numbers without leading zeros.
QString TraceLogNameFor(const QString &dataFolder, const QDateTime &when);
// The system's long time format without its time-zone part.
QString LongTimeFormatWithoutZone();

namespace TraceLogFormat {
// Line 1 (message 556) and line 2 ("Date", "Time" and the logged columns).
QByteArray HeaderLines(const QStringList &columns);
QByteArray DataLine(const QString &date, const QString &time, const QStringList &values);
} // namespace TraceLogFormat

class TraceLog
{
public:
    // The name a new run takes: `proposed`, or, when a file of that name is already there,
    // the first free "<name>_2.csv", "<name>_3.csv" ... so an earlier log is never emptied.
    static QString FreeName(const QString &proposed);

    // Both write whole lines or nothing: a failed write is cut back to the file's length
    // before it, and a file not ending in a line end gets one before the next line.
    // First sample: creates the folder when missing and a new file holding the header lines
    // and the first data line.
    static bool WriteFirst(const QString &path, const QByteArray &header, const QByteArray &line);
    // Later samples: appends one line; a file that is missing or empty gets the header first.
    static bool Append(const QString &path, const QByteArray &header, const QByteArray &line);
};
