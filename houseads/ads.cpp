/*
 * Builds two lists of promotions, a main one and a back-screen one, each from a JSON catalogue. A
 * pass parses its catalogue, filters by installed apps, fills a list of ad links and one of image
 * links in step, then fetches the images one after another from memory, the disk cache or the web.
 * It ends by raising its ready flag, and a reset does nothing until that flag is up. The package
 * list must be read before the passes start, because both filters use it. Once both flags are up,
 * old cache files are removed, one time per object.
 */
#include "houseads/ads.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "houseads/catalogue.h"
#include "houseads/image_cache.h"
#include "houseads/load_jar_class.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/net/json.h"
#include "platform/net/log_text.h"
#include "platform/net/web.h"
#include "platform/storage/files.h"
#include "platform/storage/prefs.h"

namespace sky {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Blank text gives an empty string; without that early return substr() would throw on npos.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// Empty parts are kept: "a,,b" gives three parts and an empty string gives one, so callers must
// skip blanks themselves.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

using houseads::Promotion;
using houseads::slotsOf;

// An image link without a scheme is read relative to its catalogue's folder.
std::string resolveImageLink(const std::string& catalogue, const std::string& link) {
    if (contains(link, "://")) return link;
    std::string base = houseads::imageKey(catalogue);
    // A catalogue at dir/list.json with the link a.png gives dir/a.png. Without a slash in the
    // catalogue's key, the link stays as it is.
    size_t slash = base.rfind('/');
    return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + link;
}

void logFault(const std::string& text) { Log::info("houseads: " + text); }

// The prefix must be in lower case, since only the text is lowered. The cast matters because
// std::tolower() is undefined for negative char values.
bool startsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

// ---- instance and lifecycle

Ads* Ads::Instance(Engine& engine) { return engine.singleton<Ads>().get(); }

void Ads::awake() { engine().singleton<Ads>() = Ref<Ads>(this); }

void Ads::start() {
    UpdateInstalledPackages();
    startSequence(getFrontAds({}));
    startSequence(getBackScreenAds(false));
}

std::string Ads::catalogueLink(const std::string& setting) const {
    // A setting with a scheme is used unchanged; any other is a path below the assets folder.
    if (contains(setting, "://")) return setting;
    return houseads::fileLink(engine().config().assetsDir / setting);
}

void Ads::UpdateInstalledPackages() {
    logingDebugger("Updating Installed packages");
    _InstalledApps.clear();
    std::string answers[2] = {LoadJarClass::FetchAllPackages("com.quillorn.", engine()),
                              LoadJarClass::FetchAllPackages("com.doz.", engine())};
    if (answers[0].empty() && answers[1].empty()) return;
    for (const std::string& answer : answers) {
        if (answer.empty()) continue;
        std::string list = trim(answer);
        // Trimming comes first, so that this takes the separator and not a line break: "a,b," plus
        // a newline ends as "a,b".
        if (!list.empty()) list.pop_back();  // the separator after the last name
        for (const std::string& part : split(list, ',')) {
            // A blank name would match every link and hide every promotion.
            if (std::string name = trim(part); !name.empty()) _InstalledApps.push_back(name);
        }
    }
}

// With no installed names this is false for every link, so nothing is filtered.
bool Ads::isInstalled(const std::string& adurl) const {
    return std::any_of(_InstalledApps.begin(), _InstalledApps.end(),
                       [&](const std::string& app) { return contains(adurl, app); });
}

// ---- main list

Sequence Ads::getFrontAds(std::vector<bool> checkAlreadyInstalled) {
    // An empty vector marks a first pass. A re-run receives one flag per slot, true where the
    // filter had emptied the slot and is now to be lifted. Taken here because the vector is filled
    // further down.
    const bool receivedFlags = !checkAlreadyInstalled.empty();
    const std::string link = catalogueLink(frontURL);

    // A catalogue parsed earlier is reused, so a re-run goes straight to reading it.
    if (!MainRootNode) {
        WebRequestPtr request = engine().service<Web>().get(link, kCatalogueMaxBytes);
        co_await *request;
        if (!request->ok()) co_return;  // the web client logged why; nothing retries
        std::string why;
        auto parsed = parseJsonSafely(request->text(), kCatalogueMaxBytes, kMaxJsonDepth, &why);
        if (!parsed) {
            logFault("main catalogue " + logText(link) + ": " + logText(why));
            co_return;
        }
        MainRootNode = houseads::reversedCatalogue(*parsed);
    }

    // Read every promotion once; a broken one ends the pass where it stands.
    std::string why;
    auto read = houseads::readMainPromotions(*MainRootNode, why);
    if (!read) {
        logFault("main catalogue: " + why);
        co_return;
    }
    const std::vector<Promotion>& entries = *read;
    auto filtered = [&](const Promotion& p) {
        // Slots count from 1 and flags from 0. A slot beyond the flags keeps its filter on.
        size_t index = size_t(p.slot - 1);
        bool filterOff = receivedFlags && index < checkAlreadyInstalled.size() && checkAlreadyInstalled[index];
        return !filterOff && isInstalled(p.adurl);
    };

    auto grouped = houseads::groupPromotions(entries, BundleID, filtered, why);
    // No result means a fault in the data; a group without candidates is a valid result and is
    // handled below.
    if (!grouped) {
        logFault("main catalogue: " + why);
        co_return;
    }
    const std::vector<PkgInputs>& groups = *grouped;

    bool anyEmpty = false;
    for (const PkgInputs& group : groups) {
        // In a first pass the flags line up with the slots: groups of 2, 0 and 1 candidates give
        // false, true, false, and the re-run lifts the filter for slot 2 alone.
        checkAlreadyInstalled.push_back(group.SlotIDs().empty());
        anyEmpty = anyEmpty || group.SlotIDs().empty();
    }
    // The receivedFlags test limits this to a single re-run. Nothing has been added to the ad
    // lists yet, so the re-run starts from the same state.
    if (anyEmpty && !receivedFlags) {
        startSequence(getFrontAds(checkAlreadyInstalled));
        co_return;
    }
    // Still empty after the re-run: only this app is promoted there. Positions must stay one
    // per slot, so only the last slot may go without.
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
        if (groups[i].SlotIDs().empty()) {
            logFault("main catalogue: slot " + std::to_string(i + 1) + " has no promotion");
            co_return;
        }
    }

