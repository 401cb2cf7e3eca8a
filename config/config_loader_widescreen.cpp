// config_loader_widescreen.cpp - the [widescreen] tables of game.toml (sprite
// tags, cull sites, backdrop, bg2d and dome keys).
//
// FIXME: the [widescreen] tables are not read yet; every widescreen field of
// GameConfig keeps its initial value whatever the file says.
#include "config_readers.h"

namespace VandroselV4::cfg {

void read_widescreen_tables(const LoadContext&, GameConfig&) {}

}  // namespace VandroselV4::cfg
