// Where the program keeps its files, and its millisecond clock.
#pragma once

#include <QString>

#include <cstdint>

// The executable's folder.
QString ProgramFolder();
// The folder for "Logging", "Setdata" and the chart settings files: the program folder
// when it can be written, else the per-user data folder (a system-wide install).
QString DataFolder();
// Tests and special starts: use this folder as the program folder ("" = the executable's).
void SetProgramFolderOverride(const QString &folder);

// Milliseconds from a fixed point, monotonic, wrapping at 2^32 like the system counter.
uint32_t MsClock();
