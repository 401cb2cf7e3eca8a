// zip_test.cpp - the ZIP reader: every message from one archive, in the
// order the checks run, the entry-name rules, and the entries that read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/crc32.h"
#include "mods/mod_packages.h"
#include "zip_support.h"

using namespace VandroselV4;
using mods_test::json_text;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// One directory read with everything needed to check it. The image is kept beside the entries
// because reading an entry needs both, and the data of a stored entry points into the image, so it
// must not outlive this object.
struct Listed {
    bool ok = false;
    std::string err;
    std::vector<ZipEntry> entries;
    std::vector<uint8_t> image;
};

// Does not assert success: tests of refused archives look at ok and err themselves, while the
// others assert ok before they index entries.
Listed list(const fs::path& path)
{
    Listed l;
    l.image = mods_test::image_of(path);
    l.ok = read_zip_directory(l.image, l.entries, &l.err);
    return l;
}

// The text of one entry, or the reader's message.
std::string entry_text(const Listed& l, size_t i)
{
    // The bytes are copied into the returned string while d and the image are both alive, so
    // callers may reuse or replace l afterwards.
    ZipEntryData d;
    std::string err;
    // The prefix keeps a failure apart from content: an entry that reads as zero bytes gives an
    // empty string, a refused one gives "error: " and the message. The index is not checked, so
    // callers make sure the entry exists.
    if (!read_zip_entry_data(l.image, l.entries[i], d, &err)) return "error: " + err;
    return std::string(reinterpret_cast<const char*>(d.data), d.size);
}

// A raw archive holding one entry described by the JSON members in entry.
std::string raw(const fs::path& out, const std::string& entry, const std::string& archive_extra = "")
{
    // The pieces are pasted together as text. So archive_extra has to start with its own comma, as
    // in ", \"trailing\": 65536", and entry may hold several objects separated by commas, which is
    // how the duplicate-name rows pass two.
    return "{\"out\": " + json_text(out.string()) + ", \"writer\": \"raw\"" + archive_extra + ", \"entries\": [" +
           entry + "]}";
}

}  // namespace

