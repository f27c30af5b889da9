/*
 * Turns a house-ad catalogue in JSON into lists of links and choices for the caller to apply. For
 * the main catalogue, readMainPromotions checks the entries, groupPromotions gathers each slot's
 * candidates, and selectMain walks the same entries again, using the group sizes to move each
 * slot's pointer on. Those last two steps need the same entries, bundleId and skip, or the counts
 * and positions stop matching. The back screen takes a shorter path: listBackScreen reads entries
 * one by one and uses ListedPackages to drop repeats. A broken entry is reported as text in why or
 * fault.
 */
#include "houseads/catalogue.h"

#include "platform/net/log_text.h"

namespace sky::houseads {
namespace {

// An empty part is found in every text, so an empty bundleId drops every promotion.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::optional<std::string> member(const Json& entry, const char* name) {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Start of the UTF-8 character that ends at `end` (exclusive); a stray continuation byte
// counts as a character of its own once three have been passed.
size_t characterStart(const std::string& text, size_t end) {
    // Needs end >= 1, since end - 1 would wrap at 0; readPromotion rules that out before each
    // call.
    size_t at = end - 1;
    // Continuation bytes have the form 10xxxxxx, and a UTF-8 character has at most three of them.
    // In "1é" (bytes 31 C3 A9) with end 3, the walk starts at A9 and stops at C3, giving 1.
    for (int n = 0; n < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80; ++n) --at;
    return at;
}

}  // namespace

std::string missingMember(const char* name) { return std::string("a promotion without \"") + name + "\""; }

// Writes why only on failure. For slotid "ad3b", last is 3 and before is 2, so slot becomes 3 and
// candidate "b".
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
    // The width test refuses a digit byte followed by stray continuation bytes, which
    // characterStart takes as one character.
    if (last - before != 1 || digit < '0' || digit > '9') return noDigit();
    p.slot = digit - '0';
    p.candidate = p.slotid.substr(last);
    // A missing image is not an error yet; selectMain and listBackScreen turn it into a fault when
    // they reach the entry.
    p.imgurl = member(entry, "imgurl");
    return p;
}

const Json& slotsOf(const Json& root) {
    // Static, because the function returns a reference; in the other case the reference points
    // into root, which must outlive its use.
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
        // Slot numbers are turned into indexes by subtracting 1, so a 0 must not get past this
        // point.
        if (p->slot == 0) {
            why = "slotid \"" + logText(p->slotid) + "\" names slot 0";
            return std::nullopt;
        }
        entries.push_back(std::move(*p));
    }
    return entries;
}

// Each run of equal slots opens one group, and runs must count up from 1. Slots 1, 1, 2 give two
// groups; 1, 3 fails because 2 was due, and 1, 2, 1 fails because 3 was due.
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
            // The group is opened before the filters run, so a slot that loses all its candidates
            // still has an empty group and the next number still fits.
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

// Expects slots of 1 or more, as readMainPromotions delivers them. With three candidates and a
// saved pointer of 1, the pointer moves to 2 and the third surviving entry is chosen; a saved 2
// wraps to 0.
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
        // Position counts surviving entries only, so these filters must agree with those in
        // groupPromotions.
        if (contains(p.adurl, bundleId)) continue;
        if (skip(p)) continue;
        if (p.slot == lastSlot) {
            ++position;
        } else {
            // Reached at a slot's first surviving entry. A slot without survivors neither reads
            // nor writes its pointer.
            position = 0;
            std::string key = "Korva_ADSlot_" + std::to_string(index);
            // Widened before adding 1, so a saved INT_MAX cannot overflow; a result outside the
            // group falls back to 0.
            long long next = (long long)readPointer(key) + 1;
            long long count = index < groups.size() ? (long long)groups[index].SlotIDs().size() : 0;
            pointer = (next >= 0 && next < count) ? int(next) : 0;
            // A slot digit can go up to 9, so the bound is tested before persist is indexed.
            if (p.slot <= 5 && persist[index]) out.writes.emplace_back(std::move(key), pointer);
            lastSlot = p.slot;
        }
        if (position == pointer) out.chosen.push_back(i);
    }
    return out;
}

namespace {

constexpr uint64_t kBase = 1099511628211ull;

// A polynomial in kBase, modulo 2^64: "ab" gives 97 * kBase + 98. The unsigned wraparound is well
// defined, and anyIn relies on this exact form to slide its window.
uint64_t hashOf(std::string_view text) {
    uint64_t h = 0;
    for (unsigned char c : text) h = h * kBase + c;
    return h;
}

}  // namespace

void ListedPackages::add(std::string package) {
    // Keeps length 0 out of byLength_, because the sliding step in anyIn assumes a window of at
    // least one byte.
    if (package.empty()) {
        empty_ = true;
        return;
    }
    // Hashed before the text is moved into the map.
    uint64_t h = hashOf(package);
    byLength_[package.size()].emplace(h, std::move(package));
}

bool ListedPackages::anyIn(std::string_view link) const {
    if (empty_) return true;
    for (const auto& [length, packages] : byLength_) {
        if (length > link.size()) continue;
        uint64_t top = 1;  // kBase^(length - 1)
        for (size_t i = 1; i < length; ++i) top *= kBase;
        uint64_t h = hashOf(link.substr(0, length));
        for (size_t at = 0;; ++at) {
            auto [first, last] = packages.equal_range(h);
            // Equal hashes only suggest a match, so the text itself is compared.
            for (auto it = first; it != last; ++it)
                if (link.substr(at, length) == it->second) return true;
            if (at + length >= link.size()) break;
            // Drops the first byte and appends the next. Sliding from "ab" to "bc" removes a *
            // kBase, multiplies the remaining b by kBase and adds c. The break above keeps the
            // appended byte inside the link.
            h = (h - top * static_cast<unsigned char>(link[at])) * kBase + static_cast<unsigned char>(link[at + length]);
        }
    }
    return false;
}

// On a fault, the links and images gathered so far stay in the result.
BackListing listBackScreen(const Json& root, const std::vector<std::string>& listed, bool checkAlreadyInstalled,
                           const std::function<bool(const std::string&)>& isInstalled) {
    BackListing out;
    ListedPackages packages;
    std::optional<std::string> withoutEquals;  // the first listed link that has no package part
    auto list = [&](const std::string& link) {
        size_t first = link.find('=');
        if (first == std::string::npos) {
            // Only remembered here; the fault is raised when a further entry is read, so a last
            // entry without "=" raises none.
            if (!withoutEquals) withoutEquals = link;
            return;
        }
        size_t second = link.find('=', first + 1);
        // "x?id=com.a" adds "com.a" and "a=b=c" adds "b".
        packages.add(link.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    };
    for (const std::string& link : listed) list(link);

    for (const Json& entry : slotsOf(root)) {
        auto p = readPromotion(entry, out.fault);
        if (p && !p->imgurl) out.fault = missingMember("imgurl");
        if (!p || !p->imgurl) return out;
        // A listed link without "=" has no package to compare with: the pass cannot go on.
        if (withoutEquals) {
            out.fault = "store link without '=': " + logText(*withoutEquals);
            return out;
        }
        // isInstalled is not called at all when checkAlreadyInstalled is true.
        bool marked = (!checkAlreadyInstalled && isInstalled(p->adurl)) || packages.anyIn(p->adurl);
        if (!marked) {
            out.links.push_back(p->adurl);
            out.images.push_back(*p->imgurl);
            // Listed at once, so a later entry of this same pass with the same package is dropped
            // too.
            list(p->adurl);
        }
    }
    return out;
}

}  // namespace sky::houseads
