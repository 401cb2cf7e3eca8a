// Installing, repairing and updating packs with fixture zips, and the
// checked download from a loopback release server.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include "disc/psx_sha256.h"
#include "setup_test_support.h"

using namespace setup_test;

namespace {

class Install : public SetupHostTest {
  protected:
    fs::path root, base;
    void SetUp() override
    {
        SetupHostTest::SetUp();
        root = make_root(tmp / "proj");
        use_root(root);
        base = tmp / "halvesk-cache";
        setenv("HALVESK_TOOLCHAIN_CACHE", base.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    }
    std::string install(const fs::path& zip, int expect)
    {
        char err[512] = "";
        EXPECT_EQ(ch::host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err), expect) << err;
        return err;
    }
};

std::string hex_sha256(const std::string& bytes)
{
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    char out[65];
    for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

TEST_F(Install, TagsAreSanitised)
{
    struct {
        const char* version;
        const char* tag;
    } cases[] = {{"1.0.14", "1.0.14"}, {"1.0.14 (beta)", "1.0.14__beta_"}, {"latest", "offline"}, {"", "offline"},
                 {nullptr, "offline"}, {".", "offline"}, {"..", "offline"}, {".staging-host", "offline"},
                 {"../x", "offline"}, {"a/b", "a_b"}};
    for (auto& c : cases) {
        char tag[80];
        ch::sanitize_toolchain_tag(c.version, tag, sizeof tag);
        EXPECT_STREQ(tag, c.tag) << (c.version ? c.version : "null");
    }
    char tag[80];
    ch::sanitize_toolchain_tag(std::string(100, 'x').c_str(), tag, sizeof tag);
    EXPECT_EQ(std::strlen(tag), 79u);
}

TEST_F(Install, OneLevelDeepInstallsAndActivates)
{
    fs::path zip = make_pack_zip(tmp / "pack.zip", "1.0.14 (beta)");
    install(zip, 1);
    fs::path d = base / "1.0.14__beta_";
    EXPECT_TRUE(fs::is_regular_file(d / "bin/cmake"));
    EXPECT_TRUE(fs::status(d / "bin/cmake").permissions() == (fs::status(d / "bin/cmake").permissions() | fs::perms::owner_exec));
    EXPECT_TRUE(fs::status(d / "python/bin/python3").permissions() ==
                (fs::status(d / "python/bin/python3").permissions() | fs::perms::owner_exec));
    EXPECT_EQ(fs::status(d / "halvesk-toolchain.json").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::read_symlink(base / "latest"), d);
    EXPECT_EQ(fs::read_symlink(root / "toolchain"), d);
    EXPECT_EQ(slurp(root / "toolchain/.vandrosel-bin"), (d / "bin").string() + "\n");
    EXPECT_FALSE(fs::exists(base / ".staging-host"));
    EXPECT_EQ(std::string(ch::g_toolchain_bin), (d / "bin").string());
    EXPECT_EQ(ch::host_getenv("HALVESK_TOOLCHAIN_DIR"), d.string());
}

TEST_F(Install, PackLayoutsAndTags)
{
    struct {
        const char* version;
        const char* prefix;
        int ok;
        const char* folder_or_message;
    } cases[] = {
        {"1.0.14", "", 1, "1.0.14"},
        {"latest", "cmake-clang-v1", 1, "offline"},
        {"none", "cmake-clang-v1", 1, "offline"},
        {"1.0.14", "a/cmake-clang-v1", 0, "Extracted toolchain but cmake was not found."},
    };
    for (auto& c : cases) {
        fs::path zip = make_pack_zip(tmp / "pack.zip", c.version, c.prefix);
        std::string err = install(zip, c.ok);
        if (c.ok)
            EXPECT_TRUE(fs::is_regular_file(base / c.folder_or_message / "bin/cmake")) << c.folder_or_message;
        else
            EXPECT_EQ(err, c.folder_or_message);
        EXPECT_FALSE(fs::exists(base / ".staging-host"));
    }
    char err[256];
    EXPECT_EQ(ch::host_install_toolchain_from_zip((tmp / "none.zip").c_str(), nullptr, nullptr, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "Toolchain zip not found: " + (tmp / "none.zip").string());
    spit(tmp / "bad.zip", "PK not really a zip");
    EXPECT_EQ(ch::host_install_toolchain_from_zip((tmp / "bad.zip").c_str(), nullptr, nullptr, err, sizeof err), 0);
    EXPECT_EQ(std::string(err).rfind("Failed to extract toolchain zip (", 0), 0u) << err;
}

TEST_F(Install, NewerPackPrunesOnlyOlderPacks)
{
    install(make_pack_zip(tmp / "old.zip", "1.0.14"), 1);
    make_pack_dir(base / "1.0.13");               // an older pack left behind
    spit(base / ".keep/bin/cmake", "x");           // dot-folders stay
    spit(base / "Documents/letter.txt", "mine");  // not a pack
    spit(base / "nostamp/bin/cmake", "x");         // no version stamp: not known to be a pack
    fs::create_directories(tmp / "outside");
    make_pack_dir(tmp / "outside/pack");
    fs::create_directory_symlink(tmp / "outside", base / "linked");
    install(make_pack_zip(tmp / "new.zip", "1.0.15"), 1);
    EXPECT_TRUE(fs::exists(base / "1.0.15/bin/cmake"));
    EXPECT_EQ(fs::read_symlink(base / "latest"), base / "1.0.15");
    EXPECT_FALSE(fs::exists(base / "1.0.14"));
    EXPECT_FALSE(fs::exists(base / "1.0.13"));
    EXPECT_TRUE(fs::exists(base / ".keep/bin/cmake"));
    EXPECT_EQ(slurp(base / "Documents/letter.txt"), "mine");
    EXPECT_TRUE(fs::exists(base / "nostamp/bin/cmake"));
    EXPECT_TRUE(fs::exists(tmp / "outside/pack/bin/cmake"));   // never removed through a link
}

TEST_F(Install, DanglingLatestIsRemovedWithTheRepairNote)
{
    fs::path gone = make_pack_dir(tmp / "gone");
    fs::create_directories(base);
    fs::create_directory_symlink(gone, base / "latest");
    fs::remove_all(gone);
    EXPECT_EQ(ch::host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "latest")));
    ASSERT_NE(ch::host_toolchain_repair_note(), nullptr);
    EXPECT_EQ(std::string(ch::host_toolchain_repair_note()).rfind("Removed a broken portable toolchain cache", 0), 0u);

    // A healthy pack behind latest is ready and leaves no note.
    install(make_pack_zip(tmp / "p.zip"), 1);
    ch::g_cli_toolchain_bin[0] = '\0';
    EXPECT_EQ(ch::host_toolchain_is_ready(), 1);
    EXPECT_EQ(ch::host_toolchain_repair_note(), nullptr);
}

TEST_F(Install, UnhealthyActivePackIsSetAside)
{
    fs::path pack = make_pack_dir(tmp / "packs/mine");
    spit(pack / "bin/clang", "#!/bin/sh\nexit 1\n", true);
    setenv("HALVESK_TOOLCHAIN_DIR", pack.c_str(), 1);
    EXPECT_EQ(ch::host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(tmp / "packs/mine.broken/bin/cmake"));
    EXPECT_FALSE(fs::exists(pack));
    ASSERT_NE(ch::host_toolchain_repair_note(), nullptr);
    EXPECT_EQ(std::string(ch::host_toolchain_repair_note()).rfind("Portable toolchain is installed but cannot", 0), 0u);
}

// A program named curl first on the search path, which only notes that it ran.
void fake_curl(const fs::path& dir, const fs::path& marker)
{
    spit(dir / "curl", "#!/bin/sh\necho ran >> '" + marker.string() + "'\nexit 7\n", true);
    setenv("PATH", (dir.string() + ":" + std::getenv("PATH")).c_str(), 1);
}

TEST_F(Install, ModeZeroWithNothingStartsNoDownload)
{
    fake_curl(tmp / "fakebin", tmp / "curl-ran");
    setenv("HALVESK_TOOLCHAIN_RELEASE_URL", "http://127.0.0.1:9/release", 1);
    std::vector<std::string> texts;
    char err[512];
    int r = ch::host_ensure_toolchain_with_progress(
        0, nullptr, err, sizeof err,
        [](void* u, float, const char* t) { static_cast<std::vector<std::string>*>(u)->push_back(t); }, &texts);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(err, "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                      "HALVESK_TOOLCHAIN_DIR.");
    EXPECT_FALSE(fs::exists(tmp / "curl-ran"));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Checking for an existing portable toolchain\xE2\x80\xA6");
    EXPECT_EQ(texts[1], "Repairing broken toolchain cache if needed\xE2\x80\xA6");

    // Mode 0 with a zip installs it; without a project root nothing runs.
    fs::path zip = make_pack_zip(tmp / "p.zip");
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(0, zip.c_str(), err, sizeof err, nullptr, nullptr), 1) << err;
    ch::g_project_root[0] = '\0';
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Project root is not available.");
    EXPECT_FALSE(fs::exists(tmp / "curl-ran"));
}

class Loopback : public Install {
  protected:
    LoopbackServer server;
    std::string zip_bytes;