TEST(ModZip, DirectoryMessagesInCheckOrder)
{
    TempDir dir;
    // 0x08000001 is 134,217,729, one byte over 128 MiB. Two entries declaring it add up to
    // 268,435,458 bytes, two over 256 MiB. The sizes are only declared, so the archive on disk
    // stays tiny.
    const std::string big = std::to_string(0x08000001);
    // The rows follow the order of the reader's checks, and a row's place also fixes its file
    // name. For the second row, a 22-byte end record followed by 65,536 bytes starts 65,558 bytes
    // before the end. A ZIP comment holds at most 65,535 bytes, so a valid end record starts at
    // most 65,557 bytes before it.
    const struct {
        const char* why;
        std::string spec;   ///< empty: a 0-byte file
        const char* message;
    } rows[] = {
        {"a 0-byte file", "", "not a ZIP archive"},
        {"an end record 65,558 bytes before the end",
         raw(dir / "2.zip", "{\"name\": \"a\", \"text\": \"x\"}", ", \"trailing\": 65536"), "ZIP end record is missing"},
        {"4,097 entries", "{\"out\": " + json_text((dir / "3.zip").string()) + ", \"generate\": {\"count\": 4097}}",
         "ZIP central directory is invalid: more than 4,096 entries"},
        {"one more entry counted than written", raw(dir / "4.zip", "{\"name\": \"a\", \"text\": \"x\"}", ", \"end_count\": 2"),
         "ZIP entry record is invalid"},
        {"an encrypted entry", raw(dir / "5.zip", "{\"name\": \"a\", \"text\": \"x\", \"flags\": 1}"),
         "encrypted ZIP entries are not supported"},
        {"method 12", raw(dir / "6.zip", "{\"name\": \"a\", \"text\": \"x\", \"method_id\": 12}"),
         "ZIP compression method is not supported"},
        {"a name running past the image",
         raw(dir / "7.zip", "{\"name\": \"a\", \"text\": \"x\", \"central_name_length\": 60000}"),
         "ZIP entry name is truncated"},
        {"an unsafe name", raw(dir / "8.zip", "{\"name\": \"../x\", \"text\": \"x\"}"), "unsafe ZIP path: ../x"},
        {"two entries over the expanded cap",
         raw(dir / "9.zip", "{\"name\": \"a\", \"uncompressed_size\": " + big + "}, {\"name\": \"b\", \"uncompressed_size\": " +
                                big + "}"),
         "expanded archive exceeds the size limit"},
        {"two entries of one name",
         raw(dir / "10.zip", "{\"name\": \"a\", \"text\": \"x\"}, {\"name\": \"a\", \"text\": \"y\"}"),
         "duplicate ZIP entry name: a"},
        {"one name once with a backslash",
         raw(dir / "11.zip", "{\"name\": \"d/a\", \"text\": \"x\"}, {\"name\": \"d\\\\a\", \"text\": \"y\"}"),
         "duplicate ZIP entry name: d/a"},
        {"a file, then a folder of its name",
         raw(dir / "12.zip", "{\"name\": \"a\", \"text\": \"x\"}, {\"name\": \"a/\"}"), "duplicate ZIP entry name: a/"},
        {"a folder, then a file of its name",
         raw(dir / "13.zip", "{\"name\": \"a/\"}, {\"name\": \"a\", \"text\": \"x\"}"), "duplicate ZIP entry name: a"},
        // A second spelling of a path is the same entry: it would land on the
        // first one's file, and ZIP tools would show the first.
        {"./manifest.toml after manifest.toml",
         raw(dir / "14.zip", "{\"name\": \"manifest.toml\", \"text\": \"x\"}, {\"name\": \"./manifest.toml\", "
                             "\"text\": \"y\"}"),
         "duplicate ZIP entry name: ./manifest.toml (the same path as manifest.toml)"},
        {"x/../manifest.toml after manifest.toml",
         raw(dir / "15.zip", "{\"name\": \"manifest.toml\", \"text\": \"x\"}, {\"name\": \"x/../manifest.toml\", "
                             "\"text\": \"y\"}"),
         "duplicate ZIP entry name: x/../manifest.toml (the same path as manifest.toml)"},
        {"d//a.txt after d/a.txt",
         raw(dir / "16.zip", "{\"name\": \"d/a.txt\", \"text\": \"x\"}, {\"name\": \"d//a.txt\", \"text\": \"y\"}"),
         "duplicate ZIP entry name: d//a.txt (the same path as d/a.txt)"},
        {"a folder's second spelling, then a file of its path",
         raw(dir / "17.zip", "{\"name\": \"./d/\"}, {\"name\": \"d\", \"text\": \"x\"}"),
         "duplicate ZIP entry name: d (the same path as ./d/)"},
    };
    // The archives are written one by one, so a row that fails to build is named by its trace.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // This path is used as it stands for the row without a spec, since the file is written
        // directly and the script is not run.
        fs::path path = dir / "empty.zip";
        if (row.spec.empty()) mods_test::write_file(path, "");
        else {
            ASSERT_TRUE(mods_test::make_zip(dir, row.spec));
            // The name comes from the row's place in the table: the second row has index 1 and was
            // written to 2.zip. A row inserted or moved must have the number in its own spec
            // changed, and so must the rows after it, or the wrong file is read.
            path = dir / (std::to_string(&row - rows + 1) + ".zip");
        }
        const Listed l = list(path);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.err, row.message);
    }
    // The list starts with one default entry so that a failed read which cleared it would show. 21
    // zero bytes are one short of the smallest possible end record, which takes 22.
    std::vector<ZipEntry> untouched{ZipEntry{}};
    std::string err;
    EXPECT_FALSE(read_zip_directory(std::vector<uint8_t>(21, 0), untouched, &err));
    EXPECT_EQ(untouched.size(), 1u) << "the list is left alone on failure";
}

TEST(ModZip, EndRecordSearchAndEntryCounts)
{
    TempDir dir;
    // One spec builds three archives at the accepted edges: the longest comment a 16-bit length
    // allows, exactly 4,096 entries where 4,097 are refused, and an archive with no entries at
    // all.
    ASSERT_TRUE(mods_test::make_zip(
        dir, "[{\"out\": " + json_text((dir / "comment.zip").string()) +
                 ", \"comment_bytes\": 65535, \"entries\": [{\"name\": \"a.txt\", \"text\": \"alpha\"}]},"
                 "{\"out\": " + json_text((dir / "4096.zip").string()) + ", \"generate\": {\"count\": 4096}},"
                 "{\"out\": " + json_text((dir / "none.zip").string()) + ", \"writer\": \"raw\"}]"));
    Listed l = list(dir / "comment.zip");
    ASSERT_TRUE(l.ok) << l.err;
    // Indexing follows, so the count has to be fatal when it is wrong.
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(entry_text(l, 0), "alpha");
    l = list(dir / "4096.zip");
    ASSERT_TRUE(l.ok) << l.err;
    EXPECT_EQ(l.entries.size(), 4096u);
    // The expected text of a generated entry is its own index, so reading the last one shows that
    // the end of a full directory is matched to the right data.
    EXPECT_EQ(entry_text(l, 4095), "4095");
    l = list(dir / "none.zip");
    ASSERT_TRUE(l.ok) << l.err;
    // An empty archive is a success with an empty list, unlike a 0-byte file, which is refused as
    // not being a ZIP archive.
    EXPECT_TRUE(l.entries.empty());
    // A folder listed twice names one folder either way: it passes.
    ASSERT_TRUE(mods_test::make_zip(dir, raw(dir / "folder_twice.zip", "{\"name\": \"d/\"}, {\"name\": \"d/\"}, "
                                                                        "{\"name\": \"d/a\", \"text\": \"x\"}")));
    l = list(dir / "folder_twice.zip");
    ASSERT_TRUE(l.ok) << l.err;
    // Both records of the folder stay in the list and are not merged: d/ twice and d/a make three.
    // Code that walks the entries has to cope with a folder it has already seen.
    EXPECT_EQ(l.entries.size(), 3u);
}

