#include "diag/debug_server.h"

const DebugServerCommand g_dbg_rows_mods[] = {
    {nullptr, nullptr},
};
