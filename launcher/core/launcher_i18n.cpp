// launcher_i18n.cpp - the English-only translation hook.
#include "core/launcher_i18n.h"

const char* launcher_i18n_language(void) { return "en"; }
const char* launcher_i18n_text(const char* text) { return text != nullptr ? text : ""; }
