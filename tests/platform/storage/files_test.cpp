#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/storage/files.h"
#include "tests/support/test_world.h"

// Counts flushes to the disk in this program; every call still reaches the C library's.
namespace {
std::atomic<int> diskFlushes{0};
template <class Fn>
int forward(const char* name, int fd) {
    static auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
    return real ? real(fd) : 0;
}
}  // namespace
// C linkage gives this definition the library's own symbol name, which is what makes calls in the
// program land here.
extern "C" int fsync(int fd) {
    ++diskFlushes;
    return forward<int (*)(int)>("fsync", fd);
}
extern "C" int fdatasync(int fd) {
    ++diskFlushes;
    return forward<int (*)(int)>("fdatasync", fd);
}

namespace sky::test {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that can't be opened also reads as
    // an empty string, so comparing with "" would not prove that it exists.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Files, LiveInTheDataFoldersFilesSubfolder) {
    TestWorld world;
    auto& files = world.engine().service<Files>();
    EXPECT_EQ(files.folder(), world.dataDir() / "files");
    EXPECT_FALSE(files.exists("a.png"));
    EXPECT_TRUE(files.list().empty());  // no folder yet

    ASSERT_TRUE(files.write("a.png", bytes("first")));
    ASSERT_TRUE(files.write("a.png", bytes("second, longer")));
    ASSERT_TRUE(files.write("b_0.jpg", bytes("")));
    EXPECT_TRUE(files.exists("a.png"));
    EXPECT_EQ(readAll(files.pathOf("a.png")), "second, longer");

    auto listed = files.list();
    ASSERT_EQ(listed.size(), 2u);  // no temporaries left behind
    EXPECT_EQ(listed[0].name, "a.png");
    EXPECT_EQ(listed[1].name, "b_0.jpg");

    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    ASSERT_TRUE(files.setLastWriteTime("a.png", old));
    // The time is set 40 days back and checked against 39, which leaves a day of slack for
    // rounding and for the clock moving on.
    auto age = std::filesystem::file_time_type::clock::now() - files.list()[0].lastWrite;
    EXPECT_GT(age, std::chrono::hours(24 * 39));

    EXPECT_TRUE(files.remove("a.png"));
    EXPECT_FALSE(files.exists("a.png"));
    std::string error;
    EXPECT_FALSE(files.remove("a.png", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(files.setLastWriteTime("a.png", old, &error));
}

// A cache write must not wait for the disk (a lost file is downloaded again); the rename still
// means the real name holds the old or the new whole file.
TEST(Files, WritesDoNotWaitForTheDisk) {
    TestWorld world;
    auto& files = world.engine().service<Files>();
    ASSERT_TRUE(files.write("a.png", bytes("old")));
    // Zeroed after the first write, so only replacing an existing file is counted.
    diskFlushes = 0;
    ASSERT_TRUE(files.write("a.png", bytes("new bytes")));
    EXPECT_EQ(diskFlushes.load(), 0);
    EXPECT_EQ(readAll(files.pathOf("a.png")), "new bytes");
    EXPECT_EQ(files.list().size(), 1u);
}

TEST(Files, SubfoldersAreNotListed) {
    TestWorld world;
    auto& files = world.engine().service<Files>();
    ASSERT_TRUE(files.write("top.png", bytes("x")));
    std::filesystem::create_directories(files.folder() / "sub");
    // Written around the store, which refuses names with a slash.
    writeFile(files.folder() / "sub" / "inner.png", "y");
    auto listed = files.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "top.png");
}

TEST(Files, NamesThatCouldLeaveTheFolderAreRefused) {
    TestWorld world;
    auto& files = world.engine().service<Files>();
    writeFile(world.dataDir() / "prefs-like.txt", "keep");
    // The explicit length 3 keeps the zero byte; without it the string would end at "a", an
    // acceptable name. 201 letters is one over the longest name accepted below.
    const std::string hostile[] = {"", ".", "..", "../prefs-like.txt", "a/b.png", "a\\b.png", std::string("a\0b", 3),
                                   "/etc/passwd", ".hidden", std::string(201, 'a'), "-rf", "a\nb.png", "a\x7f.png",
                                   "tab\t.png"};
    for (const std::string& name : hostile) {
        EXPECT_FALSE(Files::isSafeName(name)) << name;
        EXPECT_FALSE(files.write(name, bytes("x"))) << name;
    }
    for (const std::string& name : {std::string(".."), std::string("../prefs-like.txt"), std::string("a/b")}) {
        EXPECT_TRUE(files.pathOf(name).empty()) << name;
        EXPECT_FALSE(files.remove(name)) << name;
    }
    EXPECT_EQ(readAll(world.dataDir() / "prefs-like.txt"), "keep");
    // Percent signs are taken literally: "%2e%2e" is not decoded to "..". A dash is refused only
    // in front, so "plane_-12.png" passes.
    for (const std::string& name : {std::string(200, 'a'), std::string("plane_-12.png"), std::string("a b.png"),
                                    std::string("%2e%2e"), std::string("caf\xc3\xa9"), std::string("My%20Plane_3.png")}) {
        EXPECT_TRUE(Files::isSafeName(name)) << name;
        EXPECT_TRUE(files.write(name, bytes("x"))) << name;
    }
}

// Links planted in the folder, or in its place, lead nowhere: what they point at outside is
// never checked, dated, listed, written or removed, and the sweep cannot reach it.
TEST(Files, NoLinkIsFollowedOutOfTheFolder) {
    namespace fs = std::filesystem;
    TempDir outside;
    auto victim = outside.path() / "victim.txt";
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 100);
    auto reset = [&] {
        writeFile(victim, "keep");
        fs::last_write_time(victim, old);
    };
    auto untouched = [&](const std::string& row) {
        EXPECT_EQ(readAll(victim), "keep") << row;
        EXPECT_LT(fs::last_write_time(victim), old + std::chrono::seconds(1)) << row << ": its date was changed";
    };

