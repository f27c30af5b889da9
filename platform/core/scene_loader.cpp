/*
 * Turns JSON scene and prefab descriptions into GameObject trees, and converts field values
 * between JSON and engine types. Scene and prefab builds both go through buildObject, which
 * expands a prefab instance into one merged description, then reads its fields, components and
 * children recursively. The shared LoadContext carries the current file, object path, field and
 * prefab chain, so a failure deep in a codec can name its place. References are queued while
 * objects are built and resolved by finish, which has to run after the last root is registered.
 * Object, component and parsed-byte counts bound what one load may create.
 */
#include "platform/core/scene_loader.h"

#include <algorithm>
#include <charconv>

#include "platform/core/engine.h"
#include "platform/core/files.h"

namespace sky {

namespace {
// Compared with the chain length before a name is added, so 16 prefabs may be open inside one
// another and the 17th is refused.
constexpr size_t kMaxPrefabDepth = 16;
// The fields that shape the tree; the others (tag, transform, `rect`) are the registry's.
const char* const kObjectFields[] = {"name", "components", "children", "prefab", "overrides"};

// Which file a description came from, so an error inside a prefab names the prefab.
constexpr const char* kSourceKey = "$file";
// Fields that an instance or its overrides set over a prefab's: field -> the file that set them,
// so a bad value is blamed on the file that holds it, not on the prefab it lands in.
constexpr const char* kFieldSourcesKey = "$from";

// Stamps a freshly read prefab tree with its file. Component entries get a stamp of their own
// because a merge can put entries from several files into one list, and addComponent reads the
// stamp per entry.
void markSource(Json& object, const std::string& label) {
    if (!object.is_object() || object.contains(kSourceKey)) return;  // nested prefabs mark their own
    object[kSourceKey] = label;
    if (object.contains("components") && object["components"].is_array())
        for (Json& c : object["components"])
            if (c.is_object() && !c.contains(kSourceKey)) c[kSourceKey] = label;
    if (object.contains("children") && object["children"].is_array())
        for (Json& c : object["children"]) markSource(c, label);
}

// What a JSON text costs once parsed, in bytes, roughly as the JSON library lays it out (a list
// or object about 80 bytes, a string or key 64 plus its text, any other value 32): a file well
// inside the size cap can still hold tens of millions of empty lists, gigabytes once read. One
// pass over the text, strings skipped.
size_t parsedBytes(std::string_view text) {
    size_t containers = 0, strings = 0, scalars = 0;
    // Starting with a comma makes a text that is one bare value, such as 42, count as a scalar.
    char previous = ',';  // the last character outside strings and blanks
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            ++strings;
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. An unterminated string simply runs to the end of the text; the parser
            // reports it later.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            previous = '"';
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // A scalar is counted at its first character, the one that follows a comma, a colon or an
        // opening bracket. The later digits of 123 follow a digit and add nothing, and the closing
        // bracket of an empty list is excluded.
        if (c == '[' || c == '{') ++containers;
        else if ((previous == ',' || previous == ':' || previous == '[') && c != ']' && c != '}' && c != ',') ++scalars;
        previous = c;
    }
    // For example {"a":[1,2]} has 2 containers, 1 string, 2 scalars and 11 characters: 160 + 64 +
    // 64 + 11 = 299 bytes.
    return containers * 80 + strings * 64 + scalars * 32 + text.size();
}

bool isMark(const std::string& key) { return key == kSourceKey || key == kFieldSourcesKey; }

// Keys only the loader writes: a file that held one could send the blame for its values elsewhere.
void refuseMarksAt(const Json& object, const std::string& label, const std::string& here);

// Extends the path with the object's name, or "?" when it has none, then hands over to
// refuseMarksAt. The two call each other to walk the tree.
void refuseMarks(const Json& object, const std::string& label, const std::string& parentPath) {
    if (!object.is_object()) return;
    auto name = object.find("name");
    refuseMarksAt(object, label, parentPath + "/" + (name != object.end() && name->is_string() ? name->get<std::string>() : "?"));
}

// Takes the object's full path ready made, which is what an override needs, since its key already
// names the child. It has to run before markSource, or the loader's own marks would be refused.
void refuseMarksAt(const Json& object, const std::string& label, const std::string& here) {
    if (!object.is_object()) return;
    auto refuse = [&](const std::string& field, const std::string& key) {
        throw SceneError(label, here, field, "\"" + key + "\" is a key the loader keeps for itself");
    };
    for (auto it = object.begin(); it != object.end(); ++it)
        if (isMark(it.key())) refuse(it.key(), it.key());
    if (auto list = object.find("components"); list != object.end() && list->is_array())
        for (const Json& entry : *list) {
            if (!entry.is_object()) continue;
            auto type = entry.find("type");
            for (auto it = entry.begin(); it != entry.end(); ++it)
                if (isMark(it.key()))
                    refuse((type != entry.end() && type->is_string() ? type->get<std::string>() : "?") + "." + it.key(), it.key());
        }
    if (auto list = object.find("children"); list != object.end() && list->is_array())
        for (const Json& c : *list) refuseMarks(c, label, here);
    // Override keys are child paths: "Arm/Hand" under "/Robot" is checked as "/Robot/Arm/Hand",
    // and an empty key stands for the instance itself.
    if (auto overrides = object.find("overrides"); overrides != object.end() && overrides->is_object())
        for (auto it = overrides->begin(); it != overrides->end(); ++it)
            refuseMarksAt(it.value(), label, it.key().empty() ? here : here + "/" + it.key());
}

// Marks count as known here because by the time buildObject checks the keys, the loader has
// written them into prefab descriptions; refusing them would fail every prefab.
bool knownObjectField(const std::string& key, const Registry& registry) {
    if (isMark(key)) return true;
    for (const char* f : kObjectFields)
        if (key == f) return true;
    return registry.findObjectField(key) != nullptr;
}

// The file a description (or, given a field, that field of it) came from; null when unmarked.
const std::string* sourceOf(const Json& j, const std::string* field = nullptr) {
    // A field without its own mark gives null even when the object is marked, so the caller
    // chooses the fallback. The pointer returned points into the JSON and holds only while that
    // value is left unchanged.
    if (field) {
        auto sources = j.find(kFieldSourcesKey);
        if (sources != j.end() && sources->is_object())
            if (auto s = sources->find(*field); s != sources->end() && s->is_string()) return &s->get_ref<const std::string&>();
        return nullptr;
    }
    auto s = j.find(kSourceKey);
    return s != j.end() && s->is_string() ? &s->get_ref<const std::string&>() : nullptr;
}

// A later call for the same field replaces the earlier source, so after nested merges the
// outermost file that set the value is the one blamed.
void setFieldSource(Json& target, const std::string& field, const std::string& source) {
    Json& sources = target[kFieldSourcesKey];
    if (!sources.is_object()) sources = Json::object();
    sources[field] = source;
}

// Merges an override's fields into an object description; components merge by type. `source`
// is the file the override was written in; what it brings is marked with it, unless a field
// carries its own mark (an instance inside a prefab whose fields the scene set).
void mergeObject(Json& target, const Json& over, const std::string& source) {
    // Returns a reference, not a copy: either into the override's marks or to the fallback, both
    // of which outlive the merge step that uses it.
    auto fieldSource = [](const Json& from, const std::string& field, const std::string& fallback) -> const std::string& {
        const std::string* own = sourceOf(from, &field);
        return own ? *own : fallback;
    };
    for (auto it = over.begin(); it != over.end(); ++it) {
        if (it.key() == "components" && it.value().is_array()) {
            Json& list = target["components"];
            if (!list.is_array()) list = Json::array();
            for (const Json& entry : it.value()) {
                const std::string* from = entry.is_object() ? sourceOf(entry) : nullptr;
                const std::string& entrySource = from ? *from : source;
                bool merged = false;
                // The first entry of the same type takes the fields; further ones of that type
                // stay as they are. The search covers entries pushed earlier in this loop too. An
                // entry without a type matches nothing and is pushed, and addComponent then
                // rejects it.
                if (entry.is_object() && entry.contains("type"))
                    for (Json& existing : list)
                        if (existing.is_object() && existing.value("type", Json()) == entry["type"]) {
                            // Fields are replaced one at a time: an entry with type Light and
                            // range 9 laid over a Light with range 5 and a color gives range 9,
                            // keeps the color, and marks just the range with the override's file.
                            for (auto f = entry.begin(); f != entry.end(); ++f) {
                                if (f.key() == "type" || isMark(f.key())) continue;
                                existing[f.key()] = f.value();
                                setFieldSource(existing, f.key(), fieldSource(entry, f.key(), entrySource));
                            }
                            merged = true;
                            break;
                        }
                if (!merged) {
                    // The whole entry is new to the prefab, so one mark on the entry is enough and
                    // no per-field marks are needed. A mark it already carries is kept.
                    list.push_back(entry);
                    if (list.back().is_object() && !from) list.back()[kSourceKey] = source;
                }
            }
        } else if (it.key() == "children" && it.value().is_array()) {
            // Children are appended and never matched by name. Changing a child the prefab already
            // has is done through "overrides"; a second child of the same name here becomes a
            // sibling.
            Json& list = target["children"];
            if (!list.is_array()) list = Json::array();
            for (const Json& c : it.value()) {
                list.push_back(c);
                markSource(list.back(), source);
            }
        } else if (it.value().is_object() && target.contains(it.key()) && target[it.key()].is_object()) {
            // An object field (`rect`) given as an object merges key by key.
            Json& field = target[it.key()];
            // The merge goes one level deep, so a nested value inside the field is replaced whole.
            // The mark below covers the field as a unit, not its single keys.
            for (auto r = it.value().begin(); r != it.value().end(); ++r) field[r.key()] = r.value();
            setFieldSource(target, it.key(), fieldSource(over, it.key(), source));
        } else if (it.key() != "prefab" && it.key() != "overrides" && !isMark(it.key())) {
            // Also takes a "components" or "children" value that is, say, a number: it replaces
            // the prefab's list, and buildObject then rejects it and blames the file that wrote
            // it. "prefab" and "overrides" are left out because expandPrefab handles those itself.
            target[it.key()] = it.value();
            setFieldSource(target, it.key(), fieldSource(over, it.key(), source));
        }
    }
}

// Walks the descriptions as written, before nested instances are expanded. A child that is itself
// a prefab instance is found by the name on its description, and below it just the children listed
// there can be reached. Null means some part of the path matched nothing; an empty path gives the
// object itself.
Json* findChildDescription(Json& object, std::string_view path) {
    Json* at = &object;
    while (!path.empty()) {
        // For "Arm/Hand" the first round looks for "Arm" and leaves "Hand"; the second finds no
        // slash, takes the rest as the part and empties the path, which ends the loop. Among
        // children of the same name the first wins.
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        Json* next = nullptr;
        if (at->contains("children") && (*at)["children"].is_array())
            for (Json& c : (*at)["children"])
                if (c.is_object() && c.value("name", std::string()) == part) {
                    next = &c;
                    break;
                }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return at;
}

}  // namespace

std::string describeFile(const Engine& engine, const std::filesystem::path& path) {
    // By name first: a prefab that is a link to elsewhere is still named as the scene names it.
    auto inside = [](const std::filesystem::path& rel) { return !rel.empty() && rel.native().rfind("..", 0) != 0; };
    // Purely textual, without touching the disk: /game/assets/prefabs/lamp.json against
    // /game/assets gives "assets/prefabs/lamp.json". A result that is empty or starts with ".."
    // counts as outside the folder.
    auto rel = path.lexically_normal().lexically_relative(engine.config().assetsDir.lexically_normal());
    if (inside(rel)) return "assets/" + rel.generic_string();
    std::error_code ec;
    // The second try asks the file system, which resolves links and relative spellings, so two
    // different ways of writing the same folder still give the short name. The error code keeps a
    // failure from throwing; the full path is used then.
    rel = std::filesystem::relative(path, engine.config().assetsDir, ec);
    if (!ec && inside(rel)) return "assets/" + rel.generic_string();
    return path.generic_string();
}

SceneLoader::SceneLoader(Engine& engine) : engine_(engine), ctx_(engine, engine.registry()) {}

// Adds to a running total kept by the loader and returns the reason when it passes the budget, or
// an empty string when it fits. It does not throw, because readFile and expandPrefab report the
// reason with different places attached. The shift by 20 turns bytes into whole MiB, rounded down.
std::string SceneLoader::charge(size_t bytes) {
    parsedBytes_ += bytes;
    size_t budget = engine_.config().maxParsedBytesPerLoad;
    if (parsedBytes_ <= budget) return "";
    return "too much to read: the files of this load would take " + std::to_string(parsedBytes_ >> 20) +
           " MiB once read, more than " + std::to_string(budget >> 20) + " MiB";
}

// The cost is estimated from the raw text and charged before parsing, so a text over the budget is
// refused before its parsed form takes any memory. Read and parse failures are turned into
// SceneError with the file's label.
Json SceneLoader::readFile(const std::filesystem::path& path, const std::string& label, size_t* estimate) {
    std::string text;
    try {
        text = readDataFile(path);
    } catch (const std::exception& e) {
        throw SceneError(label, "", "", e.what());
    }
    // Every file of a load is held until it ends; a prefab is charged again for each copy of it.
    size_t bytes = parsedBytes(text);
    // Passed by prefabFile, which keeps the estimate with the cached prefab so that expandPrefab
    // can charge it again for each instance.
    if (estimate) *estimate = bytes;
    if (std::string why = charge(bytes); !why.empty()) throw SceneError(label, "", "", why);
    try {
        return parseDataFile(text);
    } catch (const std::exception& e) {
        throw SceneError(label, "", "", std::string("not valid JSON: ") + e.what());
    }
}

SceneLoader::Built SceneLoader::buildScene(const std::filesystem::path& file) {
    std::string label = describeFile(engine_, file);
    Json scene = readFile(file, label);
    // A scene of the wrong shape is passed over here without an error, since buildSceneFromJson
    // checks the shape and reports it with the field.
    if (auto objects = scene.find("objects"); scene.is_object() && objects != scene.end() && objects->is_array())
        for (const Json& j : *objects) refuseMarks(j, label, "");
    return buildSceneFromJson(scene, label);
}

SceneLoader::Built SceneLoader::buildSceneFromJson(const Json& scene, const std::string& fileLabel) {
    // Makes absolute references look among the survivors rather than the engine's current roots,
    // which this scene is about to replace.
    ctx_.replacingScene = true;
    ctx_.file = fileLabel;
    ctx_.objectPath.clear();
    ctx_.field.clear();
    if (!scene.is_object()) ctx_.fail("a scene file holds one object");
    Built built;
    ctx_.field = "scene";
    if (scene.contains("scene")) {
        if (!scene["scene"].is_string()) ctx_.fail("expected the scene's name");
        built.name = scene["scene"].get<std::string>();
    } else {
        // Without a "scene" field the name comes from the file: "assets/scenes/level1.json" gives
        // "level1".
        built.name = std::filesystem::path(fileLabel).stem().string();
    }
    ctx_.field = "objects";
    if (scene.contains("objects") && !scene["objects"].is_array()) ctx_.fail("expected a list of objects");
    // Unknown fields are errors, so a misspelt "objets" is reported instead of giving an empty
    // scene.
    for (auto it = scene.begin(); it != scene.end(); ++it)
        if (it.key() != "scene" && it.key() != "objects") {
            ctx_.field = it.key();
            ctx_.fail("unknown field");
        }
    ctx_.field.clear();
    if (scene.contains("objects"))
        for (const Json& j : scene["objects"]) {
            built.roots.push_back(buildObject(j, nullptr, ""));
            // The raw pointer lets resolveObject find this root by name in finish. The object
            // stays at its address when the vector of owners grows, so the pointer remains good.
            ctx_.loaderRoots.push_back(built.roots.back().get());
        }
    finish();
    return built;
}

std::unique_ptr<GameObject> SceneLoader::buildPrefab(const std::string& prefab) {
    ctx_.file = describeFile(engine_, engine_.config().assetsDir / "prefabs" / prefab);
    // A made-up instance with no fields of its own sends the name through the same checks,
    // expansion and limits as a prefab placed in a scene.
    Json instance = {{"prefab", prefab}};
    auto root = buildObject(instance, nullptr, "");
    ctx_.loaderRoots.push_back(root.get());
    finish();
    return root;
}

void SceneLoader::finish() {
    // References last: every object of the load exists now.
    auto fixups = std::move(ctx_.fixups);
    // A moved-from vector has no promised content, so it is emptied by hand. Running from the
    // local list also means that a fixup which defers something cannot disturb the loop.
    ctx_.fixups.clear();
    for (auto& fn : fixups) fn();
}

const SceneLoader::CachedPrefab& SceneLoader::prefabFile(const std::string& name, const std::string& label) {
    // Read once per load: a scene may place the same prefab many times.
    auto it = prefabCache_.find(name);
    // The label is used just on a first read. The caller copies from the returned reference before
    // it expands further prefabs, which may add to the cache.
    if (it != prefabCache_.end()) return it->second;
    CachedPrefab prefab;
    // The error is raised again through the context, so it names the object that asked for the
    // prefab as well as the prefab. The bare message is used because the full text would repeat
    // the file.
    try {
        prefab.json = readFile(engine_.config().assetsDir / "prefabs" / name, label, &prefab.parsedBytes);
    } catch (const SceneError& e) {
        ctx_.fail("prefab " + label + ": " + e.message);
    }
    if (!prefab.json.is_object()) ctx_.fail("prefab " + label + " does not hold one object");
    // This order matters: the marks a file brings are refused first, then the loader writes its
    // own. The cached JSON is already marked, so copies of it need no second pass.
    refuseMarks(prefab.json, label, "");
    markSource(prefab.json, label);
    return prefabCache_.emplace(name, std::move(prefab)).first->second;
}

Json SceneLoader::expandPrefab(const Json& instance) {
    ctx_.field = "prefab";
    if (!instance["prefab"].is_string()) ctx_.fail("expected a prefab file name");
    std::string name = instance["prefab"].get<std::string>();
    if (name.empty()) ctx_.fail("the prefab name is empty: give a file in assets/prefabs");
    // the file system would read only what comes before a NUL
    if (name.find('\0') != std::string::npos) ctx_.fail("a prefab name holds no NUL");
    if (!assetNameError(name).empty()) ctx_.fail("prefab names stay inside assets/prefabs");
    // Normalized so that "a/../lamp.json" and "lamp.json" are one name to both the cycle check and
    // the cache.
    name = std::filesystem::path(name).lexically_normal().generic_string();
    // The chain holds every prefab this object sits inside, children of prefabs included, so
    // a prefab that holds itself, directly or through others, is caught at its second entry.
    auto chainText = [&] {
        std::string text;
        for (const auto& n : ctx_.prefabChain) text += n + " -> ";
        return text + name;
    };
    // If A holds B and B holds A, the chain is [A, B] when A comes up again, and the error reads
    // "A -> B -> A".
    if (std::find(ctx_.prefabChain.begin(), ctx_.prefabChain.end(), name) != ctx_.prefabChain.end())
        ctx_.fail("prefab cycle: " + chainText());
    // Bounds the recursion for long chains that never repeat a name.
    if (ctx_.prefabChain.size() >= kMaxPrefabDepth)
        ctx_.fail("prefabs nest deeper than " + std::to_string(kMaxPrefabDepth) + " levels: " + chainText());
    std::string label = describeFile(engine_, engine_.config().assetsDir / "prefabs" / name);
    const CachedPrefab& cached = prefabFile(name, label);
    // Each instance holds a copy of the prefab while it is built, and what it builds (a mesh
    // collider's lists) is as large again: charged per instance, so a fan of instances cannot
    // reach gigabytes inside the object and component bounds. The weights over-count, on purpose.
    if (std::string why = charge(cached.parsedBytes); !why.empty()) ctx_.fail("prefab " + label + ": " + why);
    // A copy, because the merges below write into it while the cached original serves later
    // instances.
    Json prefab = cached.json;
    // Not removed here: the name must stay on the chain while the object's children are built.
    // buildObject cuts the chain back afterwards.
    ctx_.prefabChain.push_back(name);
    // The prefab's root may itself be an instance. Its base is expanded first, with errors naming
    // this prefab, so values settle from the inside out: base, this prefab, the instance's fields,
    // then its overrides. The result keeps the base's file mark, and fields set further out carry
    // marks of their own.
    if (prefab.contains("prefab")) {
        std::string savedFile = ctx_.file;
        ctx_.file = label;
        prefab = expandPrefab(prefab);
        ctx_.file = savedFile;
    }
    // the instance's own file: a child the scene added to a prefab is marked with the scene
    const std::string* marked = sourceOf(instance);
    const std::string source = marked ? *marked : ctx_.file;
    mergeObject(prefab, instance, source);
    // Applied after the instance's own fields, so an override with an empty key wins over the same
    // field written directly on the instance, and paths can also reach children the instance
    // added.
    if (instance.contains("overrides")) {
        ctx_.field = "overrides";
        const Json& overrides = instance["overrides"];
        if (!overrides.is_object()) ctx_.fail("expected an object of child path -> fields");
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            Json* target = it.key().empty() ? &prefab : findChildDescription(prefab, it.key());
            if (!target) ctx_.fail("no child \"" + it.key() + "\" in prefab " + label);
            if (!it.value().is_object()) ctx_.fail("expected fields for \"" + it.key() + "\"");
            mergeObject(*target, it.value(), source);
        }
    }
    return prefab;
}

