// config_rows.h - table-driven cases for the game.toml loader.
//
// A row is a TOML snippet and one expected outcome: field values (a check on
// the loaded GameConfig), the exact message of a std::runtime_error, or one of
// the TOML library's own errors (a wrong type, a missing key). Each row is
// written as game.toml into a fresh temporary project folder (one holding a
// .git marker, so the project root is that folder) and loaded. In messages,
// "{P}" stands for the absolute path of the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "config_loader.h"

namespace config_test {

namespace fs = std::filesystem;
using VandroselV4::GameConfig;

/// A folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "vandrosel_cfg_XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = fs::canonical(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

/// A TOML document parsed from text.
inline toml::value parse_text(const std::string& text)
{
    std::istringstream in(text);
    return toml::parse(in, "test.toml");
}

/// Every string "{P}" in `text` replaced by `path`.
inline std::string with_path(std::string text, const std::string& path)
{
    for (size_t at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at + path.size()))
        text.replace(at, 3, path);
    return text;
}

/// A [game] table that needs no executable, then a [recompiler] with seeds.
inline const std::string kGame =
    "[game]\nname = \"Test\"\nexe = \"disc/GAME.EXE\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010100\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n";
inline const std::string kRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";
inline const std::string kBase = kGame + kRecompiler;

enum class Expect { Fields, Message, TypeError, MissingKey };

struct Row {
    const char*                            why;
    std::string                            toml;
    Expect                                 expect;
    std::function<void(const GameConfig&)> check;     ///< Fields
    std::string                            message;   ///< Message, with "{P}"
};

inline Row fields(const char* why, std::string toml, std::function<void(const GameConfig&)> check)
{
    return Row{why, std::move(toml), Expect::Fields, std::move(check), {}};
}
inline Row fails(const char* why, std::string toml, std::string message)
{
    return Row{why, std::move(toml), Expect::Message, {}, std::move(message)};
}
inline Row type_error(const char* why, std::string toml)
{
    return Row{why, std::move(toml), Expect::TypeError, {}, {}};
}
inline Row missing_key(const char* why, std::string toml)
{
    return Row{why, std::move(toml), Expect::MissingKey, {}, {}};
}

/// Loads one row's text as `dir`/game.toml and checks the outcome.
inline void run_row(const Row& row, const TempDir& dir)
{
    SCOPED_TRACE(row.why);
    const fs::path file = dir / "game.toml";
    write_file(file, row.toml);
    const std::string path = file.string();
    try {
        GameConfig cfg = VandroselV4::load_game_config(file);
        if (row.expect != Expect::Fields) {
            ADD_FAILURE() << "loaded, but a failure was expected";
            return;
        }
        EXPECT_EQ(cfg.project_root, dir.path());
        row.check(cfg);
    } catch (const toml::type_error& e) {
        EXPECT_EQ(row.expect, Expect::TypeError) << e.what();
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(row.expect, Expect::MissingKey) << e.what();
    } catch (const std::runtime_error& e) {
        if (row.expect == Expect::Message) EXPECT_EQ(std::string(e.what()), with_path(row.message, path));
        else ADD_FAILURE() << "unexpected failure: " << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
}

/// Every row in its own project folder.
inline void run_rows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        TempDir dir;
        fs::create_directory(dir / ".git");
        run_row(row, dir);
    }
}

}  // namespace config_test
