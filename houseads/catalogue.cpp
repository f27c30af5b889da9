#include "houseads/catalogue.h"

#include <algorithm>
#include <stdexcept>

#include "platform/net/log_text.h"

namespace sky::houseads {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::optional<std::string> member(const Json& entry, const char* name) {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Start of the UTF-8 character that ends at `end` (exclusive); a stray continuation byte
// counts as a character of its own once three have been passed.
size_t characterStart(const std::string& text, size_t end) {
    size_t at = end - 1;
    for (int n = 0; n < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80; ++n) --at;
    return at;
}

}  // namespace

std::string missingMember(const char* name) { return std::string("a promotion without \"") + name + "\""; }

std::optional<Promotion> readPromotion(const Json& entry, std::string& why) {
    if (!entry.is_object()) {
        why = "a promotion is not an object";
        return std::nullopt;
    }
    Promotion p;
    const std::pair<const char*, std::string*> members[] = {{"slotid", &p.slotid}, {"adurl", &p.adurl}};
    for (auto [name, out] : members) {
        auto value = member(entry, name);
        if (!value) {
            why = missingMember(name);
            return std::nullopt;
        }
        *out = std::move(*value);
    }
    auto noDigit = [&] {
        why = "slotid \"" + logText(p.slotid) + "\" has no slot digit";
        return std::nullopt;
    };
    if (p.slotid.empty()) return noDigit();
    size_t last = characterStart(p.slotid, p.slotid.size());
    if (last == 0) return noDigit();
    size_t before = characterStart(p.slotid, last);
    char digit = p.slotid[before];
    if (last - before != 1 || digit < '0' || digit > '9') return noDigit();
    p.slot = digit - '0';
    p.candidate = p.slotid.substr(last);
    p.imgurl = member(entry, "imgurl");
    return p;
}

const Json& slotsOf(const Json& root) {
    static const Json none = Json::array();
    if (!root.is_object()) return none;
    auto it = root.find("slots");
    return (it != root.end() && it->is_array()) ? *it : none;
}

Json reversedCatalogue(const Json& root) {
    const Json& slots = slotsOf(root);
    Json reversed = Json::array();
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) reversed.push_back(*it);
    return Json{{"slots", std::move(reversed)}};
}

std::optional<std::vector<Promotion>> readMainPromotions(const Json& root, std::string& why) {
    std::vector<Promotion> entries;
    for (const Json& entry : slotsOf(root)) {
        auto p = readPromotion(entry, why);
        if (!p) return std::nullopt;
        if (p->slot == 0) {
            why = "slotid \"" + logText(p->slotid) + "\" names slot 0";
            return std::nullopt;
        }
        entries.push_back(std::move(*p));
    }
    return entries;
}

std::optional<std::vector<PkgInputs>> groupPromotions(const std::vector<Promotion>& entries, const std::string& bundleId,
                                                      const Filter& skip, std::string& why) {
    std::vector<PkgInputs> groups;
    int lastSlot = 0;
    for (const Promotion& p : entries) {
        if (p.slot != lastSlot) {
            if (p.slot != int(groups.size()) + 1) {
                why = "slot " + std::to_string(p.slot) + " out of order";
                return std::nullopt;
            }
            groups.emplace_back();
            groups[size_t(p.slot - 1)].id = p.slot;
            lastSlot = p.slot;
        }
        if (contains(p.adurl, bundleId)) continue;
        if (skip(p)) continue;
        groups[size_t(p.slot - 1)].SlotIDs().push_back(p.candidate);
    }
    return groups;
}

