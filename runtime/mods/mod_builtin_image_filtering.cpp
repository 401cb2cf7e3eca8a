// mod_builtin_image_filtering.cpp - the built-in plug-in
// "psx.image-filtering": asks the host for smoothing and the texture and FMV
// filters at activation, and again, applied at once, when one of its options
// changes. Registered before main.
#include "mods/host_enhancements.h"
#include "psx_mod_api.h"

static void image_request(void)
{
    static const char* const kPackage = "psx.enhancement.image-filtering";
    char smoothing[16], texture[16], fmv[16];
    psx_mod_option_value(kPackage, "image-filtering", "smoothing", smoothing, sizeof smoothing);
    psx_mod_option_value(kPackage, "image-filtering", "texture_filtering", texture, sizeof texture);
    psx_mod_option_value(kPackage, "image-filtering", "fmv_filtering", fmv, sizeof fmv);
    psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing), psx_host_enh_parse_texture_filter(texture),
                               psx_host_enh_parse_fmv_filter(fmv));
}

static int image_option_changed(const char*, const char*)
{
    image_request();
    return psx_host_enh_apply_live();
}

__attribute__((constructor)) static void register_image_filtering_plugin(void)
{
    psx_mod_register_activation_plugin("psx.image-filtering", image_request);
    psx_mod_register_option_changed_plugin("psx.image-filtering", image_option_changed);
}