std::unique_ptr<GameObject> SceneLoader::buildObject(const Json& jIn, GameObject* parent, const std::string& parentPath) {
    // Strings are assigned into the context's own, and paths passed down, so a large scene
    // costs few allocations per object.
    ctx_.objectPath.assign(parentPath).append("/?");
    ctx_.field.clear();
    if (!jIn.is_object()) ctx_.fail("expected an object description");
    // The name is read ahead so that errors raised before the real name check below already show
    // the object's path; without a usable name the path ends in "?".
    auto nameIt = jIn.find("name");
    if (nameIt != jIn.end() && nameIt->is_string()) ctx_.objectPath.assign(parentPath).append("/").append(nameIt->get_ref<const std::string&>());
    // Counted before any expansion or allocation, and across the whole load, because a small file
    // of nested prefabs can multiply into a huge tree.
    if (++ctx_.objectsBuilt > engine_.config().maxObjectsPerLoad)
        ctx_.fail("more than " + std::to_string(engine_.config().maxObjectsPerLoad) +
                  " objects in one load (prefabs that fan out?)");

    // The file this description was written in (a child a scene adds to a prefab is the
    // scene's); errors in its "prefab" and "overrides" name it.
    std::optional<std::string> savedFile;
    if (const std::string* source = sourceOf(jIn); source && *source != ctx_.file) {
        savedFile = ctx_.file;
        ctx_.file = *source;
    }

    Json expanded;
    // A pointer lets a plain object be read in place; only a prefab instance pays for a merged
    // copy.
    const Json* jp = &jIn;
    bool isPrefabRoot = jIn.contains("prefab");
    // Taken before expandPrefab, which may push several names when a prefab is built on another,
    // so one resize at the end drops them together.
    size_t chainDepth = ctx_.prefabChain.size();
    if (isPrefabRoot) {
        expanded = expandPrefab(jIn);
        jp = &expanded;
    } else if (jIn.contains("overrides")) {
        ctx_.field = "overrides";
        ctx_.fail("overrides change a prefab's objects, and this object names no prefab");
    }
    const Json& j = *jp;
    if (const std::string* source = sourceOf(j); source && *source != ctx_.file) {
        // Saved at most once: if the first switch above already stored the caller's file, a second
        // save would store the wrong one.
        if (!savedFile) savedFile = ctx_.file;
        ctx_.file = *source;
    }
    // A field an instance set over its prefab's is read as from the instance's file. Only
    // prefab instances carry such marks; other objects keep their file and copy nothing.
    const bool marked = j.contains(kFieldSourcesKey);
    const std::string objectFile = marked ? ctx_.file : std::string();
    // Sets the file for one field, falling back to the object's own, so calls may follow one
    // another without unblame between them. When the object has no field marks, both do nothing.
    auto blame = [&](const std::string& field) {
        if (!marked) return;
        const std::string* source = sourceOf(j, &field);
        ctx_.file.assign(source ? *source : objectFile);
    };
    auto unblame = [&] {
        if (marked) ctx_.file.assign(objectFile);
    };

    std::string name = "GameObject";
    if (auto n = j.find("name"); n != j.end()) {
        ctx_.field = "name";
        blame(ctx_.field);
        if (!n->is_string()) ctx_.fail("expected a name");
        name = n->get<std::string>();
    }
    std::string path = parentPath + "/" + name;
    auto object = std::make_unique<GameObject>(engine_, std::move(name));
    // The parent is known to the object before its fields are read, but the parent's list receives
    // the object only after buildObject returns.
    object->parent_ = parent;
    ctx_.objectPath.assign(path);

    // A pass of its own, so an unknown field is refused before any registry reader has acted on
    // the object.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (knownObjectField(it.key(), ctx_.registry)) continue;
        ctx_.field = it.key();
        blame(ctx_.field);
        ctx_.fail("unknown field");
    }
    // tag, layer, active, the transform and fields other modules add (`rect`).
    for (auto it = j.begin(); it != j.end(); ++it)
        if (const ObjectFieldInfo* field = ctx_.registry.findObjectField(it.key())) {
            ctx_.field.assign(it.key());
            blame(ctx_.field);
            field->read(*object, it.value(), ctx_);
        }
    // Without this the last field's file would stay current, and components and children would be
    // read as if they came from it.
    unblame();

    // Relative references resolve against the nearest enclosing prefab. The outer one is put back
    // at the end, so siblings that follow an instance see the right root.
    GameObject* savedPrefabRoot = ctx_.prefabRoot;
    if (isPrefabRoot) ctx_.prefabRoot = object.get();

    if (auto list = j.find("components"); list != j.end()) {
        ctx_.field = "components";
        blame(ctx_.field);
        if (!list->is_array()) ctx_.fail("expected a list of components");
        unblame();
        object->components_.reserve(list->size());
        for (const Json& entry : *list) {
            ctx_.objectPath.assign(path);
            addComponent(*object, entry);
        }
    }
    if (auto list = j.find("children"); list != j.end()) {
        ctx_.objectPath.assign(path);
        ctx_.field = "children";
        blame(ctx_.field);
        if (!list->is_array()) ctx_.fail("expected a list of objects");
        unblame();
        object->children_.reserve(list->size());
        for (const Json& c : *list) object->children_.push_back(buildObject(c, object.get(), path));
    }
    // Put back after the children, which need the state, and before the next sibling, which must
    // not see it. Two lamps side by side are therefore no cycle: the first one's name has left the
    // chain when the second is expanded.
    ctx_.prefabChain.resize(chainDepth);
    ctx_.prefabRoot = savedPrefabRoot;
    ctx_.objectPath.assign(path);
    if (savedFile) ctx_.file = std::move(*savedFile);
    return object;
}

