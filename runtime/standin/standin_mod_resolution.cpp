// standin_mod_resolution.cpp - stand-in for mod resolution: no plug-in is
// compiled in, and the audit finds the manifests under its roots but cannot
// read them, so each one is reported as an error (an audit never passes
// without the manifest reader).
#include <filesystem>
#include <system_error>

#include "psx_mod_resolution.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

PSX_STANDIN ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots,
                                                        const std::vector<std::string>& registered)
{
    ModPluginAudit audit;
    for (const std::string& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(root), ec)) {
            audit.errors.push_back(root + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(fs::path(root), ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->path().filename() == "manifest.toml" && it->is_regular_file(type_ec))
                audit.errors.push_back(it->path().string() + ": the manifest reader is not part of this build");
        }
        if (ec) audit.errors.push_back(root + ": " + ec.message());
    }
    audit.undeclared = registered;
    return audit;
}

PSX_STANDIN std::vector<std::string> mod_registered_plugin_ids() { return {}; }

}  // namespace VandroselV4