    void TearDown() override
    {
        ch::host_set_download_limits(nullptr);
        Install::TearDown();
    }
    // Shorter limits for the pack download: its cap, its stall time (s), its
    // retries and their delay (none); the total time and the average rule
    // off unless given.
    void limits(uint64_t cap, int stall_seconds = 30, int retries = 3, int retry_delay_ms = 0, int total_seconds = 0,
                uint32_t min_average = 0, int average_after = 0)
    {
        const ch::HostDownloadLimits l{cap, stall_seconds, retries, retry_delay_ms, total_seconds, min_average,
                                       average_after};
        ch::host_set_download_limits(&l);
    }
    std::string ensure(int expect, int mode = 1)
    {
        char err[512] = "";
        EXPECT_EQ(ch::host_ensure_toolchain_with_progress(mode, nullptr, err, sizeof err, nullptr, nullptr), expect)
            << err;
        return err;
    }

    enum Checksum { NONE, WRONG, RIGHT, SIBLING };

    // Serves a pack stamped with tag (a leading 'v' dropped) at pack (unless
    // not served) and a release reply naming it, its checksum given as chosen
    // (and its size, when not 0).
    void publish(const std::string& tag, Checksum sum, const std::string& pack = "/pack.zip", bool served = true,
                 uint64_t size = 0)
    {
        zip_bytes = slurp(make_pack_zip(tmp / "served.zip", tag[0] == 'v' ? tag.substr(1) : tag));
        if (served) server.serve(pack, zip_bytes);
        std::string sha = sum == WRONG ? std::string(64, 'a') : sum == RIGHT ? hex_sha256(zip_bytes) : "";
        std::string assets = "{\"name\": \"other.zip\", \"browser_download_url\": \"" + server.base() +
                             "/nope\", \"uploader\": {\"name\": \"x\"}},\n    {\"name\": \"" + ch::kToolchainAsset +
                             "\", \"uploader\": {\"login\": \"me\"}, \"browser_download_url\": \"" + server.base() +
                             pack + "\"" + (sha.empty() ? "" : ", \"sha256\": \"" + sha + "\"") +
                             (size == 0 ? "" : ", \"size\": " + std::to_string(size)) + "}";
        if (sum == SIBLING) {
            assets += ",\n    {\"name\": \"" + std::string(ch::kToolchainAsset) +
                      ".sha256\", \"browser_download_url\": \"" + server.base() + "/pack.zip.sha256\"}";
            server.serve("/pack.zip.sha256", hex_sha256(zip_bytes) + "  " + ch::kToolchainAsset + "\n");
        }
        server.serve("/release", "{\n  \"tag_name\": \"" + tag + "\",\n  \"assets\": [\n    " + assets + "\n  ]\n}\n");
        setenv("HALVESK_TOOLCHAIN_RELEASE_URL", (server.base() + "/release").c_str(), 1);
    }
};

TEST_F(Loopback, NewerReleaseIsReportedAndSkipMakesNoRequest)
{
    install(make_pack_zip(tmp / "p.zip", "1.0.14"), 1);
    publish("v1.0.15", NONE);
    char local[64], remote[64];
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_STREQ(local, "1.0.14");
    EXPECT_STREQ(remote, "v1.0.15");
    int before = server.requests();
    EXPECT_GT(before, 0);

    setenv("HALVESK_TOOLCHAIN_SKIP_UPDATE", "1", 1);
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_STREQ(remote, "");
    EXPECT_EQ(server.requests(), before);
    setenv("HALVESK_TOOLCHAIN_SKIP_UPDATE", "0", 1);
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);

