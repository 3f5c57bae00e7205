/*
 * Ties the search to its window, which is also its QObject parent.
 */
#include "ConnectionSearch.h"

#include "MainDisp.h"

ConnectionSearch::ConnectionSearch(MainDisp &window) : QObject(&window), w(window) {}

void ConnectionSearch::Setdata_read() {}
