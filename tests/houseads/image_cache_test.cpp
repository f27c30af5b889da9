/*
 * Pins down how a house-ad image link becomes a cache file name, then how the images travel
 * between server, disk and memory. The name tests call imageKey, imageStamp and cacheFileName
 * directly on tables of links. The cache tests serve a catalogue from a local server, run an Ads
 * object until both lists are ready, and judge by hit counts, by the files on disk and by each
 * image's colour, which is derived from its path. Catalogues are processed from the last entry to
 * the first, so "11" lands at index 0 of frontBannerTex. Anything planted on disk has to be there
 * before the frames run.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <unordered_map>

#include "houseads/image_cache.h"
#include "platform/storage/files.h"
#include "tests/houseads/houseads_fixture.h"

namespace sky::test {
namespace {

using houseads::cacheFileName;
using houseads::imageKey;
using houseads::imageStamp;

// Gives the raw bytes, so a cache file can be compared with what the server sent. A file that
// cannot be opened reads as an empty string, which then fails the comparison instead of throwing.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The key is the link up to its first '?', the stamp is the number between that and a second '?',
// and the file name is stem, '_', stamp, extension. So "plane.png?12?x" gives stamp 12 and
// "plane_12.png". Text that is not wholly a 32-bit number counts as stamp 0: "12a" does, and so
// does 2147483648, which is not clamped to the maximum.
TEST(ImageCacheNames, KeyStampAndFileNameFollowTheUrl) {
    struct Case {
        std::string url, key;
        // The lowest stamp is written as -2147483647 - 1 in its row because the literal 2147483648
        // is already too big for an int before the minus applies.
        int stamp;
        // In an escaped name '_' and '%' in the stem are escaped as well, so the bare '_' is the
        // one before the stamp. ".my_50%.png" with stamp 3 becomes "%2Emy%5F50%25", then "_3%",
        // then ".png".
        std::string file;
    } cases[] = {
        {"https://cdn.test/a/p.png", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?raw=1", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/plane.png?12", "https://cdn.test/a/plane.png", 12, "plane_12.png"},
        {"https://cdn.test/a/plane.png?12?x", "https://cdn.test/a/plane.png", 12, "plane_12.png"},
        {"https://cdn.test/a/plane.png?-3", "https://cdn.test/a/plane.png", -3, "plane_-3.png"},
        {"https://cdn.test/a/plane.png?+4", "https://cdn.test/a/plane.png", 4, "plane_4.png"},
        {"https://cdn.test/a/plane.png?2147483648", "https://cdn.test/a/plane.png", 0, "plane_0.png"},
        {"https://cdn.test/a/plane.png?2147483647", "https://cdn.test/a/plane.png", 2147483647, "plane_2147483647.png"},
        {"https://cdn.test/a/plane.png?-2147483648", "https://cdn.test/a/plane.png", -2147483647 - 1, "plane_-2147483648.png"},
        {"https://cdn.test/a/plane.png?+2147483647", "https://cdn.test/a/plane.png", 2147483647, "plane_2147483647.png"},
        // Exactly one optional sign.
        {"https://cdn.test/a/p.png?+-5", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?-+5", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?++5", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?--5", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?+", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?-", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?+ 5", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/p.png?", "https://cdn.test/a/p.png", 0, "p_0.png"},
        {"https://cdn.test/a/plane.png?12a", "https://cdn.test/a/plane.png", 0, "plane_0.png"},
        {"https://cdn.test/a/banner", "https://cdn.test/a/banner", 0, "banner_0"},
        {"https://cdn.test/a/my.banner.jpg?5", "https://cdn.test/a/my.banner.jpg", 5, "my.banner_5.jpg"},
        // The extension is the last dot and what follows; a name that is all extension has an
        // empty stem, and a final dot is no extension.
        {"https://cdn.test/a/.png?3", "https://cdn.test/a/.png", 3, "_3.png"},
        {"https://cdn.test/a/x.?3", "https://cdn.test/a/x.", 3, "x._3"},
        {"https://cdn.test/a/a.b.", "https://cdn.test/a/a.b.", 0, "a.b._0"},
        {"https://cdn.test/a/", "https://cdn.test/a/", 0, "_0"},
        // Names a file can hold keep their form, whatever characters they use.
        {"https://cdn.test/a/My%20Plane.png?3", "https://cdn.test/a/My%20Plane.png", 3, "My%20Plane_3.png"},
        {"https://cdn.test/a/p p.png", "https://cdn.test/a/p p.png", 0, "p p_0.png"},
        {"https://cdn.test/a/caf\xc3\xa9.png", "https://cdn.test/a/caf\xc3\xa9.png", 0, "caf\xc3\xa9_0.png"},
        {"https://cdn.test/a/%2e%2e.png?7", "https://cdn.test/a/%2e%2e.png", 7, "%2e%2e_7.png"},
        {"https://cdn.test/a/plane(1)+x.png", "https://cdn.test/a/plane(1)+x.png", 0, "plane(1)+x_0.png"},
        // Only unsafe names are escaped, and then with a '%' after the stamp.
        {"https://cdn.test/a/p\n.png", "https://cdn.test/a/p\n.png", 0, "p%0A_0%.png"},
        {"https://cdn.test/a\\..\\p.png", "https://cdn.test/a\\..\\p.png", 0, "a%5C%2E%2E%5Cp_0%.png"},
        {"https://cdn.test/a/..", "https://cdn.test/a/..", 0, "%2E%2E_0%"},
        {"https://cdn.test/a/.", "https://cdn.test/a/.", 0, "%2E_0%"},
        {"https://cdn.test/a/.hidden.png", "https://cdn.test/a/.hidden.png", 0, "%2Ehidden_0%.png"},
        {"https://cdn.test/a/-rf.png", "https://cdn.test/a/-rf.png", 0, "%2Drf_0%.png"},
        {"https://cdn.test/a/.my_50%.png?3", "https://cdn.test/a/.my_50%.png", 3, "%2Emy%5F50%25_3%.png"},
        {"https://cdn.test/a/p.p\x01g_1", "https://cdn.test/a/p.p\x01g_1", 0, "p_0%.p%01g%5F1"},
        {"https://cdn.test/a/a._3?7", "https://cdn.test/a/a._3", 7, "a_7%.%5F3"},
    };
    // The file name is built from the computed key and stamp, not from the table's columns, so a
    // mistake in either can show up as a wrong file name too.
    for (const Case& c : cases) {
        EXPECT_EQ(imageKey(c.url), c.key) << c.url;
        EXPECT_EQ(imageStamp(c.url), c.stamp) << c.url;
        EXPECT_EQ(cacheFileName(imageKey(c.url), imageStamp(c.url)), c.file) << c.url;
    }
}

// Two different file names, or stamps, never share a cache file: an escaped name never
// coincides with a kept one nor with another escaped one.
TEST(ImageCacheNames, DifferentNamesGetDifferentFiles) {
    // Each side has its own stamp because a clash can come from a stamp that looks like part of a
    // name. "a_7." ends in a dot, so it has no extension and its stamp 3 goes last, while the
    // stamp 7 of "a._3" goes before the extension. The final pair sets a hashed long name against
    // a short one already spelled like a hash.
    struct Pair {
        std::string a;
        int32_t stampA;
        std::string b;
        int32_t stampB;
    } pairs[] = {
        {".x.png", 3, "%2Ex.png", 3},  // an escaped leading dot against the same text kept
        {"a\x01b", 3, "a%01b", 3},      // an escaped control byte against the same text kept
        {"p\n.png", 3, "p%0A.png", 3},
        {"-rf.png", 3, "%2Drf.png", 3},
        {"a\\b.png", 3, "a%5Cb.png", 3},
        {".a%2Eb", 3, "%2Ea.b", 3},  // both escaped: '%' is escaped too
        {"a_7.", 3, "a._3", 7},      // "a_7._3" both, were the extension "._3" kept
        {std::string(300, 'a') + ".png", 2, "%h" + std::string(16, '0') + ".png", 2},
    };
    // The stamps are passed in directly, without a '?' in the link, so each pair tests the naming
    // step alone.
    for (const Pair& p : pairs) {
        std::string nameA = cacheFileName("https://x.test/i/" + p.a, p.stampA);
        std::string nameB = cacheFileName("https://x.test/i/" + p.b, p.stampB);
        SCOPED_TRACE(nameA + " / " + nameB);
        EXPECT_NE(nameA, nameB);
        EXPECT_TRUE(Files::isSafeName(nameA));
        EXPECT_TRUE(Files::isSafeName(nameB));
    }

    // Every file name of up to four bytes from characters that escaping and stamps are made of,
    // at a few stamps: no two meet.
    const std::string alphabet = std::string(".%_-\\E\x01", 7) + "012";
    // The empty name is tested too, and it seeds the rest. With ten characters the lengths 0 to 4
    // give 1 + 10 + 100 + 1000 + 10000 = 11111 names, which at four stamps makes 44444 file names.
    std::vector<std::string> names{""};
    for (size_t from = 0, length = 1; length <= 4; ++length) {
        // The end is fixed before the inner loop appends, so a round extends just the names of the
        // previous length: indices 0 to 1, then 1 to 11, 11 to 111 and 111 to 1111. Indices are
        // used because push_back may move the elements.
        size_t to = names.size();
        for (size_t i = from; i < to; ++i)
            for (char c : alphabet) names.push_back(names[i] + c);
        from = to;
    }
    // Maps a file name to the first name and stamp that produced it, so a clash can report both
    // parties.
    std::unordered_map<std::string, std::string> owner;
    size_t met = 0;
    for (const std::string& element : names)
        for (int32_t stamp : {0, 1, 2, -1}) {
            std::string name = cacheFileName("https://x.test/i/" + element, stamp);
            std::string who = ::testing::PrintToString(element) + " at " + std::to_string(stamp);
            // emplace leaves an existing entry alone and returns it, so on a clash it->second
            // still describes the earlier owner.
            auto [it, fresh] = owner.emplace(name, who);
            // The counter goes up for each problem, but only the first five are printed. Clashes
            // and rejected names share it, and the check after the loops reports the full number.
            if (!fresh && met++ < 5) ADD_FAILURE() << name << " for " << it->second << " and " << who;
            if (!Files::isSafeName(name) && met++ < 5) ADD_FAILURE() << name << " is not safe";
        }
    EXPECT_EQ(met, 0u);
}

TEST(ImageCacheNames, HostileNamesStayInsideTheFolder) {
    // Percent sequences such as "%2e%2e%2f" are not decoded, so they stay plain text within one
    // name. The link with a zero byte needs its explicit length of 21 (15 for the host part, then
    // "p", the zero byte and ".png"), since a plain literal would end at the "p".
    const std::string hostile[] = {
        "https://x.test/..",
        "https://x.test/a/..?1",
        "https://x.test/%2e%2e",
        "https://x.test/%2e%2e%2fprefs.sqlite3",
        "https://x.test/a\\..\\..\\prefs.png",
        std::string("https://x.test/p\0.png", 21),
        "https://x.test/p\n\r\t.png",
        "https://x.test/" + std::string(300, 'a') + ".png",
        "https://x.test/-rf.png",
        "https://x.test/.hidden.png",
        "https://x.test/.png",
        "https://x.test/",
        "https://x.test/caf\xc3\xa9.png",
        "https://x.test/p.png%00.sh",
        "https://x.test/p p.png",
    };
    TestWorld world;
    Files& files = world.engine().service<Files>();
    for (const std::string& url : hostile) {
        std::string name = cacheFileName(imageKey(url), imageStamp(url));
        SCOPED_TRACE(url.substr(0, 60) + " -> " + name);
        EXPECT_TRUE(Files::isSafeName(name));
        EXPECT_LE(name.size(), Files::kMaxNameBytes);
        // A separator left in the name would make the parent something other than the folder
        // itself.
        EXPECT_EQ(files.pathOf(name).parent_path(), files.folder());
        EXPECT_EQ(name, cacheFileName(imageKey(url), imageStamp(url)));  // the same every run
    }
    // Unsafe names keep their stamp and a plain extension.
    // Two folders holding the same name share one file, as plain names do.
    EXPECT_EQ(cacheFileName("https://x.test/a/My%20Plane.png", 0), cacheFileName("https://y.test/b/My%20Plane.png", 0));
    // Over-long names take the hashed form, one per key.
    std::string longName = "https://x.test/a/" + std::string(300, 'a') + ".png";
    EXPECT_TRUE(cacheFileName(longName, 2).starts_with("%h"));
    EXPECT_TRUE(cacheFileName(longName, 2).ends_with("_2%.png"));
    // The hash covers the whole key, folder included, so equal long names from two folders get two
    // files, whereas equal plain names share one.
    EXPECT_NE(cacheFileName(longName, 2), cacheFileName("https://x.test/b/" + std::string(300, 'a') + ".png", 2));
}

// A catalogue whose image links try to leave the folder writes nothing outside it.
TEST(ImageCache, HostileImageLinksWriteOnlyInsideFilesFolder) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"31", w.store("com.o.3"), w.img("%2e%2e%2f%2e%2e%2fescape.png")},
                            {"21", w.store("com.o.2"), w.img("..%2Fprefs.png?3")},
                            {"11", w.store("com.o.1"), w.img("sub/..%5C..%5Cx.png")}});
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    // Walks the whole data directory, not just the cache folder, so a file that landed beside or
    // below the folder is noticed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(w.world.dataDir())) {
        if (!entry.is_regular_file()) continue;
        auto rel = std::filesystem::relative(entry.path(), w.world.dataDir());
        // Exactly two path parts are accepted, "files" and a name. A link that created a
        // subfolder, such as files/sub/x.png, would fail here.
        bool inFiles = rel.begin()->string() == "files" && std::distance(rel.begin(), rel.end()) == 2;
        // Matching by prefix also admits the companion files SQLite may keep next to its database.
        bool prefs = rel.string().rfind("prefs.sqlite3", 0) == 0;
        EXPECT_TRUE(inFiles || prefs) << rel;
    }
    // Shows that the images really were fetched and stored; without this the loop above would also
    // pass on an empty folder.
    EXPECT_EQ(w.world.engine().service<Files>().list().size(), 6u);  // 3 main + 3 back
}

// "raw=1" is not a number, so both links come out as key p.png with stamp 0.
TEST(ImageCache, QueryRawOneAndNoQueryShareOneFile) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"21", w.store("com.o.2"), w.img("p.png?raw=1")}, {"11", w.store("com.o.1"), w.img("p.png")}});
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    Files& files = w.world.engine().service<Files>();
    EXPECT_TRUE(files.exists("p_0.png"));
    EXPECT_EQ(readAll(files.pathOf("p_0.png")), HouseAdsWorld::imageFor("/img/p.png"));
    EXPECT_EQ(w.hits("/img/p.png"), 1);  // the second is served from memory
    ASSERT_EQ(w.ads().frontBannerTex.size(), 2u);
    // Compares the pointers, not the pixels: both positions hold the same texture object.
    EXPECT_EQ(w.ads().frontBannerTex[0], w.ads().frontBannerTex[1]);
}

// The keys differ by folder, so memory has no match for the second link, but both map to
// same_0.png. The entry "11" is processed first, so its picture is the one on disk and the second
// position shows it as well.
TEST(ImageCache, TwoFoldersWithTheSameFileNameShareTheCacheFile) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"21", w.store("com.o.2"), w.img("b/same.png")}, {"11", w.store("com.o.1"), w.img("a/same.png")}});
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    EXPECT_EQ(w.hits("/img/a/same.png"), 1);
    EXPECT_EQ(w.hits("/img/b/same.png"), 0);  // found on disk under the first one's name
    EXPECT_EQ(HouseAdsWorld::colourOf(w.ads().frontBannerTex[1]), HouseAdsWorld::colourOf("/img/a/same.png"));
}

TEST(ImageCache, OnlyIncludedScreenPositionsAreFetched) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"31", w.store("com.o.3"), w.img("3.png")},
                            {"21", w.store("com.o.2"), w.img("2.png")},
                            {"11", w.store("com.o.1"), w.img("1.png")}});
    w.plainBack();
    w.load({{"includedScreenIDs", {2}}});
    ASSERT_TRUE(w.runUntilBothReady());
    auto& tex = w.ads().frontBannerTex;
    ASSERT_EQ(tex.size(), 3u);
    // Positions count from 1 while the vector counts from 0, so position 2 is tex[1]. Excluded
    // positions hold an empty 0x0 texture rather than null, which keeps the later indices in line
    // with their positions.
    for (size_t i : {0u, 2u}) {
        ASSERT_TRUE(tex[i]);
        EXPECT_EQ(tex[i]->width, 0);
        EXPECT_EQ(tex[i]->height, 0);
    }
    EXPECT_EQ(HouseAdsWorld::colourOf(tex[1]), HouseAdsWorld::colourOf("/img/2.png"));
    EXPECT_EQ(w.hits("/img/1.png") + w.hits("/img/3.png"), 0);
}

TEST(ImageCache, WithoutCachingEveryFirstFetchDownloadsAndRewrites) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"11", w.store("com.o.1"), w.img("p.png")}});
    w.plainBack();
    Files& files = w.world.engine().service<Files>();
    ASSERT_TRUE(files.write("p_0.png", std::vector<uint8_t>{1, 2, 3}));
    w.load();
    // Has to be set after load, which creates the Ads object, and before the first frames run, so
    // that it already holds when the images are fetched.
    w.ads().UseCaching = false;
    ASSERT_TRUE(w.runUntilBothReady());
    EXPECT_EQ(w.hits("/img/p.png"), 1);
    EXPECT_EQ(readAll(files.pathOf("p_0.png")), HouseAdsWorld::imageFor("/img/p.png"));
    // A later pass of the same object takes it from memory.
    w.ads().ResetMainBanners();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
    // UseCaching is still off here, so the setting governs the file on disk and not the images
    // held in memory.
    EXPECT_EQ(w.hits("/img/p.png"), 1);
}

TEST(ImageCache, ACacheFileOnDiskAvoidsTheNetworkAndIsTouched) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"11", w.store("com.o.1"), w.img("p.png?4")}});
    w.plainBack();
    Files& files = w.world.engine().service<Files>();
    // The planted file holds a different picture from the one the server gives for p.png, so the
    // colour tells which source was used.
    std::string bytes = HouseAdsWorld::imageFor("/img/other.png");
    ASSERT_TRUE(files.write("p_4.png", std::vector<uint8_t>(bytes.begin(), bytes.end())));
    // Ten days is old enough for a new date to stand out, yet well under the 30 days after which
    // the file would be swept.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 10);
    ASSERT_TRUE(files.setLastWriteTime("p_4.png", old));
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    EXPECT_EQ(w.hits("/img/p.png"), 0);
    EXPECT_EQ(HouseAdsWorld::colourOf(w.ads().frontBannerTex[0]), HouseAdsWorld::colourOf("/img/other.png"));
    auto listed = files.list();
    auto it = std::find_if(listed.begin(), listed.end(), [](const FileEntry& e) { return e.name == "p_4.png"; });
    ASSERT_NE(it, listed.end());
    // Using a cached file renews its date, and the sweep goes by that date, so images still in use
    // are kept. The day of margin avoids comparing exact times.
    EXPECT_GT(it->lastWrite, old + std::chrono::hours(24));
}

// The four planted bytes are no image, so decoding fails and the link is fetched after all,
// replacing the file.
TEST(ImageCache, AnUnreadableCacheFileIsDeletedAndDownloadedAgain) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"11", w.store("com.o.1"), w.img("p.png")}});
    w.plainBack();
    Files& files = w.world.engine().service<Files>();
    ASSERT_TRUE(files.write("p_0.png", std::vector<uint8_t>{'n', 'o', 'p', 'e'}));
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    EXPECT_EQ(w.hits("/img/p.png"), 1);
    EXPECT_EQ(readAll(files.pathOf("p_0.png")), HouseAdsWorld::imageFor("/img/p.png"));
    auto& tex = w.ads().frontBannerTex;
    // The retry appends one more placeholder; position 1 holds the downloaded image.
    ASSERT_EQ(tex.size(), 2u);
    EXPECT_EQ(HouseAdsWorld::colourOf(tex[0]), HouseAdsWorld::colourOf("/img/p.png"));
    EXPECT_EQ(tex[1]->width, 0);
}

TEST(ImageCache, DownloadDataReusesAnImageWhenAnotherKeyHoldsTheNewStamp) {
    HouseAdsWorld w;
    // Slot 1 is fetched first with stamp 3, slot 2 holds stamp 5; the next pass asks slot 1's
    // key with stamp 5 and is served the old image from memory.
    w.mainText = catalogue({{"21", w.store("com.o.2"), w.img("q.png?5")}, {"11", w.store("com.o.1"), w.img("p.png?3")}});
    w.plainBack();
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    TexturePtr first = w.ads().frontBannerTex[0];
    // The stored catalogue is kept reversed, so this is processing order.
    w.ads().MainRootNode = Json::parse(
        catalogue({{"11", w.store("com.o.1"), w.img("p.png?5")}, {"21", w.store("com.o.2"), w.img("q.png?5")}}));
    // The new pass works from the MainRootNode set above; the server's catalogue text still asks
    // for p.png?3.
    w.ads().ResetMainBanners();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
    EXPECT_EQ(w.ads().frontBannerTex[0], first);
    EXPECT_EQ(w.hits("/img/p.png"), 1);
    // No file under the new stamp confirms that the image came from memory and was neither
    // downloaded nor stored again.
    EXPECT_FALSE(w.world.engine().service<Files>().exists("p_5.png"));
}

TEST(ImageCache, FilesUnusedFor30DaysAreSweptOncePerObject) {
    HouseAdsWorld w;
    w.mainText = catalogue({{"11", w.store("com.o.1"), w.img("p.png")}});
    w.plainBack();
    Files& files = w.world.engine().service<Files>();
    // One instant serves for all ages. The sweep runs a little later, so files can only be older
    // by then: one second past 30 days is enough for old.png, and young.png has a day to spare.
    auto now = std::filesystem::file_time_type::clock::now();
    const std::pair<const char*, std::filesystem::file_time_type::duration> ages[] = {
        {"old.png", std::chrono::hours(24 * 30) + std::chrono::seconds(1)},
        {"young.png", std::chrono::hours(24 * 29)},
        {"notes.txt", std::chrono::hours(24 * 400)},
    };
    for (auto [name, age] : ages) {
        ASSERT_TRUE(files.write(name, std::vector<uint8_t>{1}));
        // The date is set after the write, because writing makes the file new again. notes.txt is
        // there to show that the sweep goes by age and not by file type.
        ASSERT_TRUE(files.setLastWriteTime(name, now - age));
    }
    // Links planted in the folder age by their own date and go as links; what they point at stays.
    TempDir outside;
    auto target = outside.path() / "target.png";
    writeFile(target, "keep");
    for (auto [name, days] : {std::pair{"old-link.png", 31}, std::pair{"young-link.png", 1}}) {
        std::filesystem::create_symlink(target, files.folder() / name);
        // The first entry is the access time, left as it is, and the second the modification time.
        // AT_SYMLINK_NOFOLLOW dates the link itself, whereas std::filesystem::last_write_time
        // would follow it and date the target.
        struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - days * 24 * 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (files.folder() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // With a target 100 days old, a sweep that read dates through the links would remove
    // young-link.png too, so its survival shows that the link's own date counts.
    std::filesystem::last_write_time(target, now - std::chrono::hours(24 * 100));
    w.load();
    ASSERT_TRUE(w.runUntilBothReady());
    EXPECT_TRUE(w.ads().CacheSessionCleaned);
    EXPECT_FALSE(files.exists("old.png"));
    EXPECT_FALSE(files.exists("notes.txt"));
    EXPECT_TRUE(files.exists("young.png"));
    EXPECT_TRUE(files.exists("p_0.png"));
    // is_symlink looks at the link and not at its target, so the result does not depend on the
    // target still existing.
    EXPECT_FALSE(std::filesystem::is_symlink(files.folder() / "old-link.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(files.folder() / "young-link.png"));
    EXPECT_EQ(readAll(target), "keep");

    // Not again for this object.
    ASSERT_TRUE(files.write("old.png", std::vector<uint8_t>{1}));
    // At 31 days this file is past the limit, so it survives the next pass only because
    // CacheSessionCleaned is already set on this Ads object.
    ASSERT_TRUE(files.setLastWriteTime("old.png", now - std::chrono::hours(24 * 31)));
    w.ads().ResetMainBanners();
    ASSERT_TRUE(w.runUntil([&] { return w.ads().fronadReady(); }));
    EXPECT_TRUE(files.exists("old.png"));
}

}  // namespace
}  // namespace sky::test