TEST(ModZip, EntryNames)
{
    TempDir dir;
    // Accepted and refused names share one table. The 512-byte and 513-byte rows sit on either
    // side of the length limit, and ./x and a//b show that an untidy path is accepted as long as
    // it stays inside the root.
    const struct {
        const char* what;
        // A whole JSON member rather than a bare name, so that name_hex can carry bytes that are
        // not valid UTF-8. Backslashes pass through two layers of escaping: the first row's \\\\/x
        // in C++ is \\/x in JSON and \/x in the archive, which the reader shows as //x.
        std::string member;   ///< the JSON name member
        bool listed;
        // Null where the name is too long to spell out. Such a row checks the message's prefix, or
        // for an accepted name just the folder flag.
        const char* name;     ///< as listed, or the name the message shows
        // Compared for accepted names only; the value in a refused row has no effect.
        bool directory;
    } rows[] = {
        {"\\/x", "\"name\": \"\\\\/x\"", false, "//x", false},
        {"\\\\x", "\"name\": \"\\\\\\\\x\"", false, "//x", false},
        {"D:x", "\"name\": \"D:x\"", false, "D:x", false},
        {"../x", "\"name\": \"../x\"", false, "../x", false},
        {"a/../../x", "\"name\": \"a/../../x\"", false, "a/../../x", false},
        {".", "\"name\": \".\"", false, ".", false},
        {"513 bytes", "\"name\": \"" + std::string(513, 'n') + "\"", false, nullptr, false},
        {"dir//", "\"name\": \"dir//\"", false, "dir//", true},
        {"invalid UTF-8", "\"name_hex\": \"61ff62\"", false, "a\xff" "b", false},
        {"a 0x01 byte", "\"name_hex\": \"610162\"", false, "a\x01" "b", false},
        {"./x", "\"name\": \"./x\"", true, "./x", false},
        {"a//b", "\"name\": \"a//b\"", true, "a//b", false},
        {"backslashes", "\"name\": \"dir\\\\sub\\\\file.txt\"", true, "dir/sub/file.txt", false},
        {"a folder", "\"name\": \"dir/\"", true, "dir/", true},
        {"512 bytes", "\"name\": \"" + std::string(512, 'n') + "\"", true, nullptr, false},
        {"UTF-8", "\"name\": \"caf\xc3\xa9.txt\"", true, "caf\xc3\xa9.txt", false},
    };
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = dir / ("n" + std::to_string(i++) + ".zip");
        // The text is empty because these rows are about names: the directory is listed and no
        // entry is read.
        ASSERT_TRUE(mods_test::make_zip(dir, raw(path, "{" + row.member + ", \"text\": \"\"}")));
        const Listed l = list(path);
        EXPECT_EQ(l.ok, row.listed) << l.err;
        if (row.listed) {
            ASSERT_EQ(l.entries.size(), 1u);
            if (row.name != nullptr) {
                // Compared after the reader has turned backslashes into slashes, while ./ and
                // doubled slashes are expected to be left as written.
                EXPECT_EQ(l.entries[0].name, row.name);
            }
            EXPECT_EQ(l.entries[0].is_directory, row.directory);
        } else if (row.name != nullptr) {
            // The message shows the name with its backslashes already turned into slashes, which
            // is why both leading-backslash rows expect //x.
            EXPECT_EQ(l.err, std::string("unsafe ZIP path: ") + row.name);
        } else {
            // rfind with position 0 can match only at the start, so this is a prefix test. How the
            // 513-byte name appears in the message is left open.
            EXPECT_EQ(l.err.rfind("unsafe ZIP path: ", 0), 0u);
        }
    }
}

