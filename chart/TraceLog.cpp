#include "TraceLog.h"

#include "core/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>

namespace {

// The system's code page: plain ASCII for the English texts, the locale's own for others.
QByteArray encode(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

// Fields are quoted as they stand: value texts never hold a quote.
QString quoted(const QString &field)
{
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QString listLine(const QStringList &fields)
{
    QString line;
    for (const QString &f : fields)
        line += quoted(f) + QLatin1Char(',');
    return line + QStringLiteral("\r\n");
}

// Writes `bytes` at the end of an open log as one whole piece: a log that does not end in a
// line end (a line cut off by a crash or another program) gets one first, and a write that
// fails part-way is cut back, so the file never holds a broken line and the next line does
// not get glued onto one.
bool appendWhole(QFile &file, QByteArray bytes)
{
    const qint64 before = file.size();
    if (before > 0) {
        char last = 0;
        if (!file.seek(before - 1) || file.read(&last, 1) != 1)
            return false;
        if (last != '\n')
            bytes.prepend("\r\n");
    }
    if (!file.seek(before))
        return false;
    if (file.write(bytes) == bytes.size())
        return true;
    file.resize(before);
    return false;
}

// Unbuffered: what write() reports is what reached the file, so a failed line can be cut back
// at once instead of lingering in a buffer that a later close might still flush.
constexpr QIODevice::OpenMode kLogMode = QIODevice::ReadWrite | QIODevice::Unbuffered;

} // namespace

TraceLogClock TraceLogClock::System()
{
    TraceLogClock clock;
    clock.now = [] { return QDateTime::currentDateTime(); };
    clock.dateText = [](const QDateTime &t) {
        return QLocale::system().toString(t.date(), QLocale::ShortFormat);
    };
    clock.timeText = [](const QDateTime &t) {
        return QLocale::system().toString(t.time(), LongTimeFormatWithoutZone());
    };
    return clock;
}

QString LongTimeFormatWithoutZone()
{
    // Qt's long time format carries the zone ("t"); the log shows the clock time only.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString out;
    bool inQuote = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            inQuote = !inQuote;
        if (!inQuote && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

QString TraceLogNameFor(const QString &dataFolder, const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QString name = QStringLiteral("%1_%2_%3_%4_%5_%6.csv")
                             .arg(d.year())
                             .arg(d.month())
                             .arg(d.day())
                             .arg(t.hour())
                             .arg(t.minute())
                             .arg(t.second());
    return QDir(dataFolder).filePath(QStringLiteral("Logging/") + name);
}

namespace TraceLogFormat {

QByteArray HeaderLines(const QStringList &columns)
{
    QString text = quoted(LoadResString(556)) + QStringLiteral("\r\n");
    text += listLine(QStringList{LoadResString(557), LoadResString(558)} + columns);
    return encode(text);
}

QByteArray DataLine(const QString &date, const QString &time, const QStringList &values)
{
    return encode(listLine(QStringList{date, time} + values));
}

} // namespace TraceLogFormat

QString TraceLog::FreeName(const QString &proposed)
{
    if (!QFileInfo::exists(proposed))
        return proposed;
    const QFileInfo info(proposed);
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool TraceLog::WriteFirst(const QString &path, const QByteArray &header, const QByteArray &line)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // NewOnly: a file that turned up meanwhile is left alone; the next sample appends to it.
    if (!file.open(kLogMode | QIODevice::NewOnly))
        return false;
    return appendWhole(file, header + line);
}

bool TraceLog::Append(const QString &path, const QByteArray &header, const QByteArray &line)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(kLogMode))
        return false;
    // A log whose first sample was lost still starts with its header lines.
    return appendWhole(file, file.size() == 0 ? header + line : line);
}
