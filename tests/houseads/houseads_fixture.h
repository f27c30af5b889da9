// A house-ad world for tests: a TestWorld with the house-ad types, a local server that serves
// the two catalogues and coloured images (counting hits per path), a fake Java VM, and helpers
// that build catalogues and scenes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "houseads/ads.h"
#include "houseads/call.h"
#include "houseads/register.h"
#include "platform/device/device.h"
#include "platform/java/java.h"
#include "platform/net/web.h"
#include "platform/storage/prefs.h"
#include "tests/platform/java/fake_vm.h"
#include "tests/platform/net/local_server.h"
#include "tests/support/test_world.h"

namespace sky::test {

struct Promo {
    std::string slotid, adurl, imgurl;
};

inline std::string catalogue(const std::vector<Promo>& promos) {
    Json slots = Json::array();
    for (const Promo& p : promos) slots.push_back({{"slotid", p.slotid}, {"adurl", p.adurl}, {"imgurl", p.imgurl}});
    return Json{{"slots", slots}}.dump();
}

class HouseAdsWorld {
public:
    HouseAdsWorld() {
        registerHouseads(world.engine().registry());
        auto vm = std::make_unique<FakeJavaVm>();
        java = vm.get();
        world.engine().service<Java>().setVm(std::move(vm));
        auto& web = world.engine().service<Web>();
        web.settings.connectTimeout = 1;
        web.settings.totalTimeout = 3;
        web.settings.lowSpeedTime = 1;

        server.on("/main.json", [this](auto& x) {
            if (mainDelay > 0 && !server.pause(mainDelay)) return;
            x.respond(200, mainText, "application/json");
        });
        server.on("/back.json", [this](auto& x) { x.respond(200, backText, "application/json"); });
        // /img/<anything>: a 4x4 image whose colour is derived from the path.
        server.on("/img/*", [](auto& x) { x.respond(200, imageFor(x.path()), "image/png"); });
    }

    static uint32_t colourOf(const std::string& path) {
        uint32_t h = 2166136261u;
        for (unsigned char c : path) h = (h ^ c) * 16777619u;
        return h | 0xffu;  // opaque
    }
    static std::string imageFor(const std::string& path) { return encodeImage(4, 4, colourOf(path)); }
    // The colour of a decoded image's first pixel, as colourOf gives it.
    static uint32_t colourOf(const TexturePtr& t) {
        if (!t || t->rgba.size() < 4) return 0;
        return uint32_t(t->rgba[0]) << 24 | uint32_t(t->rgba[1]) << 16 | uint32_t(t->rgba[2]) << 8 | t->rgba[3];
    }

    int hits(const std::string& path) { return server.hits(path); }

    std::string img(const std::string& name) const { return server.url("/img/" + name); }
    static std::string store(const std::string& package) { return "market://details?id=" + package; }

    // An Ads object (fields merged into its entry) and optional slot widgets, each with its
    // button bound to its Call the way scenes bind it.
    void load(const Json& adsFields = Json::object(), const std::vector<std::pair<int, bool>>& widgets = {}) {
        Json ads = {{"type", "Ads"}, {"frontURL", server.url("/main.json")}, {"bacURL", server.url("/back.json")}};
        for (auto it = adsFields.begin(); it != adsFields.end(); ++it) ads[it.key()] = it.value();
        Json children = Json::array();
        for (size_t i = 0; i < widgets.size(); ++i) {
            std::string name = "Slot" + std::to_string(i + 1);
            Json press = {{"target", "@/Canvas/" + name}, {"call", "Call.FncBtnPress"}};
            children.push_back({{"name", name},
                                {"components",
                                 {{{"type", "RawImage"}},
                                  {{"type", "Button"}, {"onClick", {press}}},
                                  {{"type", "Call"}, {"Slot_Number", widgets[i].first}, {"isBackAd", widgets[i].second}}}}});
        }
        Json scene = {{"scene", "HouseAdsTest"},
                      {"objects",
                       {{{"name", "HouseAds"}, {"components", {ads}}},
                        {{"name", "Canvas"}, {"components", {{{"type", "Canvas"}}}}, {"children", children}}}}};
        world.loadJson(scene.dump());
    }

    Ads& ads() { return world.component<Ads>("/HouseAds"); }
    Prefs& prefs() { return world.engine().service<Prefs>(); }

    bool runUntil(const std::function<bool()>& done, double realSeconds = 5) {
        return sky::test::runUntil(world.engine(), done, realSeconds);
    }
    bool runUntilBothReady(double realSeconds = 5) {
        return runUntil([&] { return ads().fronadReady() && ads().backReady(); }, realSeconds);
    }
    // Runs until the web has nothing left in flight, then a few frames more.
    void settle(double realSeconds = 5) {
        runUntil([&] { return world.engine().service<Web>().activeCount() == 0; }, realSeconds);
        world.runFrames(5);
    }

    // A back-screen catalogue of three plain promotions.
    void plainBack() {
        backText = catalogue({{"01", store("com.other.b1"), img("b1.png")},
                              {"02", store("com.other.b2"), img("b2.png")},
                              {"03", store("com.other.b3"), img("b3.png")}});
    }

    TestWorld world;
    FakeJavaVm* java = nullptr;
    std::string mainText = catalogue({});
    std::string backText = catalogue({});
    double mainDelay = 0;

    LocalServer server;  // last, so it stops before anything its handlers touch goes
};

}  // namespace sky::test