    // Selection: the candidate at each slot's rotation pointer.
    Prefs& prefs = engine().service<Prefs>();
    const bool persist[5] = {isAd1, isAd2, isAd3, isAd4, isAd5};
    houseads::MainSelection selection = houseads::selectMain(
        entries, groups, BundleID, filtered, [&](const std::string& key) { return prefs.getInt(key, 0); }, persist);
    // Written ahead of the fault test, so pointers returned along with a fault are saved too.
    for (const auto& [key, pointer] : selection.writes) prefs.setInt(key, pointer);
    if (!selection.fault.empty()) {
        logFault("main catalogue: " + selection.fault);
        co_return;
    }
    // Link and image are added together, which lets one index serve both lists.
    for (size_t i : selection.chosen) {
        frontAdURL.push_back(entries[i].adurl);
        frontAdImgURL.push_back(resolveImageLink(link, *entries[i].imgurl));
    }

    // Images: excluded positions keep an empty placeholder.
    for (size_t i = 0; i < frontAdURL.size();) {
        frontBannerTex.push_back(std::make_shared<Texture>());
        // The listed positions count from 1, and an empty list includes them all.
        bool included = includedScreenIDs.empty() ||
                        std::find(includedScreenIDs.begin(), includedScreenIDs.end(), int(i + 1)) != includedScreenIDs.end();
        if (!included) {
            ++i;
            continue;
        }
        ImageFetch fetched;
        co_await fetchImage(frontAdImgURL[i], true, fetched);
        if (fetched.retry) continue;
        frontBannerTex[i] = fetched.image;
        ++i;
    }

    co_await endOfFrame();
    // Must be raised before AdCompletion(), which tests both ready flags.
    _frontadReady = true;
    _frontAdLastUpate = float(engine().clock().time);
    AdCompletion();
}

// ---- back-screen list

