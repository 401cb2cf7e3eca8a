/* mod_api_c_test.c - the plug-in interface compiled as C: every declaration
 * of psx_mod_api.h must be plain C, and a C caller reaches the entry points. */
#include "psx_mod_api.h"

int mod_api_c_register(const char* id, void (*fn)(void));

int mod_api_c_register(const char* id, void (*fn)(void))
{
    return psx_mod_register_activation_plugin(id, fn);
}
