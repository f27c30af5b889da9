// The pure steps of the house-ad passes: reading promotions, grouping the main catalogue into
// slots, picking each slot's candidate, and listing the back screen without duplicates. No
// engine, no web, no prefs: the service feeds them and applies what they return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sky {

// One slot group of the main catalogue while it is read.
class PkgInputs {
public:
    int id = 0;
    std::vector<std::string>& SlotIDs() { return NoSlot; }
    const std::vector<std::string>& SlotIDs() const { return NoSlot; }

private:
    std::vector<std::string> NoSlot;
};

namespace houseads {

using Json = nlohmann::json;

// One promotion, checked: "slotid" and "adurl" are strings and the character before the last of
// "slotid" is a decimal digit. Characters are UTF-8 characters, not bytes.
struct Promotion {
    std::string slotid, adurl;
    std::optional<std::string> imgurl;  // absent when missing or not a string
    int slot = 0;                       // value of the digit before the last character
    std::string candidate;              // the last character
};

// nullopt with why set when the entry breaks the format.
std::optional<Promotion> readPromotion(const Json& entry, std::string& why);
std::string missingMember(const char* name);
// The "slots" array of a catalogue, or an empty one.
const Json& slotsOf(const Json& root);
// {"slots": [...]} with the entries last to first.
Json reversedCatalogue(const Json& root);

// Every promotion of the stored main catalogue; nullopt with why at the first broken one.
std::optional<std::vector<Promotion>> readMainPromotions(const Json& root, std::string& why);

using Filter = std::function<bool(const Promotion&)>;

// Slot groups in order 1, 2, 3 ...; a promotion whose link holds bundleId, or that `skip`
// says is installed, is not a candidate. nullopt with why when the slots are out of order.
std::optional<std::vector<PkgInputs>> groupPromotions(const std::vector<Promotion>& entries, const std::string& bundleId,
                                                      const Filter& skip, std::string& why);

struct MainSelection {
    std::vector<size_t> chosen;                         // indexes into entries, one per slot
    std::vector<std::pair<std::string, int>> writes;    // rotation pointers to save, in order
    std::string fault;                                  // set when the selection stopped early
};

// Each slot's candidate at its moved-on pointer. `readPointer` gives a saved pointer;
// persist[i] says whether slot i + 1 saves its pointer (slots 1 to 5).
MainSelection selectMain(const std::vector<Promotion>& entries, const std::vector<PkgInputs>& groups,
                         const std::string& bundleId, const Filter& skip,
                         const std::function<int(const std::string&)>& readPointer, const bool (&persist)[5]);

// "Does this link contain any package listed so far?" in time linear in the link for each
// distinct package length, so a catalogue as long as the size cap allows costs no more than a
// few passes over its text.
class ListedPackages {
public:
    void add(std::string package);
    bool anyIn(std::string_view link) const;

private:
    bool empty_ = false;  // "" is in every link
    std::unordered_map<size_t, std::unordered_multimap<uint64_t, std::string>> byLength_;
};

struct BackListing {
    std::vector<std::string> links, images;  // appended to what was listed before
    std::string fault;
};

// Adds the back-screen entries that are neither installed (unless checkAlreadyInstalled) nor
// a second promotion of a package already listed (the text between a listed link's first and
// second "=" found in the new link). `listed` holds the links of an earlier pass.
BackListing listBackScreen(const Json& root, const std::vector<std::string>& listed, bool checkAlreadyInstalled,
                           const std::function<bool(const std::string&)>& isInstalled);

}  // namespace houseads
}  // namespace sky