Sequence Ads::getBackScreenAds(bool checkAlreadyInstalled) {
    const std::string link = catalogueLink(bacURL);
    if (!BackscreenRootNode) {
        WebRequestPtr request = engine().service<Web>().get(link, kCatalogueMaxBytes);
        co_await *request;
        if (!request->ok()) co_return;
        std::string why;
        auto parsed = parseJsonSafely(request->text(), kCatalogueMaxBytes, kMaxJsonDepth, &why);
        if (!parsed) {
            logFault("back-screen catalogue " + logText(link) + ": " + logText(why));
            co_return;
        }
        // Keeps only the slots, wrapped under "slots" again so that the tree still has the shape
        // of a catalogue.
        BackscreenRootNode = Json{{"slots", slotsOf(*parsed)}};
    }

    // The links found so far are handed over because a re-run adds to the lists instead of
    // rebuilding them.
    houseads::BackListing listing = houseads::listBackScreen(
        *BackscreenRootNode, backAdBannerURL, checkAlreadyInstalled, [&](const std::string& adurl) { return isInstalled(adurl); });
    for (size_t i = 0; i < listing.links.size(); ++i) {
        backAdBannerURL.push_back(std::move(listing.links[i]));
        backAdURL.push_back(resolveImageLink(link, listing.images[i]));
    }
    if (!listing.fault.empty()) {
        logFault("back-screen catalogue: " + listing.fault);
        co_return;
    }

    // With a limit of 3 and two links found, one re-run follows; its true flag rules out another.
    if (!checkAlreadyInstalled && int(backAdBannerURL.size()) < LimitBackAd) {
        startSequence(getBackScreenAds(true));
        co_return;
    }

    Device& device = engine().service<Device>();
    int count = int(backAdBannerURL.size());
    for (int i = 0; i < count; ++i) {
        // A Fisher-Yates shuffle: each place draws from itself and those after it. Both lists swap
        // the same pair, or links would lose their images.
        int j = device.randomRange(i, count);
        std::swap(backAdBannerURL[size_t(i)], backAdBannerURL[size_t(j)]);
        std::swap(backAdURL[size_t(i)], backAdURL[size_t(j)]);
    }

    for (int i = 0; i < LimitBackAd;) {
        if (size_t(i) >= backAdURL.size()) {
            logFault("back-screen catalogue: only " + std::to_string(backAdURL.size()) + " promotions");
            co_return;
        }
        ImageFetch fetched;
        co_await fetchImage(backAdURL[size_t(i)], false, fetched);
        // i stays where it is: the unreadable cache file has been removed, so the next fetch of
        // this link goes to the web.
        if (fetched.retry) continue;
        // A null image is added as well, which keeps the textures in step with the links.
        backAdTex.push_back(fetched.image);
        ++i;
    }

    co_await endOfFrame();
    _backReady = true;
    _backAdLastUpate = float(engine().clock().time);
    AdCompletion();
}

// ---- images

bool Ads::DownloadData(const std::string& URL, int TimeStamp) const {
    if (!CachedURLs.contains(URL)) return true;
    return std::none_of(CachedURLs.begin(), CachedURLs.end(), [&](const auto& e) { return e.second == TimeStamp; });
}

// Stores both maps under one key. A null texture is stored too, so a later fetch with the same key
// and stamp gets null back instead of starting a new request.
void Ads::SetCachedTexture(const std::string& URL, int TimeStamp, TexturePtr DLTexture) {
    CachedTextures[URL] = std::move(DLTexture);
    CachedURLs[URL] = TimeStamp;
}

