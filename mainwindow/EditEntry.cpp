#include "EditEntry.h"

#include "MainDisp.h"

EditEntry::EditEntry(MainDisp &window) : QObject(&window), w(window) {}