    publish("v1.0.14", NONE);
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
}

TEST_F(Loopback, MismatchedChecksumIsRefusedBeforeExtraction)
{
    publish("1.0.15", WRONG);
    char err[512];
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err), "Toolchain download failed its checksum (expected " + std::string(64, 'a') +
                                    ", got " + hex_sha256(zip_bytes) + ").");
    EXPECT_FALSE(fs::exists(base / ".staging-host"));
    EXPECT_FALSE(fs::exists(base / "1.0.15"));
    EXPECT_TRUE(fs::is_empty(temp));   // the work folder is gone

    publish("1.0.15", NONE);   // no checksum at all
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err).find("names no SHA-256"), std::string("The toolchain release ").size()) << err;
    EXPECT_FALSE(fs::exists(base / "1.0.15"));
}

TEST_F(Loopback, MatchingDownloadInstallsAndActivates)
{
    publish("1.0.15", RIGHT);
    char err[512] = "";
    std::vector<std::string> texts;
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(
                  1, nullptr, err, sizeof err,
                  [](void* u, float, const char* t) { static_cast<std::vector<std::string>*>(u)->push_back(t); },
                  &texts),
              1)
        << err;
    EXPECT_TRUE(fs::exists(base / "1.0.15/bin/cmake"));
    EXPECT_EQ(std::string(ch::g_toolchain_bin), (base / "1.0.15/bin").string());
    EXPECT_EQ(texts.back(), "Removing older toolchain installs\xE2\x80\xA6");
    EXPECT_TRUE(fs::is_empty(temp));
}

