// readme_package.h - the manifest of the README's "Writing a package"
// example (a bezel image drawn around the picture), read from the README
// itself, so the tests that install it follow what the README says.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace readme_package {

/// The indented lines of the block that follows the heading, unindented;
/// empty when the README has no such block.
inline std::string bezel_manifest()
{
    std::ifstream in(std::filesystem::path(VANDROSEL_SOURCE_DIR) / "README.md", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const size_t at = readme.find("### Writing a package");
    const size_t start = at == std::string::npos ? at : readme.find("\n    format_version", at);
    if (start == std::string::npos) return {};
    std::string out;
    for (size_t pos = start + 1; pos < readme.size();) {
        const size_t end = readme.find('\n', pos);
        const std::string line = readme.substr(pos, end - pos);
        if (!line.empty() && line.rfind("    ", 0) != 0) break;
        out += (line.empty() ? line : line.substr(4)) + "\n";
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

}  // namespace readme_package
