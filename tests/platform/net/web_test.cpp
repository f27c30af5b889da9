/*
 * Checks the web client end to end, then the image decoder and the JSON parser behind it, with
 * good and hostile input. Each web test builds its own TestWorld, asks its Web service for a link
 * and gets back a shared request, which finishes as frames are run, or at once when the link is
 * refused. Http links go to a LocalServer whose handlers play good and bad peers; file links point
 * mostly into the world's data folder. The tests then read the request, the service's count of
 * active requests and the world's log. Settings have to be changed before the request they are
 * meant for.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/net/image.h"
#include "platform/net/json.h"
#include "platform/net/web.h"
#include "tests/platform/net/local_server.h"
#include "tests/support/test_world.h"

namespace sky::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs frames until the request is done or `bound` seconds pass, and returns it either way, so
// callers must check done() or ok() before they rely on the body.
WebRequestPtr fetch(TestWorld& world, const std::string& url, size_t cap = kCatalogueMaxBytes, double bound = 5) {
    auto request = world.engine().service<Web>().get(url, cap);
    runUntil(world.engine(), [&] { return request->done(); }, bound);
    return request;
}

TEST(Web, GetsTextBytesAndImageOverHttpAndFile) {
    TestWorld world;
    LocalServer server;
    std::string png = encodeImage(3, 2, 0x11223344);
    server.on("/hello", [](auto& x) { x.respond(200, "hi there", "text/plain"); });
    server.on("/img.png", [&](auto& x) { x.respond(200, png, "image/png"); });

    auto text = fetch(world, server.url("/hello"));
    ASSERT_TRUE(text->ok()) << text->error();
    EXPECT_EQ(text->text(), "hi there");
    EXPECT_EQ(text->status(), 200);

    auto image = fetch(world, server.url("/img.png"), kImageMaxBytes);
    // Transfer and decoding report apart: ok() speaks for the bytes and imageError() for the
    // picture, so both are checked before the pixels are touched.
    ASSERT_TRUE(image->ok());
    ASSERT_TRUE(image->image()) << image->imageError();
    EXPECT_EQ(image->image()->width, 3);
    EXPECT_EQ(image->image()->height, 2);
    // The colour is packed with red in the top byte and alpha in the lowest: 0x11223344 gives red
    // 0x11 and alpha 0x44.
    EXPECT_EQ(image->image()->rgba[0], 0x11);
    EXPECT_EQ(image->image()->rgba[3], 0x44);

    auto path = world.dataDir() / "some file #1.txt";
    writeFile(path, "from disk");
    std::string link = "file://" + path.string();
    // Each replace takes the first space left, so two calls are needed for the two spaces in the
    // name. The '#' must be escaped too, since a bare one would start a URL fragment and cut the
    // path short.
    link.replace(link.find(' '), 1, "%20");
    link.replace(link.find(' '), 1, "%20");
    link.replace(link.find('#'), 1, "%23");
    auto file = fetch(world, link);
    ASSERT_TRUE(file->ok()) << file->error();
    EXPECT_EQ(file->text(), "from disk");
}

TEST(Web, AwaitedFromASequenceResumesOnceDone) {
    TestWorld world;
    LocalServer server;
    server.on("/x", [](auto& x) { x.respond(200, "x"); });
    auto& object = world.engine().createObject("Waiter");
    struct Waiter : Component {
        std::string got;
        // The link is taken by value so that the coroutine's frame owns it; the caller's temporary
        // string is gone once the starting statement ends.
        Sequence run(std::string url) {
            // Held in a local so that the request lives across the wait; the service drops
            // requests that nobody holds.
            auto request = engine().service<Web>().get(url);
            co_await *request;
            // Copies the text, because the request goes away with the sequence while `got` is read
            // later by the test.
            got = std::string(request->text());
        }
    };
    auto& waiter = object.addComponent<Waiter>();
    waiter.startSequence(waiter.run(server.url("/x")));
    EXPECT_TRUE(runUntil(world.engine(), [&] { return waiter.got == "x"; }));
}

TEST(Web, RefusesOtherSchemesAndControlCharactersAtOnce) {
    TestWorld world;
    for (const std::string& url : std::vector<std::string>{"ftp://127.0.0.1/x", "gopher://x/", "javascript:alert(1)", "/etc/passwd", "",
                            "http://127.0.0.1/a\nb", std::string("http://127.0.0.1/a\0b", 20), "dict://x"}) {
        auto request = world.engine().service<Web>().get(url);
        EXPECT_TRUE(request->done()) << url;
        EXPECT_FALSE(request->error().empty()) << url;
    }
    // Refused requests must not be queued either, or they would still be counted here.
    EXPECT_EQ(world.engine().service<Web>().activeCount(), 0u);
}

// Opens a FIFO's write end if a reader is stuck opening its read end, so a test of a fault that
// blocks in open() ends (and fails) instead of hanging. Waits `grace` before it looks.
class FifoRescue {
public:
    FifoRescue(std::filesystem::path fifo, std::chrono::milliseconds grace) : fifo_(std::move(fifo)) {
        // Started in the constructor's body, when all members exist, because the thread uses the
        // mutex, the condition and the flag at once.
        thread_ = std::thread([this, grace] {
            std::unique_lock lock(mutex_);
            // True means stop() came within the grace time: the thread leaves without ever opening
            // the FIFO, and rescued_ stays false.
            if (stop_cv_.wait_for(lock, grace, [&] { return stop_; })) return;
            while (!stop_) {
                // Opening the write end is what lets a blocked reader's open() return; closing it
                // again gives that reader end of file. O_NONBLOCK makes the open fail at once when
                // there is no reader, so the rescuer cannot get stuck itself.
                int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);  // succeeds only with a reader
                if (fd >= 0) {
                    rescued_ = true;
                    ::close(fd);
                }
                // Keeps looking every 10 ms, since a reader may turn up late or more than once.
                // The wait gives up the mutex, which stop() needs to set the flag.
                stop_cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop_; });
            }
        });
    }
    // Covers a test that leaves early through a failed ASSERT: destroying a thread that is still
    // joinable would end the whole process.
    ~FifoRescue() { stop(); }
    // True when something had the FIFO open for reading after the grace time.
    bool stop() {
        {
            // The flag changes under the mutex so that the thread cannot miss the wake-up between
            // testing it and going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stop_cv_.notify_all();
        // May be called twice, by the test and then by the destructor; the second call finds
        // nothing to join and returns the same answer.
        if (thread_.joinable()) thread_.join();
        return rescued_;
    }

private:
    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

// Runs at most `frames` frames; true when the request was done by then.
bool doneWithin(TestWorld& world, const WebRequestPtr& request, int frames) {
    // Tests done() before each frame, so a finished request costs no frame. The limit is in
    // frames, not time, so a read that blocks inside one is not cut short here.
    for (int i = 0; i < frames && !request->done(); ++i) world.frame();
    return request->done();
}

// File links are read by us, on the frame's thread: only a regular file within the cap, checked
// on the descriptor that is read, so no path trick can turn the read into a wait on a pipe.
TEST(Web, FileLinksReadOnlyARegularFileWithinTheCap) {
    TestWorld world;
    auto d = world.dataDir();
    // a/f is a file and f a FIFO: "L/../f" through the link L -> a/b is a/f to the kernel, and f
    // to anything that folds ".." away as text.
    std::filesystem::create_directories(d / "a" / "b");
    writeFile(d / "a" / "f", "regular");
    // An ASSERT, because without the pipe in place the cases below would pass without proving
    // anything.
    ASSERT_EQ(::mkfifo((d / "f").c_str(), 0600), 0);
    std::filesystem::create_directory_symlink(d / "a" / "b", d / "L");
    // The other way round: M -> c/b, c/g a FIFO, g a file; "M/../g" is the FIFO to the kernel.
    std::filesystem::create_directories(d / "c" / "b");
    ASSERT_EQ(::mkfifo((d / "c" / "g").c_str(), 0600), 0);
    writeFile(d / "g", "decoy");
    std::filesystem::create_directory_symlink(d / "c" / "b", d / "M");
    writeFile(d / "plain.txt", "ok");
    // 100 bytes, read below with a cap of 99: one byte too many is enough to be refused.
    writeFile(d / "big.txt", std::string(100, 'b'));
    // Both rescuers exist before the first request, so a read that blocks on either pipe is let go
    // after about 1.5 seconds.
    FifoRescue rescueF(d / "f", std::chrono::milliseconds(1500));
    FifoRescue rescueG(d / "c" / "g", std::chrono::milliseconds(1500));

    const std::string file = "file://" + d.string();
    // /dev/zero opens without waiting but never ends, and it is not a regular file. The %00 case
    // decodes to a NUL, where a C string would end and name the existing plain.txt, so success
    // there would mean that the link and the opened file differ.
    struct Case {
        std::string url;
        size_t cap;
        std::string text;  // expected body; empty: an error
    } cases[] = {
        {file + "/plain.txt", 100, "ok"},
        {"file://localhost" + d.string() + "/plain.txt", 100, "ok"},
        {file + "/L/../f", 100, "regular"},
        {file + "/M/../g", 100, ""},
        {file + "/f", 100, ""},
        {"file:///dev/zero", 100, ""},
        {file, 100, ""},  // a directory
        {file + "/big.txt", 99, ""},
        {"file://relative/x", 100, ""},
        {"file:///no/such/file", 100, ""},
        {file + "/plain.txt%00.png", 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = world.engine().service<Web>().get(c.url, c.cap);
        ASSERT_TRUE(doneWithin(world, request, 3));
        if (c.text.empty()) {
            EXPECT_FALSE(request->error().empty());
            // A failed read hands on nothing, not even the first 99 bytes of big.txt.
            EXPECT_TRUE(request->bytes().empty());
        } else {
            EXPECT_TRUE(request->ok()) << request->error();
            EXPECT_EQ(request->text(), c.text);
        }
    }
    EXPECT_FALSE(rescueF.stop());  // nobody waited on a FIFO
    EXPECT_FALSE(rescueG.stop());
    EXPECT_EQ(world.engine().service<Web>().activeCount(), 0u);
    EXPECT_TRUE(world.log.contains("net: " + file + "/big.txt: response larger than 99 bytes"));
}

// A file link read from a given folder: only a file directly in it, and no link on the way,
// whether planted before the request or in the folder's place.
TEST(Web, FileLinksFromAFolderFollowNoLink) {
    namespace fs = std::filesystem;
    TestWorld world;
    auto d = world.dataDir();
    auto folder = d / "files";
    writeFile(folder / "ours.png", "ours");
    writeFile(d / "outside.png", "theirs");
    fs::create_symlink(d / "outside.png", folder / "link.png");
    // Points back at the data folder, so linked/files/ours.png and files/ours.png are the same
    // file by two routes.
    fs::create_directory_symlink(d, d / "linked");
    auto& web = world.engine().service<Web>();
    // The folder itself must not be a link, nor the file in it, but a link further up is accepted:
    // from linked/files the read works, from linked it fails. A ".." that leads out of the folder
    // is refused, while a "." is harmless.
    struct Case {
        std::string path;
        // An empty path means that no folder was given, and then links are followed as usual.
        fs::path folder;
        std::string text;  // expected body; empty: an error
    } cases[] = {
        {(folder / "ours.png").string(), folder, "ours"},
        {(folder / "." / "ours.png").string(), folder, "ours"},
        {(folder / "link.png").string(), folder, ""},
        {(folder / "link.png").string(), {}, "theirs"},  // without a folder, links are followed
        {(d / "outside.png").string(), folder, ""},
        {(folder / ".." / "outside.png").string(), folder, ""},
        {(folder / "ours.png").string(), d / "linked", ""},
        {(d / "linked" / "files" / "ours.png").string(), d / "linked" / "files", "ours"},
        {(d / "linked" / "outside.png").string(), d / "linked", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " from " + c.folder.string());
        auto request = web.get("file://" + c.path, 100, c.folder);
        ASSERT_TRUE(doneWithin(world, request, 3));
        if (c.text.empty()) {
            EXPECT_FALSE(request->error().empty());
            EXPECT_TRUE(request->bytes().empty());
        } else {
            EXPECT_TRUE(request->ok()) << request->error();
            EXPECT_EQ(request->text(), c.text);
        }
    }
}

// A file read still completes on a later frame, as a web one does, and can be dropped unread.
TEST(Web, FileLinksAreDoneAtTheNextPoll) {
    TestWorld world;
    writeFile(world.dataDir() / "x.txt", "x");
    auto& web = world.engine().service<Web>();
    auto request = web.get("file://" + (world.dataDir() / "x.txt").string());
    EXPECT_FALSE(request->done());
    world.frame();
    EXPECT_TRUE(request->ok());
    // The returned pointer dies at the end of this statement, yet the service still counts the
    // request until the next frame clears it out.
    web.get("file://" + (world.dataDir() / "x.txt").string());
    EXPECT_EQ(web.activeCount(), 1u);
    world.frame();
    EXPECT_EQ(web.activeCount(), 0u);
}

// Outside text cannot forge a log line through a link or an error.
TEST(Web, LogLinesEscapeTheLink) {
    TestWorld world;
    // %0A decodes to a newline in the file's name. No frame is run before the log is read, so the
    // failed open must be logged within get().
    world.engine().service<Web>().get("file:///no/such%0Anet: forged");
    for (const std::string& line : world.log.texts()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // The link is logged as it was given, with %0A, while the decoded path in the error shows the
    // newline as a backslash and an n.
    EXPECT_TRUE(world.log.contains("net: file:///no/such%0Anet: forged: cannot open /no/such\\nnet: forged: "
                                   "No such file or directory"));
}

// Linux lists the files mapped into a process in /proc/self/maps, a loaded shared library among
// them. If the list cannot be opened the loop does not run and the answer is false.
bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// A run that makes no web request (a flight) never maps libcurl; the first http request does.
// In a fresh process, since other tests here have loaded it already.
TEST(WebDeathTest, LibcurlIsOpenedByTheFirstHttpRequestOnly) {
    // The "threadsafe" style runs the test program anew for the child. The "fast" style only
    // forks, and the child would inherit a libcurl that an earlier test had mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcomes apart: 1 when libcurl was mapped before the http request or
    // the file read failed, 2 when the http request did not map it, 0 when both went right.
    // Nothing has to answer on the port, as the check follows get() directly.
    EXPECT_EXIT(
        {
            TestWorld world;
            Web& web = world.engine().service<Web>();
            writeFile(world.dataDir() / "x.txt", "x");
            auto file = web.get("file://" + (world.dataDir() / "x.txt").string());
            world.runFrames(2);
            bool before = curlMapped() || !file->ok();
            auto http = web.get("http://127.0.0.1:9/");
            std::exit(before ? 1 : curlMapped() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Without the library the game goes on: http and https fail at once with one log line saying
// why, and file links still work.
TEST(Web, WithoutLibcurlHttpIsOffAndFileLinksStillWork) {
    TestWorld world;
    Web& web = world.engine().service<Web>();
    // Must be set before the first http request, which is when the library is opened.
    web.settings.clientLibrary = "libskylane-no-such-curl.so";
    for (const char* url : {"http://127.0.0.1:9/a", "https://127.0.0.1:9/b"}) {
        SCOPED_TRACE(url);
        auto request = web.get(url);
        EXPECT_TRUE(request->done());
        EXPECT_EQ(request->error(), "web client not available");
    }
    EXPECT_EQ(web.activeCount(), 0u);
    size_t said = 0;
    for (const std::string& line : world.log.texts())
        if (line.rfind("net: cannot load libskylane-no-such-curl.so (", 0) == 0) {
            ++said;
            EXPECT_NE(line.find("): http and https requests are off"), std::string::npos) << line;
        }
    EXPECT_EQ(said, 1u) << "said once, not per request";

    writeFile(world.dataDir() / "x.txt", "still here");
    auto file = fetch(world, "file://" + (world.dataDir() / "x.txt").string());
    EXPECT_TRUE(file->ok()) << file->error();
    EXPECT_EQ(file->text(), "still here");
}

TEST(Web, DropsARequestNobodyHolds) {
    TestWorld world;
    LocalServer server;
    server.on("/slow", [&](auto& x) {
        if (server.pause(3)) x.respond(200, "late");
    });
    // Nobody keeps the result. The handler pauses before it answers, so the count falls to zero
    // after one frame because the request was dropped, not because it finished.
    world.engine().service<Web>().get(server.url("/slow"));
    EXPECT_EQ(world.engine().service<Web>().activeCount(), 1u);
    world.frame();
    EXPECT_EQ(world.engine().service<Web>().activeCount(), 0u);
}

// Every hostile answer ends in an error text within its bound, and no body is handed on.
TEST(Web, FaultsEndInAnErrorWithinTheirBound) {
    TestWorld world;
    LocalServer server;
    auto& web = world.engine().service<Web>();
    // Far below the defaults of 10 and 30 seconds, so that the stalling handlers hit a limit
    // within the 3 seconds their cases allow.
    web.settings.connectTimeout = 1;
    web.settings.totalTimeout = 3;
    web.settings.lowSpeedTime = 1;

    // 2 MiB, twice the catalogue cap that the cases below use.
    std::string big(2 << 20, 'x');
    // One byte a second with no stated length: data keeps coming, so only a limit on speed or
    // total time can end it.
    server.on("/drip", [&](auto& x) {
        x.head(200, "text/plain", -1);
        while (x.write("x") && server.pause(1)) {
        }
    });
    server.on("/silent", [&](auto&) { server.pause(10); });
    // Promises 1000 bytes, sends 100 and cuts the connection; the part that did arrive must not be
    // handed on as a body.
    server.on("/reset", [&](auto& x) {
        x.head(200, "text/plain", 1000);
        x.write(std::string(100, 'y'));
        x.reset();
    });
    server.on("/big-length", [&](auto& x) { x.respond(200, big); });
    // States no length, so the excess shows only as the 64 KiB pieces add up. The loop ends early
    // once write() returns false.
    server.on("/big-chunked", [&](auto& x) {
        x.head(200, "text/plain", -1);
        for (size_t at = 0; at < big.size() && x.write(std::string_view(big).substr(at, 64 * 1024)); at += 64 * 1024) {
        }
    });
    // A web answer must not be able to steer the client to a local file, although file links are
    // allowed when asked for directly.
    server.on("/to-file", [](auto& x) { x.redirect("file:///etc/hostname"); });
    server.on("/loop", [](auto& x) { x.redirect("/loop"); });
    server.on("/hop/*", [](auto& x) {
        // Skips the five characters of "/hop/". /hop/5 takes five redirects to reach /hop/0, which
        // is exactly the default limit; /hop/6 needs a sixth and fails.
        int n = std::stoi(x.path().substr(5));
        if (n == 0)
            x.respond(200, "landed");
        else
            x.redirect("/hop/" + std::to_string(n - 1));
    });
    server.on("/404", [](auto& x) { x.respond(404, "no"); });
    server.on("/500", [](auto& x) { x.respond(500, "no"); });

    struct Case {
        std::string path;
        // Some parts leave out the first letter, so that "Transfer" and "transfer" both match.
        std::string errorPart;  // empty: succeeds; else alternatives split by '|'
        double bound;           // real seconds
    };
    const Case cases[] = {
        {"/drip", "Timeout", 3},
        {"/silent", "Timeout", 3},
        {"/reset", "peer|ransfer", 2},
        {"/big-length", "response larger than 1048576 bytes", 2},
        {"/big-chunked", "response larger than 1048576 bytes", 2},
        {"/to-file", "rotocol", 2},
        {"/loop", "redirect", 2},
        {"/hop/5", "", 2},
        {"/hop/6", "redirect", 2},
        {"/404", "HTTP 404", 2},
        {"/500", "HTTP 500", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto started = Clock::now();
        // Waits two seconds past the bound, so that a late request is still measured: /drip may
        // run for 5 seconds here but fails the check below beyond 3.5.
        auto request = fetch(world, server.url(c.path), kCatalogueMaxBytes, c.bound + 2);
        double took = std::chrono::duration<double>(Clock::now() - started).count();
        ASSERT_TRUE(request->done());
        EXPECT_LE(took, c.bound + 0.5);
        if (c.errorPart.empty()) {
            EXPECT_TRUE(request->ok()) << request->error();
            EXPECT_EQ(request->text(), "landed");
        } else {
            bool matched = false;  // any of the '|'-separated parts
            // For "peer|ransfer" the first bar is at 4 and gives "peer"; the next search finds
            // none, so min() takes the length, 12, and gives "ransfer". Then `from` is 13 and the
            // loop ends.
            for (size_t from = 0; from <= c.errorPart.size();) {
                size_t bar = std::min(c.errorPart.find('|', from), c.errorPart.size());
                matched = matched || request->error().find(c.errorPart.substr(from, bar - from)) != std::string::npos;
                from = bar + 1;
            }
            EXPECT_TRUE(matched) << request->error();
            EXPECT_TRUE(request->bytes().empty());
            EXPECT_FALSE(request->image());
        }
    }
}

// Other tests here lean on these values: the hop cases on 5 redirects, and the "larger than
// 1048576 bytes" texts on a cap of 1 << 20.
TEST(Web, DefaultLimitsAreTheDocumentedOnes) {
    WebSettings defaults;
    EXPECT_EQ(defaults.connectTimeout, 10);
    EXPECT_EQ(defaults.totalTimeout, 30);
    EXPECT_EQ(defaults.maxRedirects, 5);
    EXPECT_EQ(kCatalogueMaxBytes, 1u << 20);
    EXPECT_EQ(kImageMaxBytes, 8u << 20);
}

// ---- images

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Builds a PNG signature and header chunk with no image data after it, so a test can state a huge
// size in a few bytes. The literals with zeros in them need explicit lengths, or they would end at
// the first zero. The chunk length 0x0d is 13: four bytes each for width and height and five for
// the format.
std::string pngHeader(uint32_t w, uint32_t h) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    out += std::string("\0\0\0\x0d", 4) + "IHDR";
    // PNG stores numbers with the highest byte first: 100000 becomes 00 01 86 a0.
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xff);
    out += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
    return out;
}

TEST(Image, DecodesPngAndJpegTopRowFirst) {
    // Two rows: red on top, blue below.
    std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 0, 255, 255};
    for (bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "png");
        std::string encoded;
        // The encoder may deliver its output in several pieces, so each one is appended to the
        // string passed as context.
        auto sink = [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append((const char*)data, size_t(size)); };
        // Large enough blocks that the lossy encoder keeps the colours apart.
        std::vector<uint8_t> big(16 * 16 * 4);
        // Rows 0 to 7 copy the red pixel and rows 8 to 15 the blue one, which starts at index 4.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) std::copy_n(&pixels[y < 8 ? 0 : 4], 4, &big[size_t(y * 16 + x) * 4]);
        if (jpeg)
            stbi_write_jpg_to_func(sink, &encoded, 16, 16, 4, big.data(), 95);
        else
            stbi_write_png_to_func(sink, &encoded, 16, 16, 4, big.data(), 64);
        std::string error;
        TexturePtr image = decodeImage(bytesOf(encoded), &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, 16);
        EXPECT_EQ(image->height, 16);
        EXPECT_GT(image->rgba[0], 200);               // top-left red
        // A row is 16 pixels of 4 bytes, 64 in all, so 15 * 64 is the start of the last row and +
        // 2 its blue byte. This holds for the JPEG too, as the decoder returns four channels for
        // both. The bound is 200 rather than 255 because JPEG is lossy.
        EXPECT_GT(image->rgba[15 * 64 + 2], 200);     // bottom-left blue
    }
}

TEST(Image, RefusesWhatIsNotASmallPngOrJpeg) {
    std::string png = encodeImage(8, 8, 0xff00ffff);
    // The width 0x80000000 does not fit a signed 32-bit int, so it must not slip past a size check
    // as a negative number.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "<html>not an image</html>"},
        {"gif", "GIF89a\x01\x00\x01\x00"},
        {"bmp", "BM" + std::string(60, '\0')},
        {"truncated png", png.substr(0, png.size() / 2)},
        {"signature only", png.substr(0, 8)},
        {"huge width", pngHeader(100000, 10)},
        {"4097 high", pngHeader(1, 4097)},
        {"2^31 wide", pngHeader(0x80000000u, 1)},
        {"jpeg magic then junk", std::string("\xff\xd8\xff", 3) + std::string(100, '\x01')},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeImage(bytesOf(c.bytes), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// ---- JSON

TEST(SafeJson, CapsSizeAndDepthAndRejectsNonJson) {
    // nested(2) is "[[]]". Depth 64 passes and 65 fails, which pins the limit. The 100000-deep
    // text is 200000 bytes, well under its cap of 1 << 20, so depth must be what refuses it.
    // Brackets inside a string do not count, even after an escaped quote.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string text;
        size_t maxBytes;
        bool ok;
        // Part of the expected error, looked at only when `ok` is false.
        const char* why;
    } cases[] = {
        {R"({"slots":[{"a":"b"}]})", 100, true, ""},
        {nested(64), 1000, true, ""},
        {nested(65), 1000, false, "deeper"},
        {nested(100000), 1 << 20, false, "deeper"},
        {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"["])", 1000, true, ""},
        {std::string(200, ' ') + "{}", 100, false, "larger"},
        {"<html><body>Moved</body></html>", 1000, false, "not valid"},
        {R"({"slots":[)", 1000, false, "not valid"},
        {"", 10, false, "not valid"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto parsed = parseJsonSafely(c.text, c.maxBytes, kMaxJsonDepth, &error);
        // Prints only the first 40 characters, since one of the texts is 200000 bytes long.
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text.substr(0, 40) << " " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace sky::test