// A release whose latest-release address only redirects to its page, which
// offers no JSON: the JSON request fails, the header-only request follows
// the redirect and the final address names the tag. The pack then comes from
// the latest-download address, checked against the sibling checksum there.
class RedirectOnly : public Loopback {
  protected:
    // html: the tag page answers a GET with its HTML, as a real release page
    // does; else it refuses a GET.
    void publish_page(const std::string& tag, bool right_sum, bool html = false)
    {
        const std::string asset = ch::kToolchainAsset;
        zip_bytes = slurp(make_pack_zip(tmp / "served.zip", tag.substr(1)));
        server.redirect("/releases/latest", "/releases/tag/" + tag);
        if (html)
            server.serve("/releases/tag/" + tag, "<!DOCTYPE html>\n<html><body><h1>Release " + tag +
                                                     "</h1><a href=\"/releases/download/" + tag + "/" + asset +
                                                     "\">" + asset + "</a></body></html>\n");
        else
            server.head_only("/releases/tag/" + tag);
        for (const std::string& name : {asset, asset + ".sha256"})
            server.redirect("/releases/latest/download/" + name, "/releases/download/" + tag + "/" + name);
        server.serve("/releases/download/" + tag + "/" + asset, zip_bytes);
        server.serve("/releases/download/" + tag + "/" + asset + ".sha256",
                     (right_sum ? hex_sha256(zip_bytes) : std::string(64, 'b')) + "  " + asset + "\n");
        setenv("HALVESK_TOOLCHAIN_RELEASE_URL", (server.base() + "/releases/latest").c_str(), 1);
    }
};

