#include "SetValueFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Splits the text into fields: line ends and commas separate, blanks before a field are
// skipped, a quoted field is taken without its quotes.
QList<QByteArray> fieldsOf(const QByteArray &text)
{
    QList<QByteArray> fields;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        QByteArray field;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n && text[i] != '"')
                field += text[i++];
            ++i;
            // A line may end in CR alone.
            while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                ++i;
        } else {
            while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                field += text[i++];
            field = field.trimmed();
            while (i < n && text[i] == '\r')
                ++i;
        }
        fields.append(field);
        if (i < n && (text[i] == ',' || text[i] == '\n'))
            ++i;
        // Blank lines between fields are line ends, not fields.
        while (i < n && (text[i] == '\r' || text[i] == '\n'))
            ++i;
    }
    return fields;
}

bool toInt16(const QByteArray &field, int16_t &value)
{
    if (field.isEmpty())
        return false;
    for (int i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && (c == '-' || c == '+'))))
            return false;
    }
    bool ok = false;
    const int v = field.toInt(&ok);
    if (!ok || v < -32768 || v > 32767)
        return false;
    value = int16_t(v);
    return true;
}

// The file's bytes, read only from a regular file of at most MaxSetValueFileSize bytes: a FIFO
// would block the window, a device or a huge file would never end or eat the memory.
SetValueFileError readBytes(const QString &path, QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? SetValueFileError::NotFound
                                                     : SetValueFileError::Unreadable;
    if (!S_ISREG(st.st_mode))
        return SetValueFileError::Unreadable;
    if (st.st_size > MaxSetValueFileSize)
        return SetValueFileError::TooLarge;
    // Non-blocking and checked again on the open file: it may have been swapped meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return SetValueFileError::Unreadable;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SetValueFileError::Unreadable;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return SetValueFileError::Unreadable;
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        return SetValueFileError::NotFound;
    if (!info.isFile())
        return SetValueFileError::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SetValueFileError::Unreadable;
#endif
    // The file may still grow after the size was looked at.
    bytes = file.read(MaxSetValueFileSize + 1);
    if (bytes.size() > MaxSetValueFileSize)
        return SetValueFileError::TooLarge;
    if (file.error() != QFileDevice::NoError)
        return SetValueFileError::Unreadable;
    return SetValueFileError::None;
}

} // namespace

SetValueFileError ReadSetValueFile(const QString &path, SetValueFileData &data)
{
    QByteArray bytes;
    if (const SetValueFileError error = readBytes(path, bytes); error != SetValueFileError::None)
        return error;
    const QList<QByteArray> fields = fieldsOf(bytes);
    constexpr int needed = 1 + 1 + 6 + (Param::LastUser - Param::FirstUser + 1);
    if (fields.size() < needed)
        return SetValueFileError::Malformed;
    SetValueFileData read;
    int16_t numbers[needed - 1];
    for (int i = 1; i < needed; ++i) {
        if (!toInt16(fields[i], numbers[i - 1]))
            return SetValueFileError::Malformed;
    }
    read.OpClear = numbers[0];
    read.options.Alarm2 = numbers[1];
    read.options.HeatCool = numbers[2];
    read.options.HB = numbers[3];
    read.options.SVsel = numbers[4];
    read.options.OutType = numbers[5];
    read.options.SerialComm = numbers[6];
    for (size_t k = 0; k < read.values.size(); ++k)
        read.values[k] = numbers[7 + k];
    data = read;
    return SetValueFileError::None;
}

QByteArray SetValueFileBytes(const SetValueFileData &data)
{
    QByteArray out = "\"VQ7R\"\r\n";
    auto line = [&out](int v) { out += QByteArray::number(v) + "\r\n"; };
    line(data.OpClear);
    line(data.options.Alarm2);
    line(data.options.HeatCool);
    line(data.options.HB);
    line(data.options.SVsel);
    line(data.options.OutType);
    line(data.options.SerialComm);
    for (int16_t v : data.values)
        line(v);
    return out;
}

SetValueFileData CurrentSetValueFileData()
{
    SetValueFileData d;
    d.options = ModelOp;
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i)
        d.values[size_t(i - Param::FirstUser)] = SetData(i);
    return d;
}