    // A link inside files/ under a cache file's name, to a file and to a folder outside.
    for (const char* row : {"file link", "folder link"}) {
        TestWorld world;
        auto& files = world.engine().service<Files>();
        reset();
        ASSERT_TRUE(files.write("real.png", bytes("x")));
        fs::create_symlink(std::string(row) == "file link" ? victim : outside.path(), files.folder() / "p_0.png");
        EXPECT_FALSE(files.exists("p_0.png")) << row;
        std::string error;
        EXPECT_FALSE(files.setLastWriteTime("p_0.png", fs::file_time_type::clock::now(), &error)) << row;
        EXPECT_NE(error.find("no such file"), std::string::npos) << error;
        // Listed as the link, with the link's own date, so the sweep can age it out.
        auto listed = files.list();
        ASSERT_EQ(listed.size(), 2u) << row;
        EXPECT_EQ(listed[0].name, "p_0.png");
        EXPECT_GT(listed[0].lastWrite, old + std::chrono::hours(24)) << row << ": dated by its target";
        EXPECT_EQ(listed[1].name, "real.png");
        untouched(row);
        // Written over: the link is replaced by a file of ours, the target keeps its bytes.
        ASSERT_TRUE(files.write("p_0.png", bytes("image"))) << row;
        EXPECT_FALSE(fs::is_symlink(files.folder() / "p_0.png")) << row;
        EXPECT_EQ(readAll(files.folder() / "p_0.png"), "image");
        untouched(row);
        EXPECT_TRUE(files.remove("p_0.png"));
        untouched(row);
        // A link is removed as itself.
        fs::create_symlink(std::string(row) == "file link" ? victim : outside.path(), files.folder() / "p_0.png");
        EXPECT_TRUE(files.remove("p_0.png")) << row;
        EXPECT_FALSE(fs::is_symlink(files.folder() / "p_0.png")) << row;
        EXPECT_TRUE(fs::exists(victim)) << row;
        untouched(row);
    }

    // files/ itself a link to a folder outside: the store holds nothing and writes nothing.
    {
        TestWorld world;
        auto& files = world.engine().service<Files>();
        reset();
        fs::create_directory_symlink(outside.path(), files.folder());
        EXPECT_FALSE(files.exists("victim.txt"));
        EXPECT_TRUE(files.list().empty());
        EXPECT_TRUE(files.pathOf("victim.txt").empty());
        std::string error;
        EXPECT_FALSE(files.setLastWriteTime("victim.txt", fs::file_time_type::clock::now(), &error));
        EXPECT_FALSE(files.remove("victim.txt"));
        EXPECT_FALSE(files.write("new.png", bytes("x"), &error));
        EXPECT_NE(error.find("is not a folder (a link is not followed)"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(outside.path() / "new.png"));
        untouched("folder is a link");
    }
}

// files/ swapped for a link to a folder outside, and back, while the store works in it: every
// operation works in the folder it opened, so nothing outside is dated, written or listed
// whenever the swap falls.
TEST(Files, AFolderSwappedForALinkMidOperationLeadsNowhere) {
    namespace fs = std::filesystem;
    TempDir outside;
    TestWorld world;
    auto& files = world.engine().service<Files>();
    ASSERT_TRUE(files.write("p_0.png", bytes("ours")));
    writeFile(outside.path() / "p_0.png", "theirs");
    writeFile(outside.path() / "outside.txt", "theirs");
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 100);
    fs::last_write_time(outside.path() / "p_0.png", old);
    auto swap = files.folder().parent_path() / "swap";
    fs::create_directory_symlink(outside.path(), swap);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) ::renameat2(AT_FDCWD, files.folder().c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    });
    bool listedOutside = false;
    for (int i = 0; i < 3000; ++i) {
        files.setLastWriteTime("p_0.png", fs::file_time_type::clock::now());
        files.write("new.png", bytes("x"));
        for (const FileEntry& e : files.list()) listedOutside |= e.name == "outside.txt";
    }
    stop = true;
    swapper.join();

    EXPECT_FALSE(listedOutside);
    EXPECT_FALSE(fs::exists(outside.path() / "new.png"));
    EXPECT_EQ(readAll(outside.path() / "p_0.png"), "theirs");
    EXPECT_LT(fs::last_write_time(outside.path() / "p_0.png"), old + std::chrono::seconds(1));
}

}  // namespace
}  // namespace sky::test
