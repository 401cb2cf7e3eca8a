// texture_image_fuzz.cpp - the replacement image probe and decode on
// arbitrary bytes (PNG through libpng, JPEG through libjpeg-turbo, WebP).
//
// The probe and the decode must agree: an image the probe accepts within
// the decode's budget passes the decode's checks (it may still fail on its
// pixels), an image the decode accepts was accepted by the probe with the
// same size, its pixels are exactly width * height * 4 bytes, and a failed
// decode leaves the record empty. A crash, a hang, a leak or a broken
// promise is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textures/texture_image_decode.h"

namespace {
// The decode's budget: small, so a header announcing a large image is
// refused quickly and the fuzzer spends its time in the readers.
constexpr uint64_t DECODE_BUDGET = 4u << 20;

bool is_pixel_failure(const std::string& e)
{
    return e == "malformed WebP texture image payload" || e == "malformed PNG/JPEG texture image payload" ||
           e == "texture dimensions changed during decode" || e == "texture image allocation failed";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TextureImageProbe probe;
    std::string probe_error;
    const bool probed = texture_image_probe(data, size, DECODE_BUDGET, probe, probe_error);
    if (probed != probe_error.empty()) abort();
    DecodedTextureImage image;
    std::string error;
    const bool decoded = texture_image_decode(data, size, DECODE_BUDGET, image, error);
    if (decoded) {
        if (!probed || image.width != probe.width || image.height != probe.height) abort();
        if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4u) abort();
    } else {
        if (!image.rgba.empty() || image.width != 0 || image.height != 0) abort();
        if (probed ? !is_pixel_failure(error) : error != probe_error) abort();
    }
    return 0;
}