void SceneLoader::addComponent(GameObject& object, const Json& entry) {
    ctx_.field = "components";
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
        ctx_.fail("a component entry names its \"type\"");
    if (++componentsBuilt_ > engine_.config().maxComponentsPerLoad)
        ctx_.fail("more than " + std::to_string(engine_.config().maxComponentsPerLoad) +
                  " components in one load (prefabs that fan out?)");
    const std::string& type = entry["type"].get_ref<const std::string&>();
    // An entry from another file than its object's, or with fields set over a prefab's, is
    // read with its own marks; a plain entry copies nothing.
    const std::string* entrySource = sourceOf(entry);
    const bool marked = entry.contains(kFieldSourcesKey);
    std::optional<std::string> objectFile;
    if ((entrySource && *entrySource != ctx_.file) || marked) objectFile = ctx_.file;
    if (entrySource) ctx_.file.assign(*entrySource);
    // The fallback for fields without a mark of their own: the entry's file, else the object's. It
    // cannot be null when `marked` is true, since objectFile was filled in that case.
    const std::string* entryFile = entrySource ? entrySource : objectFile ? &*objectFile : nullptr;
    const TypeInfo* info = ctx_.registry.find(type);
    ctx_.field = "type";
    if (!info) ctx_.fail("unknown component type \"" + type + "\"");
    std::unique_ptr<Component> component = info->create();
    component->object_ = &object;
    component->typeName_ = info->name;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == "type" || isMark(it.key())) continue;
        ctx_.field.assign(type).append(".").append(it.key());
        if (marked) {  // a field an instance set over its prefab's is the instance's file's
            const std::string* source = sourceOf(entry, &it.key());
            ctx_.file.assign(source ? *source : *entryFile);
        }
        // Belongs to each component rather than to a type, so it is handled before the lookup in
        // the type's fields.
        if (it.key() == "enabled") {
            bool enabled = true;
            readField(enabled, it.value(), ctx_);
            component->enabled_ = enabled;
            continue;
        }
        auto f = info->fields.find(it.key());
        if (f == info->fields.end()) ctx_.fail("unknown field");
        // What is passed is the address of the Component base as a void pointer, so a reader has
        // to cast back to Component* before going to the concrete type.
        f->second.read(static_cast<void*>(component.get()), it.value(), ctx_);
    }
    // Attached after the last field has been read, so an entry that fails never shows up on the
    // object. The move leaves the component at its address, which deferred references to its
    // fields rely on.
    object.components_.push_back(std::move(component));
    if (objectFile) ctx_.file.assign(*objectFile);
}

