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

// "Does this link contain any package activated so far?", for a pass whose every package is
// known before it starts: one Aho-Corasick automaton over them all, where activating a package
// marks each state whose matches include it. Building costs the packages' total length, a
// search the link's length, and all activations together at most the automaton's size (a state
// is marked once), so a whole back-screen pass is linear in the catalogue's size whatever the
// lengths of its packages.
class PackageMatcher {
public:
    explicit PackageMatcher(const std::vector<std::string_view>& packages);
    void activate(size_t package);  // an index into the constructor's list
    bool anyActiveIn(std::string_view link) const;

private:
    uint32_t child(uint32_t node, unsigned char c) const;
    size_t slotOf(uint32_t node, unsigned char c) const;

    std::vector<uint32_t> terminal_;  // the state of each package
    // The trie: state 0 is the root, each state knows its parent and the byte leading to it.
    std::vector<uint32_t> parent_;
    std::vector<unsigned char> byte_;
    std::vector<bool> branches_;  // has an edge to a state other than the next one
    // Those other edges, open-addressed: parent << 36 | byte << 28 | child; 0 is an empty slot.
    static constexpr uint64_t kChildBits = (uint64_t(1) << 28) - 1;
    std::vector<uint64_t> edges_;
    int shift_ = 63;  // a hash's top bits index the table
    std::vector<uint32_t> fail_;                      // longest proper suffix that is a state
    std::vector<uint32_t> suffixStart_, suffixOf_;    // the states whose fail is each state
    std::vector<bool> marked_;                        // an active package ends the text read so far
    std::vector<uint32_t> stack_;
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