TEST(ModZip, EntryDataMessagesInCheckOrder)
{
    TempDir dir;
    // File names are appended to this as plain text, so it has to end in a path separator.
    const std::string fx = mods_test::zip_fixture("").string();
    // Describes a deflated entry whose compressed bytes come from a fixture. The CRC of 0 is a
    // filler: inflating is expected to fail first, so the checksum is not what these rows report.
    auto stream = [&](const std::string& file, int size) {
        return "{\"name\": \"s\", \"method\": \"deflated\", \"payload_file\": " + json_text(fx + file) +
               ", \"uncompressed_size\": " + std::to_string(size) + ", \"crc\": 0}";
    };
    // Each of these archives has a directory that lists without error, and the fault shows when
    // the entry is read. The fixed_abc stream expands to 3 bytes, so declaring 2 or 4 must fail:
    // the declared size has to match exactly, not merely be large enough.
    const struct {
        const char* why;
        std::string entry;
        const char* message;
    } rows[] = {
        {"local header beyond the image", "{\"name\": \"s\", \"text\": \"x\", \"local_offset\": 100000}",
         "ZIP local entry is invalid"},
        {"local header signature", "{\"name\": \"s\", \"text\": \"x\", \"local_signature\": 1}", "ZIP local entry is invalid"},
        {"payload beyond the image", "{\"name\": \"s\", \"text\": \"x\", \"compressed_size\": 100000, \"uncompressed_size\": 100000}",
         "ZIP entry payload is invalid"},
        {"stored sizes differ", "{\"name\": \"s\", \"text\": \"xy\", \"uncompressed_size\": 3}",
         "stored ZIP entry has inconsistent size"},
        {"bad NLEN", stream("bad_nlen.deflate", 5), "cannot inflate ZIP entry: s"},
        {"over-subscribed code", stream("oversubscribed.deflate", 0), "cannot inflate ZIP entry: s"},
        {"no distance code", stream("zero_distance.deflate", 0), "cannot inflate ZIP entry: s"},
        {"a stream longer than declared", stream("fixed_abc.deflate", 2), "cannot inflate ZIP entry: s"},
        {"a stream shorter than declared", stream("fixed_abc.deflate", 4), "cannot inflate ZIP entry: s"},
        {"compressed size 0",
         "{\"name\": \"s\", \"method\": \"deflated\", \"payload_hex\": \"\", \"uncompressed_size\": 1, \"crc\": 0}",
         "cannot inflate ZIP entry: s"},
        {"a flipped payload byte", "{\"name\": \"s\", \"text\": \"abc\", \"payload_hex\": \"616264\"}",
         "ZIP entry checksum failed: s"},
    };
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path path = dir / ("d" + std::to_string(i++) + ".zip");
        ASSERT_TRUE(mods_test::make_zip(dir, raw(path, row.entry)));
        const Listed l = list(path);
        // Fatal, because a refused directory would leave no entry 0 to read and would mean that
        // the wrong check had fired.
        ASSERT_TRUE(l.ok) << l.err;
        EXPECT_EQ(entry_text(l, 0), std::string("error: ") + row.message);
    }
}

TEST(ModZip, EntriesThatRead)
{
    TempDir dir;
    const std::string fx = mods_test::zip_fixture("").string();
    // The CRC-32 covers the expanded bytes, not the compressed ones. It is worked out here because
    // the payload comes from a fixture and its entry gives no text.
    const uint32_t abc_crc = crc32_compute("abc", 3);
    // r.zip spells out the payloads, sizes and checksums of its deflated entries. dd.zip uses data
    // descriptors, which put the sizes and CRC after the payload, so the local header cannot be
    // relied on for them.
    ASSERT_TRUE(mods_test::make_zip(
        dir, "[" + raw(dir / "r.zip",
                       "{\"name\": \"empty\"}, {\"name\": \"abc\", \"method\": \"deflated\", \"payload_file\": " +
                           json_text(fx + "fixed_abc.deflate") + ", \"uncompressed_size\": 3, \"crc\": " +
                           std::to_string(abc_crc) + "}, {\"name\": \"none\", \"method\": \"deflated\", \"payload_file\": " +
                           json_text(fx + "single_distance.deflate") + ", \"uncompressed_size\": 0, \"crc\": 0}") +
                 ", {\"out\": " + json_text((dir / "dd.zip").string()) +
                 ", \"data_descriptor\": true, \"entries\": [{\"name\": \"t.txt\", \"text\": \"to be or not to be, to be\", "
                 "\"method\": \"deflated\"}, {\"name\": \"s.bin\", \"random\": 5000, \"seed\": 7}]}]"));
    Listed l = list(dir / "r.zip");
    ASSERT_TRUE(l.ok) << l.err;
    EXPECT_EQ(entry_text(l, 0), "") << "a zero-length stored entry passes its CRC-32 of 0";
    EXPECT_EQ(entry_text(l, 1), "abc");
    EXPECT_EQ(entry_text(l, 2), "") << "a single one-bit distance code is accepted";
    l = list(dir / "dd.zip");
    ASSERT_TRUE(l.ok) << l.err;
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(entry_text(l, 0), "to be or not to be, to be") << "sizes and CRC come from the central directory";
    // Read directly instead of through entry_text, because the check below needs the pointer and
    // not a copy of the bytes.
    ZipEntryData d;
    // A null error pointer is accepted here, on a read that succeeds.
    ASSERT_TRUE(read_zip_entry_data(l.image, l.entries[1], d, nullptr));
    EXPECT_EQ(d.size, 5000u);
    // The pointer lies inside the image, so the result stays valid only while the image is alive
    // and unchanged.
    EXPECT_TRUE(d.data >= l.image.data() && d.data < l.image.data() + l.image.size()) << "a stored entry is not copied";
}

