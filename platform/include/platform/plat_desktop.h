/*
** plat_desktop.h -- what the desktop offers a program beyond its windows:
** whether native file dialogs can be shown at all.
*/
#ifndef PLATFORM_PLAT_DESKTOP_H
#define PLATFORM_PLAT_DESKTOP_H

/* True when the desktop can show native file dialogs: its file-chooser
** portal has an owner on the session bus (only asked when the session names
** a bus, so no bus is ever started for the question), or a "zenity"
** program is on PATH. */
bool plat_desktop_file_dialog_available(void);

#endif
