#include "diag/debug_server.h"

const DebugServerCommand g_dbg_rows_loading[] = {
    {nullptr, nullptr},
};