// The url is a copy that lives in the coroutine, while out refers to the caller's variable, so the
// caller has to wait for the end. A set retry asks for the same link again; a null image without
// it is final.
Sequence Ads::fetchImage(std::string url, bool main, ImageFetch& out) {
    // A catalogue from the web must not make us read our own files; only a local one may.
    if (startsWithNoCase(url, "file:") && !startsWithNoCase(catalogueLink(main ? frontURL : bacURL), "file:")) {
        logFault(std::string(main ? "main" : "back-screen") + " catalogue: a file link from the web is refused: " +
                 logText(url));
        co_return;
    }
    const std::string key = houseads::imageKey(url);
    const int stamp = houseads::imageStamp(url);
    if (!DownloadData(key, stamp)) {
        auto it = CachedTextures.find(key);
        out.image = it == CachedTextures.end() ? nullptr : it->second;
        co_return;
    }

    Files& files = engine().service<Files>();
    const std::string name = houseads::cacheFileName(key, stamp);
    const bool fromFile = UseCaching && files.exists(name);
    if (fromFile) {
        if (main) logingDebugger("A local file was found and caching is enabled! (Main)");
    } else if (main) {
        logingDebugger("Re-downloading (main) banner from URL: " + url);
    }
    // The cache file is read from files/ itself: a link planted there since the check is refused.
    WebRequestPtr request = fromFile ? engine().service<Web>().get(houseads::fileLink(files.pathOf(name)),
                                                                   kImageMaxBytes, files.folder())
                                     : engine().service<Web>().get(url, kImageMaxBytes);
    co_await *request;

    TexturePtr image = request->image();
    if (fromFile) {
        if (!image) {
            std::string why;
            // Retry is asked for only after the removal worked. Otherwise the same file would be
            // found each time and the caller would loop without end.
            if (files.remove(name, &why)) {
                out.retry = true;
                co_return;
            }
            logFault("cannot remove unreadable cache file " + name + ": " + logText(why));
        } else {
            std::string why;
            // A used file gets a new write time, because OldCacheCleanFunc() judges age by it;
            // without this, images in regular use would expire too.
            if (!files.setLastWriteTime(name, std::filesystem::file_time_type::clock::now(), &why))
                logingDebugger(std::string(main ? "Korva Image (Main)" : "Korva Image (Backscreen)") +
                               " File IO Exception with set last write time: " + why);
        }
    } else if (image) {
        // Only bytes that decode are kept, so a bad download never poisons the cache.
        if (main) logingDebugger("Korva Image (Main) WritingAllBytes!");
        std::string why;
        if (!files.write(name, request->bytes(), &why)) logFault("cannot write cache file " + name + ": " + logText(why));
    } else if (request->ok()) {
        // Covers a download that succeeded but did not decode.
        logFault("image " + logText(url) + ": " + logText(request->imageError()));
    }
    SetCachedTexture(key, stamp, image);
    out.image = image;
}

// ---- operations

std::string Ads::GetAdURL(int bannerIndex, bool isBack) const {
    const auto& list = isBack ? backAdBannerURL : frontAdURL;
    // Positions count from 1, so 1 reads element 0. Zero, negative and too large values give an
    // empty link, as does a call made before the pass has filled the list.
    if (bannerIndex < 1 || size_t(bannerIndex) > list.size()) return {};
    return list[size_t(bannerIndex - 1)];
}

TexturePtr Ads::GetAdTexture(int bannerIndex, bool isBack) const {
    const auto& list = isBack ? backAdTex : frontBannerTex;
    // Same range rule as GetAdURL(), with null for a position out of range.
    if (bannerIndex < 1 || size_t(bannerIndex) > list.size()) return nullptr;
    return list[size_t(bannerIndex - 1)];
}

void Ads::ResetMainBanners() {
    // A running pass indexes these lists between its waits, so clearing them under it would leave
    // its index out of range. The flag is lowered at once, which also turns away a second reset
    // until the new pass is done.
    if (!_frontadReady) return;
    _frontadReady = false;
    frontAdURL.clear();
    frontAdImgURL.clear();
    frontBannerTex.clear();
    startSequence(getFrontAds({}));
}

void Ads::ResetBackscreenBanners() {
    // The same guard as for the main list; false starts a first pass, which may still ask for its
    // own re-run.
    if (!_backReady) return;
    _backReady = false;
    backAdBannerURL.clear();
    backAdURL.clear();
    backAdTex.clear();
    startSequence(getBackScreenAds(false));
}

// The parameter is held in the coroutine, which keeps the request alive until it has finished; the
// result is not looked at.
Sequence Ads::awaitAndRelease(WebRequestPtr request) { co_await *request; }

void Ads::FuncReq(std::string url) { startSequence(awaitAndRelease(engine().service<Web>().get(url))); }

void Ads::AdCompletion() {
    // Both passes call this, and the one that finishes second starts the cleaning.
    if (_frontadReady && _backReady && !CacheSessionCleaned) OldCacheCleanFunc();
}

void Ads::OldCacheCleanFunc() {
    // Set before the work, so later completions after a reset do not clean again.
    CacheSessionCleaned = true;
    Files& files = engine().service<Files>();
    if (files.folder().empty()) return;
    auto now = std::filesystem::file_time_type::clock::now();
    auto maxAge = std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
        std::chrono::duration<double>(kCacheMaxAgeSeconds));
    // A file exactly at the age limit is removed as well. A failed removal is passed over and the
    // loop goes on.
    for (const FileEntry& file : files.list())
        if (file.lastWrite + maxAge <= now) files.remove(file.name);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double Ads::roundFunc(double value) { return std::round(value); }

// The body is empty, so messages sent here appear nowhere; anything that must show up in the log
// goes through logFault().
void Ads::logingDebugger(const std::string&) const {}

}  // namespace sky
