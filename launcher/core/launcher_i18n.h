// launcher_i18n.h - the translation hook every shown launcher text passes
// through. This build speaks English only: texts come back unchanged.
#pragma once

/// "en".
const char* launcher_i18n_language(void);
/// The text to show for text; its argument here, an empty text for null.
const char* launcher_i18n_text(const char* text);
