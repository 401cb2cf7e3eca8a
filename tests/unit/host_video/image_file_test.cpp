// image_file_test.cpp - the picture file reader behind the bezel artwork
// and the window icon: what a file's header says is bounded before its
// pixels are decoded, and a file that is no regular file is refused at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/vram_png.h"
#include "video/image_file.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder that is deleted with its contents when the test ends, also when an assertion
// returns early. The path stays empty if the folder could not be made, so a test checks that
// before using it.
struct Folder {
    fs::path path;
    Folder()
    {
        std::string t = (fs::temp_directory_path() / "image-file-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer, and the
        // finished name is copied only on success.
        if (mkdtemp(t.data()) != nullptr) path = t;
    }
    ~Folder()
    {
        // The error-code overload reports a failed removal here and does not throw it out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Returns the path it was given, so a table row can create its file and name it in one expression.
// The checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
fs::path write_picture(const fs::path& at, int w, int h)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3, 0x40), png;
    EXPECT_TRUE(vram_png_encode_stored(rgb.data(), w, h, &png));
    std::FILE* f = std::fopen(at.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        EXPECT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
        std::fclose(f);
    }
    return at;
}

}  // namespace

TEST(ImageFile, TheHeaderIsBoundedAndOnlyARegularFileIsRead)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const fs::path pipe = dir.path / "pipe.png";
    // Nothing opens the other end for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The pictures are one pixel thick, which keeps them small and shows that the limit applies to
    // each side, not to the area.
    const struct {
        const char* why;
        fs::path file;
        std::string refusal;   // empty: read
    } cases[] = {
        {"8192 a side is read", write_picture(dir.path / "edge.png", 8192, 1), ""},
        {"one more is refused before its pixels", write_picture(dir.path / "wide.png", 8193, 1),
         "the picture is 8193 x 1 pixels, more than 8192 a side"},
        {"so is a tall one", write_picture(dir.path / "tall.png", 1, 8193),
         "the picture is 1 x 8193 pixels, more than 8192 a side"},
        {"a FIFO is not waited on", pipe, "is a FIFO, not a regular file"},
        {"a folder", dir.path, "is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        std::string why;
        const bool read = host_image_load_rgba(c.file.string(), &px, &w, &h, &why);
        EXPECT_EQ(read, c.refusal.empty()) << why;
        if (c.refusal.empty()) {
            // Four bytes a pixel although the file was written with three: 8192 x 1 gives 32768
            // bytes.
            EXPECT_EQ(px.size(), static_cast<size_t>(w) * h * 4);
        } else {
            // A refusal names the file first, then the reason, and leaves the pixel buffer empty.
            EXPECT_EQ(why, c.file.string() + ": " + c.refusal);
            EXPECT_TRUE(px.empty());
        }
    }
}
