// Set-value files (*.vqm): the model tag, the clear-options flag, the six model options
// and set values 11 to 63, one decimal field per line.
#pragma once

#include "DataModel.h"

#include <QString>

#include <array>

struct SetValueFileData
{
    int16_t OpClear = 0;
    ModelOption options;
    std::array<int16_t, Param::LastUser - Param::FirstUser + 1> values{}; // SetData(11) to SetData(63)
};

// Not a regular file (a FIFO, a device, a folder) reads as Unreadable; a file far larger than
// the 61 lines can ever be is TooLarge and not read at all.
enum class SetValueFileError { None, NotFound, Unreadable, Malformed, TooLarge };
constexpr qint64 MaxSetValueFileSize = 64 * 1024;

// Reads a whole file; the result is only complete when the error is None, so callers
// commit nothing of a file that ends early or holds a field that is not a 16-bit number.
SetValueFileError ReadSetValueFile(const QString &path, SetValueFileData &data);
// The file's bytes as the program writes them (ASCII, CR LF after every line).
QByteArray SetValueFileBytes(const SetValueFileData &data);
// The data model's options and set values as a file's content (OpClear 0).
SetValueFileData CurrentSetValueFileData();