TEST_F(RedirectOnly, TheTagComesFromTheFinalAddressAndTheDownloadIsChecked)
{
    install(make_pack_zip(tmp / "p.zip", "1.0.14"), 1);
    publish_page("v1.0.15", true);
    char local[64], remote[64];
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_STREQ(local, "1.0.14");
    EXPECT_STREQ(remote, "v1.0.15");
    const std::vector<std::string> asked = server.log();
    EXPECT_EQ(asked, (std::vector<std::string>{"GET /releases/latest", "GET /releases/tag/v1.0.15",
                                               "HEAD /releases/latest", "HEAD /releases/tag/v1.0.15"}));

    char err[512] = "";
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_TRUE(fs::exists(base / "1.0.15/bin/cmake"));
    EXPECT_FALSE(fs::exists(base / "1.0.14"));
    EXPECT_TRUE(fs::is_empty(temp));

    publish_page("v1.0.16", false);   // a checksum that does not match: nothing is installed
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err), "Toolchain download failed its checksum (expected " + std::string(64, 'b') +
                                    ", got " + hex_sha256(zip_bytes) + ").");
    EXPECT_FALSE(fs::exists(base / "1.0.16"));
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(RedirectOnly, ATagPageAnsweringGetWithHtmlFallsBackToTheHeaders)
{
    install(make_pack_zip(tmp / "p.zip", "1.0.14"), 1);
    publish_page("v1.0.15", true, true);
    char local[64], remote[64];
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_STREQ(remote, "v1.0.15");
    EXPECT_EQ(server.log(), (std::vector<std::string>{"GET /releases/latest", "GET /releases/tag/v1.0.15",
                                                      "HEAD /releases/latest", "HEAD /releases/tag/v1.0.15"}));
    ensure(1, 2);
    EXPECT_TRUE(fs::exists(base / "1.0.15/bin/cmake"));
    EXPECT_TRUE(fs::is_empty(temp));
}

