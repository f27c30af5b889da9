// Values shared by the simulated ad networks: banner sizes and positions, ad requests, events.
// Plain data; no engine state.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sky {

// Where a banner sits on the screen.
enum class AdPosition { Top = 0, Bottom = 1, TopLeft = 2, TopRight = 3, BottomLeft = 4, BottomRight = 5, Center = 6 };

// A banner size. Most have fixed pixels; the smart banner has none (it fills the screen width
// at a height of the network's choosing) and prints as its name.
struct AdSize {
    int width = 0;
    int height = 0;
    std::string name;  // "banner", "medium-rectangle", "iab-banner", "leaderboard", "smart", "custom", "adaptive"
    bool fixedPixels = true;

    static AdSize custom(int width, int height) { return {width, height, "custom", true}; }
    // "320x50", or the name of a size without fixed pixels.
    std::string text() const;
    bool operator==(const AdSize&) const = default;
};

inline const AdSize kAdSizeBanner{320, 50, "banner", true};
inline const AdSize kAdSizeMediumRectangle{300, 250, "medium-rectangle", true};
inline const AdSize kAdSizeIABBanner{468, 60, "iab-banner", true};
inline const AdSize kAdSizeLeaderboard{728, 90, "leaderboard", true};
inline const AdSize kAdSizeSmartBanner{0, 0, "smart", false};

// What one load asks of the network.
struct AdRequest {
    bool childDirected = false;  // treat the viewer as a child: no personalised adverts
};

class AdRequestBuilder {
public:
    AdRequestBuilder& tagForChildDirectedTreatment(bool childDirected) {
        request_.childDirected = childDirected;
        return *this;
    }
    AdRequest build() const { return request_; }

private:
    AdRequest request_;
};

// A list of handlers, called in the order they were added.
template <class... Args>
class AdEvent {
public:
    void add(std::function<void(Args...)> handler) { handlers_.push_back(std::move(handler)); }
    void clear() { handlers_.clear(); }
    size_t size() const { return handlers_.size(); }
    void fire(const Args&... args) const {
        // A handler may add or clear handlers; the call goes to the list as it was.
        auto handlers = handlers_;
        for (auto& handler : handlers) handler(args...);
    }

private:
    std::vector<std::function<void(Args...)>> handlers_;
};

}  // namespace sky