// ---- LoadContext

namespace {
// At most `limit` bytes, cut on a character boundary, with "..." where it was cut.
std::string clip(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back to where one
    // starts. With a limit of 300 and a two-byte character at 299 and 300, the cut becomes 299 and
    // the character is dropped whole. The dots come on top of the limit.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}
}  // namespace

// The parts are clipped as they are stored, which keeps an error readable when a file holds a huge
// name or value.
SceneError::SceneError(std::string file_, std::string objectPath_, std::string field_, std::string message_)
    : std::runtime_error(""),
      file(clip(std::move(file_), 300)),
      objectPath(clip(std::move(objectPath_), 300)),
      field(clip(std::move(field_), 200)),
      message(clip(std::move(message_), 300)) {
    // The base class is constructed before the members, so it starts empty and gets its text here,
    // once the clipped parts exist. Empty parts are left out: "assets/a.json: /Lamp: Light.range:
    // unknown field", or just the file and message.
    static_cast<std::runtime_error&>(*this) = std::runtime_error(
        file + (objectPath.empty() ? "" : ": " + objectPath) + (field.empty() ? "" : ": " + field) + ": " + message);
}

// Never returns. Callers lean on that: they dereference pointers and use values straight after a
// check that calls it.
void LoadContext::fail(const std::string& message) const { throw SceneError(file, objectPath, field, message); }

void LoadContext::defer(std::function<void(LoadContext&)> fn) {
    // Keep where we are, so an error names the field that held the reference.
    std::string f = file, o = objectPath, fl = field;
    GameObject* root = prefabRoot;
    // Captures the context itself, which must outlive the queued functions. Each one sets the full
    // position before it runs, so the order they run in does not affect where errors point or
    // which prefab a relative reference starts from.
    fixups.push_back([this, fn = std::move(fn), f, o, fl, root] {
        file = f;
        objectPath = o;
        field = fl;
        prefabRoot = root;
        fn(*this);
    });
}

GameObject& LoadContext::resolveObject(const std::string& reference) const {
    // The length check also guarantees a character after the @ for the test of path[0] below.
    if (reference.size() < 2 || reference[0] != '@') fail("a reference starts with @");
    std::string_view path(reference);
    path.remove_prefix(1);
    GameObject* found = nullptr;
    // An absolute reference: "@/Room/Lamp/Bulb" looks for a root named "Room" and then for its
    // child "Lamp/Bulb"; "@/Room" is the root itself.
    if (path[0] == '/') {
        path.remove_prefix(1);
        size_t slash = path.find('/');
        std::string_view rootName = path.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // The first live match wins. A root with the right name but without the wanted child does
        // not end the search, so another root of the same name gets its turn.
        auto search = [&](GameObject* root) {
            if (found || !root || root->destroyed() || root->name() != rootName) return;
            found = rest.empty() ? root : root->findChild(rest);
            if (found && found->destroyed()) found = nullptr;
        };
        // The load's own objects first, then what stays: the survivors of loads, and for a
        // prefab made at run time the scene it joins.
        for (GameObject* root : loaderRoots) search(root);
        for (GameObject* root : replacingScene ? engine.survivorRoots() : engine.roots()) search(root);
    } else {
        if (!prefabRoot) fail("a relative reference needs an enclosing prefab: " + reference);
        // "@." is the enclosing prefab's root itself, and "@Arm/Hand" a path below it.
        found = path == "." ? prefabRoot : prefabRoot->findChild(path);
    }
    if (!found) fail("no object at " + reference);
    return *found;
}

// Expects a JSON string, which the caller has to make sure of, and runs once the load's objects
// exist. Returns the component and fills `token` with its liveness; there is no null result, since
// a failed lookup throws.
Component* resolveComponentRef(const Json& j, LoadContext& ctx, std::type_index wanted,
                               const std::function<bool(Component*)>& isWanted, LivenessToken& token) {
    std::string reference = j.get<std::string>();
    std::string type;
    // "@/Room/Lamp:Light" splits into the object "@/Room/Lamp" and the type "Light". The last
    // colon counts, so an object's name may hold a colon as long as a type follows.
    if (size_t colon = reference.rfind(':'); colon != std::string::npos) {
        type = reference.substr(colon + 1);
        reference = reference.substr(0, colon);
    }
    GameObject& object = ctx.resolveObject(reference);
    if (!type.empty()) {
        Component* c = object.getComponent(type);
        if (!c) ctx.fail("no " + type + " on " + object.path());
        if (!isWanted(c)) ctx.fail(type + " does not fit this field");
        token = c->liveness();
        return c;
    }
    // With no type given, the first component in the object's order that fits the field is taken.
    for (auto& c : object.components())
        if (isWanted(c.get())) {
            token = c->liveness();
            return c.get();
        }
    // Looked up just for the message; a wanted type that is not registered gets a general wording.
    const TypeInfo* info = ctx.registry.find(wanted);
    ctx.fail("no " + (info ? info->name : std::string("component of the field's type")) + " on " + object.path());
}

// ---- codecs

void FieldCodec<bool>::read(bool& out, const Json& j, LoadContext& ctx) {
    // Numbers are not accepted, so 0 and 1 are errors rather than false and true.
    if (!j.is_boolean()) ctx.fail("expected true or false");
    out = j.get<bool>();
}

void FieldCodec<std::string>::read(std::string& out, const Json& j, LoadContext& ctx) {
    if (!j.is_string()) ctx.fail("expected a text");
    out = j.get<std::string>();
}

namespace {
// Writes N floats in a row from `out`, so the callers' x, y, z, w must lie next to each other in
// that order. Values are stored as they are read, which means a bad third number leaves the first
// two already changed.
template <int N>
void readFloats(float* out, const Json& j, LoadContext& ctx) {
    if (!j.is_array() || j.size() != N) ctx.fail("expected a list of " + std::to_string(N) + " numbers");
    for (int i = 0; i < N; ++i) {
        if (!j[size_t(i)].is_number()) ctx.fail("expected a list of " + std::to_string(N) + " numbers");
        auto v = detail::finiteIn<float>(j[size_t(i)]);
        if (!v) detail::failFinite(j[size_t(i)], ctx);
        out[i] = *v;
    }
}

// The counterpart of readFloats: gives a list of exactly the length that reader demands.
template <int N>
Json writeFloats(const float* v) {
    Json out = Json::array();
    for (int i = 0; i < N; ++i) out.push_back(detail::writeFloat(v[i]));
    return out;
}
}  // namespace

void FieldCodec<Vec2>::read(Vec2& out, const Json& j, LoadContext& ctx) { readFloats<2>(&out.x, j, ctx); }
void FieldCodec<Vec3>::read(Vec3& out, const Json& j, LoadContext& ctx) { readFloats<3>(&out.x, j, ctx); }
void FieldCodec<Vec4>::read(Vec4& out, const Json& j, LoadContext& ctx) { readFloats<4>(&out.x, j, ctx); }

Json FieldCodec<Vec2>::write(const Vec2& v, const Registry&) { return writeFloats<2>(&v.x); }
Json FieldCodec<Vec3>::write(const Vec3& v, const Registry&) { return writeFloats<3>(&v.x); }
Json FieldCodec<Vec4>::write(const Vec4& v, const Registry&) { return writeFloats<4>(&v.x); }

// Stored as three Euler angles in degrees, the form the reader takes. One rotation has several
// such triples, so the angles written may differ from the ones once read.
Json FieldCodec<Quat>::write(const Quat& q, const Registry&) {
    Vec3 e = eulerDegreesFromQuat(q);
    return writeFloats<3>(&e.x);
}

Json FieldCodec<Color>::write(const Color& c, const Registry&) {
    Json out = {detail::writeFloat(c.r), detail::writeFloat(c.g), detail::writeFloat(c.b)};
    // Alpha is left out when it is 1, which is what the reader fills in for a three-part color.
    if (c.a != 1) out.push_back(detail::writeFloat(c.a));
    return out;
}

Json FieldCodec<Ref<GameObject>>::write(const Ref<GameObject>& ref, const Registry&) {
    GameObject* o = ref.get();
    // A missing or destroyed target is written as null, which the reader takes as an empty
    // reference.
    return o && !o->destroyed() ? Json("@" + o->path()) : Json();
}

Json writeComponentRef(const Component* c) {
    if (!c || c->destroyed() || c->gameObject().destroyed()) return Json();
    // Naming the type makes the reference exact when several components on the object would fit
    // the field.
    return "@" + c->gameObject().path() + (c->typeName().empty() ? "" : ":" + c->typeName());
}

Json FieldCodec<Binding>::write(const Binding& b, const Registry&) {
    Json out = Json::object();
    GameObject* o = b.target.get();
    out["target"] = o ? Json("@" + o->path()) : Json();
    out["call"] = (b.type ? b.type->name : std::string()) + "." + (b.method ? b.method->name : std::string());
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // No argument means no "arg" key at all, and the reader then leaves the argument
            // cleared. Floats go through writeFloat like those of the other codecs; other kinds
            // are stored as they are.
            if constexpr (std::is_same_v<V, float>) out["arg"] = detail::writeFloat(v);
            else if constexpr (!std::is_same_v<V, std::monostate>) out["arg"] = v;
        },
        b.arg);
    return out;
}