// A server that fails every request: both requests are made, no version is
// reported and nothing is downloaded; so for a page that answers without
// naming a release (no redirect to a tag).
TEST_F(RedirectOnly, ANoAnswerReportsNoVersionAndDownloadsNothing)
{
    install(make_pack_zip(tmp / "p.zip", "1.0.14"), 1);
    server.fail_all(500);
    setenv("HALVESK_TOOLCHAIN_RELEASE_URL", (server.base() + "/releases/latest").c_str(), 1);
    char local[64], remote[64], err[512] = "";
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_STREQ(remote, "");
    EXPECT_EQ(server.log(), (std::vector<std::string>{"GET /releases/latest", "HEAD /releases/latest"}));
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Toolchain download failed (no release information). Check network / curl.");
    EXPECT_EQ(server.requests(), 4);

    server.fail_all(0);
    server.head_only("/releases/latest");
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Toolchain download failed (no release information). Check network / curl.");
    EXPECT_FALSE(fs::exists(base / ".staging-host"));
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(Loopback, SiblingChecksumAssetIsAccepted)
{
    publish("1.0.16", SIBLING);
    char err[512] = "";
    EXPECT_EQ(ch::host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_TRUE(fs::exists(base / "1.0.16/bin/cmake"));
}

// Replies without a length: a release record past 1 MiB is cut off there
// (and counts as no record, so the header-only request follows); a pack is
// refused past its cap, however much the server would send.
TEST_F(Loopback, RepliesWithoutALengthAreHeldToTheirCaps)
{
    publish("1.0.15", RIGHT);
    server.chunked("/release", std::string(1 << 16, ' '), true);
    char local[64], remote[64];
    install(make_pack_zip(tmp / "p.zip", "1.0.14"), 1);
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_STREQ(remote, "");
    EXPECT_EQ(server.log(), (std::vector<std::string>{"GET /release", "HEAD /release"}));
    EXPECT_STREQ(ensure(0, 2).c_str(), "Toolchain download failed (no release information). Check network / curl.");
    EXPECT_LT(server.chunked_bytes(), 64LL << 20);
    EXPECT_TRUE(fs::is_empty(temp));

    struct {
        const char* version;
        long long cap_minus_size;
        bool endless;
        int ok;
    } cases[] = {{"1.0.16", -1, false, 0}, {"1.0.17", 4096, true, 0}, {"1.0.18", 0, false, 1}};
    for (auto& c : cases) {
        publish(c.version, RIGHT);
        server.chunked("/pack.zip", zip_bytes, c.endless);
        const long long sent_before = server.chunked_bytes();
        const uint64_t cap = static_cast<uint64_t>(static_cast<long long>(zip_bytes.size()) + c.cap_minus_size);
        limits(cap);
        const std::string err = ensure(c.ok, 2);
        EXPECT_EQ(fs::exists(base / c.version / "bin/cmake"), c.ok == 1) << c.version;
        if (c.ok == 0) {
            EXPECT_EQ(err, std::string("Toolchain download stopped: ") + ch::kToolchainAsset + " is larger than " +
                               std::to_string(cap) + " bytes.");
        }
        EXPECT_LT(server.chunked_bytes() - sent_before, 64LL << 20);
        EXPECT_TRUE(fs::is_empty(temp));
    }
}

// A pack download that stalls ends with curl's own words in the message
// (never on the terminal) after its retries, each a fresh request; a stall
// that passes leaves a download that installs.
TEST_F(Loopback, AStalledPackEndsWithAMessageAndARetryStartsAfresh)
{
    publish("1.0.15", RIGHT);
    server.stall("/pack.zip");
    limits(uint64_t(1) << 30, 1, 1);
    testing::internal::CaptureStderr();
    std::string err = ensure(0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Toolchain download failed (curl exit 28: Operation too slow.", 0), 0u) << err;
    EXPECT_NE(err.find(" seconds). Check network / curl.", err.size() - 33), std::string::npos) << err;
    EXPECT_EQ(said.find("curl:"), std::string::npos) << said;
    const std::vector<std::string> asked = server.log();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /pack.zip"), 2);
    EXPECT_TRUE(fs::is_empty(temp));

    publish("1.0.15", RIGHT);
    server.stall("/pack.zip", 1);
    ensure(1);
    EXPECT_TRUE(fs::exists(base / "1.0.15/bin/cmake"));
    EXPECT_TRUE(fs::is_empty(temp));

    // An answer that is no passing trouble is not asked again.
    publish("1.0.16", RIGHT, "/gone.zip", false);
    const size_t before = server.log().size();
    testing::internal::CaptureStderr();
    err = ensure(0, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("curl:"), std::string::npos);
    EXPECT_EQ(err, "Toolchain download failed (curl exit 22: The requested URL returned error: 404). Check network "
                   "/ curl.");
    EXPECT_EQ(server.log().size(), before + 2);   // the release record and one try of the pack
}

// Without a pack the update check asks nothing, even of a silent address; a
// check waiting on one ends when it is cancelled from another thread, and a
// cancel that came before a check does not stop it.
TEST_F(Loopback, TheUpdateCheckAsksNothingWithoutAPackAndEndsWhenCancelled)
{
    server.silent("/release");
    setenv("HALVESK_TOOLCHAIN_RELEASE_URL", (server.base() + "/release").c_str(), 1);
    char local[64], remote[64];
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_EQ(server.requests(), 0);

    install(make_pack_zip(tmp / "p.zip", "1.0.14"), 1);
    std::atomic<bool> returned{false};
    int answer = -1;
    std::thread check([&] {
        answer = ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote);
        returned = true;
    });
    for (int i = 0; i < 1000 && server.requests() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    while (!returned && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
        ch::host_toolchain_update_cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    check.join();
    // Below the 15 s an uncancelled check waits on the silent address.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(answer, 0);
    EXPECT_STREQ(local, "1.0.14");
    EXPECT_STREQ(remote, "");
    EXPECT_EQ(server.log(), (std::vector<std::string>{"GET /release"}));   // no header-only request after a cancel

    publish("v1.0.15", NONE);
    ch::host_toolchain_update_cancel();
    EXPECT_EQ(ch::host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
}

// A pack that trickles at 1,500 bytes a second (above the stall limit, so
// curl alone would wait for all of it) ends with a message once its average
// falls short, or once the total time is spent: tried once, its bytes shown
// as they came, nothing left in the temporary folder.
TEST_F(Loopback, ATrickleEndsWithAMessageWithinItsLimits)
{
    const std::string body(1 << 20, 'x');
    struct {
        int total_seconds;
        uint32_t min_average;
        int average_after;
        const char* said;
    } cases[] = {{0, 4096, 2, " a second on average, below the 4.0 KiB a second it needs. Check network / curl, or "
                              "install from a toolchain zip."},
                 {3, 1000, 2, "Toolchain download stopped: it did not finish within 3 s ("}};
    for (const auto& c : cases) {
        publish("1.0.15", RIGHT, "/slow.zip", false, body.size());
        server.trickle("/slow.zip", body, 1500);
        limits(uint64_t(1) << 30, 30, 3, 0, c.total_seconds, c.min_average, c.average_after);
        const size_t asked_before = server.log().size();
        std::vector<std::pair<float, std::string>> shown;
        char err[512] = "";
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ch::host_ensure_toolchain_with_progress(
                      1, nullptr, err, sizeof err,
                      [](void* u, float f, const char* t) {
                          static_cast<std::vector<std::pair<float, std::string>>*>(u)->emplace_back(f, t);
                      },
                      &shown),
                  0);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
        const std::string message = err;
        EXPECT_EQ(message.rfind("Toolchain download stopped: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_EQ(server.log().size(), asked_before + 2) << "the release record and one try of the pack";
        bool bytes_shown = false;
        float most = 0.0f;
        for (const auto& [fraction, text] : shown) {
            bytes_shown = bytes_shown ||
                          (text.find(" of 1.0 MiB") != std::string::npos && text.find(" 0 bytes") == std::string::npos);
            most = std::max(most, fraction);
        }
        EXPECT_TRUE(bytes_shown);
        EXPECT_GT(most, 0.10f);
        EXPECT_LT(most, 0.45f);
        EXPECT_TRUE(fs::is_empty(temp));
    }
}

// A cancel from another thread ends the download at once wherever it waits:
// on the release record, in the middle of the pack, between two tries. The
// curl goes (the server sees its connection close), the work folder too; a
// cancel that came before an operation does not stop it.
TEST_F(Loopback, ACancelEndsTheDownloadAtOnceWhereverItWaits)
{
    enum Where { RECORD, PACK, BETWEEN_TRIES };
    for (const Where where : {RECORD, PACK, BETWEEN_TRIES}) {
        SCOPED_TRACE(where);
        publish("1.0.15", RIGHT);
        if (where == RECORD) server.silent("/release");
        if (where == PACK) server.trickle("/pack.zip", std::string(1 << 20, 'x'), 1500);
        if (where == BETWEEN_TRIES) server.stall("/pack.zip");
        limits(uint64_t(1) << 30, 1, 3, where == BETWEEN_TRIES ? 60000 : 0);
        std::atomic<bool> returned{false};
        char err[512] = "";
        std::thread job([&] {
            EXPECT_EQ(ch::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
            returned = true;
        });
        auto asked = [&](const std::string& what) {
            const std::vector<std::string> log = server.log();
            return std::find(log.begin(), log.end(), what) != log.end();
        };
        auto reached = [&] {
            return where == RECORD ? asked("GET /release")
                   : where == PACK ? server.trickled_bytes() > 0
                                   : asked("GET /pack.zip");
        };
        for (int i = 0; i < 1000 && !reached(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A stalled try ends after its second; the wait for the next try follows.
        if (where == BETWEEN_TRIES) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const auto t0 = std::chrono::steady_clock::now();
        while (!returned && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
            ch::host_toolchain_download_cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        job.join();
        // Below what an uncancelled wait takes: 15 s on the silent release
        // address, minutes of the pack's trickle, a minute to the next try.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_STREQ(err, "Toolchain download cancelled.");
        EXPECT_TRUE(fs::is_empty(temp));
        for (int i = 0; i < 1000 && server.trickling(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(server.trickling());
    }
    publish("1.0.15", RIGHT);
    ch::host_toolchain_download_cancel();
    ensure(1);
    EXPECT_TRUE(fs::exists(base / "1.0.15/bin/cmake"));
}

// The start's sweep of work folders: a folder (or link) named for a process
// that is gone, or for one that runs another program, goes, without following a
// link inside it or in its place; the folder of a process of this program,
// this one's own and names of another form stay.
TEST_F(SetupHostTest, TheSweepRemovesOnlyWorkFoldersNoRunOfThisProgramHolds)
{
    auto ended_pid = [] {
        const pid_t p = fork();
        if (p == 0) _exit(0);
        waitpid(p, nullptr, 0);
        return p;
    };
    const pid_t gone = ended_pid(), gone_too = ended_pid();
    const pid_t ours = fork();   // this program, still running
    if (ours == 0) {
        for (;;) pause();
    }
    pid_t other = -1;   // another program
    const char* sleep_argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, const_cast<char**>(sleep_argv), environ), 0);

    const fs::path outside = tmp / "outside";
    spit(outside / "keep.txt", "mine");
    auto folder = [&](long pid) { return temp / ("vandrosel-tc-" + std::to_string(pid)); };
    spit(folder(gone) / ch::kToolchainAsset, "partial");
    fs::create_directory_symlink(outside, folder(gone) / "link");
    fs::create_directory_symlink(outside, folder(gone_too));
    spit(folder(other) / "curl-messages.txt", "");
    spit(folder(ours) / "curl-messages.txt", "");
    spit(folder(getpid()) / "curl-messages.txt", "");
    for (const char* name : {"vandrosel-tc-", "vandrosel-tc-12x", "vandrosel-tc-latest-7.json", "vandrosel-tc-0"})
        spit(temp / name / "x", "x");

    ch::host_sweep_stale_download_folders();
    kill(ours, SIGKILL);
    kill(other, SIGKILL);
    waitpid(ours, nullptr, 0);
    waitpid(other, nullptr, 0);

    for (long pid : {long(gone), long(gone_too), long(other)})
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder(pid)))) << pid;
    EXPECT_EQ(slurp(outside / "keep.txt"), "mine");
    for (long pid : {long(ours), long(getpid())}) EXPECT_TRUE(fs::exists(folder(pid) / "curl-messages.txt")) << pid;
    for (const char* name : {"vandrosel-tc-", "vandrosel-tc-12x", "vandrosel-tc-latest-7.json", "vandrosel-tc-0"})
        EXPECT_TRUE(fs::exists(temp / name / "x")) << name;
}

}  // namespace