MainSelection selectMain(const std::vector<Promotion>& entries, const std::vector<PkgInputs>& groups,
                         const std::string& bundleId, const Filter& skip,
                         const std::function<int(const std::string&)>& readPointer, const bool (&persist)[5]) {
    MainSelection out;
    int pointer = 0, position = 0, lastSlot = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Promotion& p = entries[i];
        size_t index = size_t(p.slot - 1);
        if (!p.imgurl) {  // the slots before this one keep their moved-on pointers
            out.fault = missingMember("imgurl");
            return out;
        }
        if (contains(p.adurl, bundleId)) continue;
        if (skip(p)) continue;
        if (p.slot == lastSlot) {
            ++position;
        } else {
            position = 0;
            std::string key = "Korva_ADSlot_" + std::to_string(index);
            long long next = (long long)readPointer(key) + 1;
            long long count = index < groups.size() ? (long long)groups[index].SlotIDs().size() : 0;
            pointer = (next >= 0 && next < count) ? int(next) : 0;
            if (p.slot <= 5 && persist[index]) out.writes.emplace_back(std::move(key), pointer);
            lastSlot = p.slot;
        }
        if (position == pointer) out.chosen.push_back(i);
    }
    return out;
}

size_t PackageMatcher::slotOf(uint32_t node, unsigned char c) const {
    uint64_t key = (uint64_t(node) << 8 | c) * 0x9e3779b97f4a7c15ull;
    return size_t(key >> shift_);
}

uint32_t PackageMatcher::child(uint32_t node, unsigned char c) const {
    // A package's new states are numbered in a row, so most edges go to the next state; only
    // the first new state of each package is reached through the table.
    if (node + 1 < parent_.size() && parent_[node + 1] == node && byte_[node + 1] == c) return node + 1;
    if (!branches_[node]) return 0;
    uint64_t edge = uint64_t(node) << 36 | uint64_t(c) << 28;
    size_t mask = edges_.size() - 1;
    for (size_t at = slotOf(node, c);; at = (at + 1) & mask) {
        uint64_t slot = edges_[at];
        if (slot == 0) return 0;
        if ((slot & ~kChildBits) == edge) return uint32_t(slot & kChildBits);
    }
}

PackageMatcher::PackageMatcher(const std::vector<std::string_view>& packages) {
    size_t most = 1;
    for (std::string_view p : packages) most += p.size();
    if (most > kChildBits) throw std::length_error("packages too long to match");
    size_t capacity = 2;
    for (shift_ = 63; capacity < 2 * (packages.size() + 1); capacity *= 2) --shift_;
    edges_.assign(capacity, 0);
    parent_.assign(1, 0);
    byte_.assign(1, 0);
    branches_.assign(1, false);
    std::vector<uint32_t> depth{0};
    parent_.reserve(most);
    byte_.reserve(most);
    depth.reserve(most);

    size_t mask = capacity - 1;
    for (std::string_view p : packages) {
        uint32_t node = 0;
        size_t i = 0;
        for (; i < p.size(); ++i) {
            uint32_t next = child(node, static_cast<unsigned char>(p[i]));
            if (next == 0) break;
            node = next;
        }
        for (; i < p.size(); ++i) {
            auto c = static_cast<unsigned char>(p[i]);
            auto next = uint32_t(parent_.size());
            if (next != node + 1) {
                size_t at = slotOf(node, c);
                while (edges_[at] != 0) at = (at + 1) & mask;
                edges_[at] = uint64_t(node) << 36 | uint64_t(c) << 28 | next;
                branches_[node] = true;
            }
            parent_.push_back(node);
            byte_.push_back(c);
            branches_.push_back(false);
            depth.push_back(depth[node] + 1);
            node = next;
        }
        terminal_.push_back(node);
    }

    // Fail links in order of depth, so a parent's is known before its children's.
    size_t states = parent_.size();
    uint32_t deepest = 0;
    for (uint32_t d : depth) deepest = std::max(deepest, d);
    std::vector<uint32_t> byDepth(deepest + 2, 0), order(states);
    for (uint32_t d : depth) ++byDepth[d + 1];
    for (size_t d = 1; d < byDepth.size(); ++d) byDepth[d] += byDepth[d - 1];
    for (uint32_t s = 0; s < states; ++s) order[byDepth[depth[s]]++] = s;
    fail_.assign(states, 0);
    for (uint32_t s : order) {
        if (depth[s] <= 1) continue;
        unsigned char c = byte_[s];
        uint32_t f = fail_[parent_[s]];
        for (;;) {
            if (uint32_t next = child(f, c)) {
                fail_[s] = next;
                break;
            }
            if (f == 0) break;
            f = fail_[f];
        }
    }

    suffixStart_.assign(states + 1, 0);
    for (uint32_t s = 1; s < states; ++s) ++suffixStart_[fail_[s] + 1];
    for (size_t s = 1; s <= states; ++s) suffixStart_[s] += suffixStart_[s - 1];
    suffixOf_.resize(states > 0 ? states - 1 : 0);
    std::vector<uint32_t> fill(suffixStart_.begin(), suffixStart_.end() - 1);
    for (uint32_t s = 1; s < states; ++s) suffixOf_[fill[fail_[s]]++] = s;
    marked_.assign(states, false);
}