void FieldCodec<Quat>::read(Quat& out, const Json& j, LoadContext& ctx) {
    Vec3 e;
    readFloats<3>(&e.x, j, ctx);
    out = quatFromEulerDegrees(e);
}

void FieldCodec<Color>::read(Color& out, const Json& j, LoadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') ctx.fail("expected #rrggbb or #rrggbbaa");
        float parts[4] = {1, 1, 1, 1};
        // Two hex digits per part: "#ff8000" gives 255, 128 and 0, so 1, about 0.502 and 0, and
        // alpha keeps its default of 1. Nine characters add a fourth round for alpha.
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            unsigned v = 0;
            auto [p, ec] = std::from_chars(s.data() + 1 + i, s.data() + 3 + i, v, 16);
            // The end pointer is checked too, because from_chars accepts "1g" as 1 and stops at
            // the g without an error.
            if (ec != std::errc() || p != s.data() + 3 + i) ctx.fail("expected #rrggbb or #rrggbbaa");
            parts[i / 2] = float(v) / 255.0f;
        }
        out = {parts[0], parts[1], parts[2], parts[3]};
        return;
    }
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) ctx.fail("expected [r, g, b] or [r, g, b, a]");
    float parts[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) ctx.fail("expected [r, g, b] or [r, g, b, a]");
        auto v = detail::finiteIn<float>(j[i]);
        if (!v) detail::failFinite(j[i], ctx);
        parts[i] = *v;
    }
    out = {parts[0], parts[1], parts[2], parts[3]};
}

