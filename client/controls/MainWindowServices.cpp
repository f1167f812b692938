/*
 * Holds the one process-wide main-window services pointer, which is null until set.
 */
#include "client/controls/MainWindowServices.h"

namespace {
TMainWindowServices* g_services = nullptr;
}

TMainWindowServices* MainWindowServices() { return g_services; }

void SetMainWindowServices(TMainWindowServices* services) { g_services = services; }
