// config_loader_video.cpp - the [video] table of the runtime block
// (resolution, output, frame pacing, image quality, precision geometry and
// movie skipping).
//
// FIXME: the [video] keys are not read into RuntimeConfig yet; its video
// fields keep their initial values. GameConfig::offer_vulkan is read by the
// loading frame on its own.
#include "config_readers.h"

namespace VandroselV4::cfg {

void read_video_table(const toml::value&, const std::filesystem::path&, RuntimeConfig&) {}

}  // namespace VandroselV4::cfg