void FieldCodec<Ref<GameObject>>::read(Ref<GameObject>& out, const Json& j, LoadContext& ctx) {
    // Null clears the reference at once; a string has to wait, since its target may not be built
    // yet.
    if (j.is_null()) {
        out.reset();
        return;
    }
    if (!j.is_string()) ctx.fail("expected a reference");
    std::string reference = j.get<std::string>();
    // Keeps a reference to the field itself, so the field must not move or be freed before finish
    // runs. The text is copied because an expanded prefab's JSON is gone by then.
    ctx.defer([&out, reference](LoadContext& c) {
        GameObject& o = c.resolveObject(reference);
        out = Ref<GameObject>(&o, o.liveness());
    });
}

void FieldCodec<Binding>::read(Binding& out, const Json& j, LoadContext& ctx) {
    if (!j.is_object() || !j.contains("target") || !j.contains("call"))
        ctx.fail("a binding is { \"target\": ref, \"call\": \"Type.Method\", \"arg\": value }");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "target" && it.key() != "call" && it.key() != "arg") ctx.fail("unknown binding field " + it.key());
    if (!j["call"].is_string()) ctx.fail("expected \"Type.Method\"");
    std::string call = j["call"].get<std::string>();
    size_t dot = call.find('.');
    if (dot == std::string::npos) ctx.fail("expected \"Type.Method\", got \"" + call + "\"");
    // Type, method and argument need nothing but the registry, so they are checked now and just
    // the target is deferred. The first dot splits the call: "Door.Open" is type "Door", method
    // "Open".
    const TypeInfo* type = ctx.registry.find(std::string_view(call).substr(0, dot));
    if (!type) ctx.fail("unknown component type in \"" + call + "\"");
    const MethodInfo* method = type->method(std::string_view(call).substr(dot + 1));
    if (!method) ctx.fail("unknown method \"" + call + "\"");
    out.type = type;
    out.method = method;
    // Cleared first so that a binding read over an older one does not keep the old argument when
    // "arg" is absent.
    out.arg = {};
    if (j.contains("arg")) {
        if (method->arity == 0) ctx.fail("\"" + call + "\" takes no argument");
        auto arg = method->convert(j["arg"]);
        if (!arg) ctx.fail("argument " + j["arg"].dump() + " does not fit \"" + call + "\"");
        out.arg = *arg;
    }
    // Unlike a plain object reference, null is refused here: a binding in a file has to name its
    // target.
    if (!j["target"].is_string()) ctx.fail("expected a reference as the binding's target");
    std::string reference = j["target"].get<std::string>();
    ctx.defer([&out, reference, call](LoadContext& c) {
        GameObject& o = c.resolveObject(reference);
        // The component is looked up to prove that the call has a receiver, but the binding keeps
        // the object, not the component.
        if (!o.getComponent(out.type->name)) c.fail("no " + out.type->name + " on " + o.path() + " for \"" + call + "\"");
        out.target = Ref<GameObject>(&o, o.liveness());
    });
}

}  // namespace sky