void PackageMatcher::activate(size_t package) {
    // Every state that has this package as a suffix, i.e. its subtree under the fail links. A
    // marked state's subtree is marked already, so the walk stops there.
    stack_.push_back(terminal_.at(package));
    while (!stack_.empty()) {
        uint32_t s = stack_.back();
        stack_.pop_back();
        if (marked_[s]) continue;
        marked_[s] = true;
        for (uint32_t i = suffixStart_[s]; i < suffixStart_[s + 1]; ++i)
            if (!marked_[suffixOf_[i]]) stack_.push_back(suffixOf_[i]);
    }
}

bool PackageMatcher::anyActiveIn(std::string_view link) const {
    uint32_t s = 0;
    if (marked_[s]) return true;  // "" is in every link
    for (unsigned char c : link) {
        for (;;) {
            if (uint32_t next = child(s, c)) {
                s = next;
                break;
            }
            if (s == 0) break;
            s = fail_[s];
        }
        if (marked_[s]) return true;
    }
    return false;
}

BackListing listBackScreen(const Json& root, const std::vector<std::string>& listed, bool checkAlreadyInstalled,
                           const std::function<bool(const std::string&)>& isInstalled) {
    BackListing out;
    // The promotions up to the first broken one: every package the pass can list is then known.
    std::vector<Promotion> entries;
    std::string broken;
    for (const Json& entry : slotsOf(root)) {
        auto p = readPromotion(entry, broken);
        if (p && !p->imgurl) broken = missingMember("imgurl");
        if (!p || !p->imgurl) break;
        entries.push_back(std::move(*p));
    }

    // A link's package is the text between its first and second "="; a link without "=" has none.
    std::vector<std::string_view> packages;
    auto packageOf = [&](std::string_view link) -> std::optional<size_t> {
        size_t first = link.find('=');
        if (first == std::string_view::npos) return std::nullopt;
        size_t second = link.find('=', first + 1);
        packages.push_back(link.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
        return packages.size() - 1;
    };
    std::vector<std::optional<size_t>> listedPackage, entryPackage;
    for (const std::string& link : listed) listedPackage.push_back(packageOf(link));
    for (const Promotion& p : entries) entryPackage.push_back(packageOf(p.adurl));
    PackageMatcher matcher(packages);

    std::optional<std::string> withoutEquals;  // the first listed link that has no package part
    auto list = [&](const std::string& link, std::optional<size_t> package) {
        if (package) matcher.activate(*package);
        else if (!withoutEquals) withoutEquals = link;
    };
    for (size_t i = 0; i < listed.size(); ++i) list(listed[i], listedPackage[i]);

    for (size_t i = 0; i < entries.size(); ++i) {
        const Promotion& p = entries[i];
        // A listed link without "=" has no package to compare with: the pass cannot go on.
        if (withoutEquals) {
            out.fault = "store link without '=': " + logText(*withoutEquals);
            return out;
        }
        bool marked = (!checkAlreadyInstalled && isInstalled(p.adurl)) || matcher.anyActiveIn(p.adurl);
        if (!marked) {
            out.links.push_back(p.adurl);
            out.images.push_back(*p.imgurl);
            list(p.adurl, entryPackage[i]);
        }
    }
    out.fault = broken;
    return out;
}

}  // namespace sky::houseads
