// projection_scale_test.cpp - the field-of-view setting read from a TOML
// file's [video] fov_scale: accepted values, the faithful default, and the
// one-line reason for every value or file it ignores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "projection_scale.h"

namespace {

// Feeds small TOML files to the loader of [video] fov_scale and checks both the number returned
// and the text on standard error. Accepted values and absent keys are silent; a value or file the
// loader turns down gives 1.0 and one line with the reason. TempFile keeps each text on disk for
// the length of a case, and ignored builds the expected line so that the cases state only the
// reason.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text)
    {
        char tmpl[] = "/tmp/vandrosel_fov_XXXXXX";
        const int fd = mkstemp(tmpl);
        path = tmpl;
        if (fd >= 0) {
            // A short or failed write empties path, which the test's ASSERT_FALSE reports before
            // the loader runs.
            if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) path.clear();
            close(fd);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
};

std::string ignored(const std::string& why)
{
    return "vandrosel: [video] fov_scale ignored (" + why + "); using 1.0 (faithful)\n";
}

TEST(ConfigFov, ValuesAndReasons)
{
    // The range is open at 0 and closed at 8. nan gets the range message too, since it fails every
    // ordered comparison.
    const struct {
        const char* why;
        const char* text;
        double scale;
        std::string log;   // the whole standard-error output
    } cases[] = {
        {"a float", "[video]\nfov_scale = 1.25\n", 1.25, ""},
        {"the integer 2", "[video]\nfov_scale = 2\n", 2.0, ""},
        {"the upper limit", "[video]\nfov_scale = 8.0\n", 8.0, ""},
        {"no [video] table", "[audio]\nvolume = 3\n", 1.0, ""},
        {"no fov_scale key", "[video]\nwidth = 3\n", 1.0, ""},
        {"zero", "[video]\nfov_scale = 0\n", 1.0, ignored("must be > 0 and <= 8")},
        {"nine", "[video]\nfov_scale = 9\n", 1.0, ignored("must be > 0 and <= 8")},
        {"negative", "[video]\nfov_scale = -1.5\n", 1.0, ignored("must be > 0 and <= 8")},
        {"infinity", "[video]\nfov_scale = inf\n", 1.0, ignored("must be > 0 and <= 8")},
        {"not a number", "[video]\nfov_scale = nan\n", 1.0, ignored("must be > 0 and <= 8")},
        {"a string", "[video]\nfov_scale = \"wide\"\n", 1.0, ignored("must be a number")},
        {"video is not a table", "video = 3\n", 1.0, ignored("[video] is not a table")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempFile f(c.text);
        ASSERT_FALSE(f.path.empty());
        testing::internal::CaptureStderr();
        // Exact comparison works here: 1.25, 2, 8 and 1 have exact binary forms.
        EXPECT_EQ(psx_projection_scale_load_config(f.path.c_str()), c.scale);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    }
}

TEST(ConfigFov, UnreadableAndBrokenFilesGiveTheFaithfulScale)
{
    const TempFile broken("[video\nfov_scale = 2\n");
    // The name grows from a unique one, so no such file is expected; /tmp in the list is a folder,
    // not a file.
    const std::string missing = broken.path + ".absent";
    for (const std::string& path : {broken.path, missing, std::string("/tmp")}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_projection_scale_load_config(path.c_str()), 1.0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.rfind("vandrosel: [video] fov_scale ignored (", 0), 0u) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;   // the reason names the file
    }
    testing::internal::CaptureStderr();
    // A null path is accepted and logged like other ignored settings, with no file to name.
    EXPECT_EQ(psx_projection_scale_load_config(nullptr), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ignored("no file named"));
}

}  // namespace
