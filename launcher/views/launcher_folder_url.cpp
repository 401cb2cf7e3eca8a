// launcher_folder_url.cpp - a folder the player names as a "file:" address
// the system's file browser opens.
//
// Network shares keep their two leading slashes ("file://server/share");
// drive paths get three ("file:///D:/..."); every byte outside the
// unreserved set, a slash and a drive letter's colon is percent-encoded, so
// the address never carries a space, a '#' or a '?' of the folder's name.
#include <filesystem>
#include <system_error>

#include "views/launcher_views.h"

namespace fs = std::filesystem;

std::string launcher_directory_path_url(const std::string& path)
{
    const bool share = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
    std::string text = fs::path(path).lexically_normal().generic_string();
    for (char& c : text)
        if (c == '\\') c = '/';
    if (share) {
        if (text.empty()) text = "//";
        else if (text.compare(0, 2, "//") != 0) text = (text[0] == '/' ? "/" : "//") + text;
    }
    std::string url = text.compare(0, 2, "//") == 0 ? "file:" : !text.empty() && text[0] == '/' ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' ||
                           (c == ':' && i == 1 && i + 1 < text.size() && text[i + 1] == '/');
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool launcher_directory_url(const char* folder, std::string* url, std::string* error)
{
    url->clear();
    error->clear();
    if (folder == nullptr || folder[0] == '\0') {
        *error = "No folder selected.";
        return false;
    }
    try {
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::path(reinterpret_cast<const char8_t*>(folder)), ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        if (!fs::is_directory(abs, ec)) {
            *error = "The selected folder does not exist.";
            return false;
        }
        *url = launcher_directory_path_url(abs.string());
        return true;
    } catch (const std::exception& e) {
        url->clear();
        *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}