TEST(ModZip, HuffmanCodes)
{
    DeflateHuffman h;
    // A length of 0 means that the symbol is unused, so three zeros describe a table with no
    // codes, refused just like an empty list.
    EXPECT_FALSE(build_huffman({0, 0, 0}, h)) << "no code";
    EXPECT_FALSE(build_huffman({}, h));
    // Each one-bit code takes half of the code space, and three would need one and a half times
    // what there is.
    EXPECT_FALSE(build_huffman({1, 1, 1}, h)) << "over-subscribed";
    EXPECT_FALSE(build_huffman({16, 1}, h)) << "a length above 15";
    // One one-bit code fills half of the space and leaves the other half unassigned. This is
    // accepted, and it is what lets the single_distance fixture read.
    ASSERT_TRUE(build_huffman({1}, h)) << "incomplete";
    // These lengths fill the space exactly: 1/4 + 1/2 + 1/8 + 1/8 = 1.
    ASSERT_TRUE(build_huffman({2, 1, 3, 3}, h));
    // Symbols are sorted by code length and then by value: 1 has one bit, 0 has two, and 2 and 3
    // have three each.
    EXPECT_EQ(h.symbol, (std::vector<uint16_t>{1, 0, 2, 3}));
    // Codes: 1 -> 0, 0 -> 10, 2 -> 110, 3 -> 111, each sent most significant
    // bit first; the stream's bits are read from bit 0 of each byte up:
    // 110 0 111 10 is 0xF3 then a 0 bit.
    const uint8_t stream[] = {0xF3, 0x00};
    // The cursor and end are set by hand, and end is one past the last byte. Decoding moves the
    // cursor on, so the four symbols have to come from the same object.
    DeflateBits bits;
    bits.cur = stream;
    bits.end = stream + 2;
    // The four symbols use 3 + 1 + 3 + 2 = 9 bits. Seven zero bits are left in the second byte and
    // would decode as symbol 1 again, so the loop needs its limit of four.
    std::vector<uint16_t> got;
    uint16_t sym = 0;
    while (got.size() < 4 && decode_symbol(bits, h, sym)) got.push_back(sym);
    EXPECT_EQ(got, (std::vector<uint16_t>{2, 1, 3, 0}));
    DeflateBits empty;
    empty.cur = empty.end = stream;
    EXPECT_FALSE(decode_symbol(empty, h, sym)) << "out of input";

    // Starts with one byte in it, so the later check for empty output shows that old contents are
    // dropped and not appended to.
    std::vector<uint8_t> out{1};
    EXPECT_FALSE(inflate_deflate(nullptr, 0, 0, out)) << "an empty stream has no final block";
    const uint8_t stored[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};   // one final empty stored block
    EXPECT_TRUE(inflate_deflate(stored, sizeof stored, 0, out));
    EXPECT_TRUE(out.empty());
    // The low bit marks the final block and the next two give type 3, which DEFLATE reserves.
    const uint8_t type3[] = {0x07};
    EXPECT_FALSE(inflate_deflate(type3, 1, 0, out));
    // The stream is the one accepted above with a size of 0, and just the declared size has
    // changed.
    EXPECT_FALSE(inflate_deflate(stored, sizeof stored, kModFileCapBytes + 1, out)) << "no allocation beyond the cap";
}
