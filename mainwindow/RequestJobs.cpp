/*
 * Ties the object to the window, its QObject parent and owner.
 */
#include "RequestJobs.h"

#include "MainDisp.h"

RequestJobs::RequestJobs(MainDisp &window) : QObject(&window), w(window) {}
