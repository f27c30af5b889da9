#include "platform/core/scene_loader.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/core/engine.h"

namespace sky {

namespace {
constexpr int kMaxPrefabDepth = 16;
const char* const kObjectFields[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                     "rect", "components", "children", "prefab", "overrides"};

// Which file a description came from, so an error inside a prefab names the prefab.
constexpr const char* kSourceKey = "$file";

void markSource(Json& object, const std::string& label) {
    if (!object.is_object() || object.contains(kSourceKey)) return;  // nested prefabs mark their own
    object[kSourceKey] = label;
    if (object.contains("components") && object["components"].is_array())
        for (Json& c : object["components"])
            if (c.is_object() && !c.contains(kSourceKey)) c[kSourceKey] = label;
    if (object.contains("children") && object["children"].is_array())
        for (Json& c : object["children"]) markSource(c, label);
}

bool knownObjectField(const std::string& key) {
    if (key == kSourceKey) return true;
    for (const char* f : kObjectFields)
        if (key == f) return true;
    return false;
}

// Merges an override's fields into an object description; components merge by type.
void mergeObject(Json& target, const Json& over) {
    for (auto it = over.begin(); it != over.end(); ++it) {
        if (it.key() == "components" && it.value().is_array()) {
            Json& list = target["components"];
            if (!list.is_array()) list = Json::array();
            for (const Json& entry : it.value()) {
                bool merged = false;
                if (entry.is_object() && entry.contains("type"))
                    for (Json& existing : list)
                        if (existing.is_object() && existing.value("type", Json()) == entry["type"]) {
                            for (auto f = entry.begin(); f != entry.end(); ++f) existing[f.key()] = f.value();
                            merged = true;
                            break;
                        }
                if (!merged) list.push_back(entry);
            }
        } else if (it.key() == "children" && it.value().is_array()) {
            Json& list = target["children"];
            if (!list.is_array()) list = Json::array();
            for (const Json& c : it.value()) list.push_back(c);
        } else if (it.key() == "rect" && it.value().is_object() && target.contains("rect") && target["rect"].is_object()) {
            for (auto r = it.value().begin(); r != it.value().end(); ++r) target["rect"][r.key()] = r.value();
        } else if (it.key() != "prefab" && it.key() != "overrides" && it.key() != kSourceKey) {
            target[it.key()] = it.value();
        }
    }
}

Json* findChildDescription(Json& object, std::string_view path) {
    Json* at = &object;
    while (!path.empty()) {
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
    std::error_code ec;
    auto rel = std::filesystem::relative(path, engine.config().assetsDir, ec);
    if (!ec && !rel.empty() && rel.native().rfind("..", 0) != 0) return "assets/" + rel.generic_string();
    return path.generic_string();
}

SceneLoader::SceneLoader(Engine& engine) : engine_(engine), ctx_(engine, engine.registry()) {}

Json SceneLoader::readFile(const std::filesystem::path& path, const std::string& label) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneError(label, "", "", "cannot open the file");
    std::stringstream buffer;
    buffer << in.rdbuf();
    try {
        return parseDataFile(buffer.str());
    } catch (const std::exception& e) {
        throw SceneError(label, "", "", std::string("not valid JSON: ") + e.what());
    }
}

SceneLoader::Built SceneLoader::buildScene(const std::filesystem::path& file) {
    std::string label = describeFile(engine_, file);
    return buildSceneFromJson(readFile(file, label), label);
}

SceneLoader::Built SceneLoader::buildSceneFromJson(const Json& scene, const std::string& fileLabel) {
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
        built.name = std::filesystem::path(fileLabel).stem().string();
    }
    ctx_.field = "objects";
    if (scene.contains("objects") && !scene["objects"].is_array()) ctx_.fail("expected a list of objects");
    for (auto it = scene.begin(); it != scene.end(); ++it)
        if (it.key() != "scene" && it.key() != "objects") {
            ctx_.field = it.key();
            ctx_.fail("unknown field");
        }
    ctx_.field.clear();
    if (scene.contains("objects"))
        for (const Json& j : scene["objects"]) {
            built.roots.push_back(buildObject(j, nullptr, 0));
            ctx_.loaderRoots.push_back(built.roots.back().get());
        }
    finish();
    return built;
}

std::unique_ptr<GameObject> SceneLoader::buildPrefab(const std::string& prefab) {
    ctx_.file = describeFile(engine_, engine_.config().assetsDir / "prefabs" / prefab);
    Json instance = {{"prefab", prefab}};
    auto root = buildObject(instance, nullptr, 0);
    ctx_.loaderRoots.push_back(root.get());
    finish();
    return root;
}

void SceneLoader::finish() {
    // References last: every object of the load exists now.
    auto fixups = std::move(ctx_.fixups);
    ctx_.fixups.clear();
    for (auto& fn : fixups) fn();
}

Json SceneLoader::expandPrefab(const Json& instance, int depth) {
    ctx_.field = "prefab";
    if (depth >= kMaxPrefabDepth) ctx_.fail("prefabs nest too deep (a prefab includes itself?)");
    if (!instance["prefab"].is_string()) ctx_.fail("expected a prefab file name");
    std::string name = instance["prefab"].get<std::string>();
    if (name.find("..") != std::string::npos || (!name.empty() && name[0] == '/'))
        ctx_.fail("prefab names stay inside assets/prefabs");
    auto path = engine_.config().assetsDir / "prefabs" / name;
    std::string label = describeFile(engine_, path);
    Json prefab;
    try {
        prefab = readFile(path, label);
    } catch (const SceneError& e) {
        ctx_.fail("prefab " + label + ": " + e.message);
    }
    if (!prefab.is_object()) ctx_.fail("prefab " + label + " does not hold one object");
    markSource(prefab, label);
    if (prefab.contains("prefab")) {
        std::string savedFile = ctx_.file;
        ctx_.file = label;
        prefab = expandPrefab(prefab, depth + 1);
        ctx_.file = savedFile;
    }
    mergeObject(prefab, instance);
    if (instance.contains("overrides")) {
        ctx_.field = "overrides";
        const Json& overrides = instance["overrides"];
        if (!overrides.is_object()) ctx_.fail("expected an object of child path -> fields");
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            Json* target = it.key().empty() ? &prefab : findChildDescription(prefab, it.key());
            if (!target) ctx_.fail("no child \"" + it.key() + "\" in prefab " + label);
            if (!it.value().is_object()) ctx_.fail("expected fields for \"" + it.key() + "\"");
            mergeObject(*target, it.value());
        }
    }
    return prefab;
}

std::unique_ptr<GameObject> SceneLoader::buildObject(const Json& jIn, GameObject* parent, int depth) {
    std::string parentPath = parent ? parent->path() : "";
    ctx_.objectPath = parentPath + "/?";
    ctx_.field.clear();
    if (!jIn.is_object()) ctx_.fail("expected an object description");

    Json expanded;
    const Json* jp = &jIn;
    bool isPrefabRoot = jIn.contains("prefab");
    if (isPrefabRoot) {
        if (jIn.contains("name") && jIn["name"].is_string()) ctx_.objectPath = parentPath + "/" + jIn["name"].get<std::string>();
        expanded = expandPrefab(jIn, depth);
        jp = &expanded;
    }
    const Json& j = *jp;
    std::string savedFile = ctx_.file;
    if (j.contains(kSourceKey) && j[kSourceKey].is_string()) ctx_.file = j[kSourceKey].get<std::string>();

    std::string name = "GameObject";
    if (j.contains("name")) {
        ctx_.field = "name";
        if (!j["name"].is_string()) ctx_.fail("expected a name");
        name = j["name"].get<std::string>();
    }
    auto object = std::make_unique<GameObject>(engine_, name);
    object->parent_ = parent;
    ctx_.objectPath = parentPath + "/" + name;

    for (auto it = j.begin(); it != j.end(); ++it) {
        ctx_.field = it.key();
        if (!knownObjectField(it.key())) ctx_.fail("unknown field");
    }
    auto& t = object->transform();
    if (j.contains("tag")) {
        ctx_.field = "tag";
        std::string tag;
        readField(tag, j["tag"], ctx_);
        object->setTag(tag);
    }
    if (j.contains("layer")) {
        ctx_.field = "layer";
        int layer = 0;
        readField(layer, j["layer"], ctx_);
        if (layer < 0 || layer > 31) ctx_.fail("a layer is 0 to 31");
        object->setLayer(layer);
    }
    if (j.contains("active")) {
        ctx_.field = "active";
        readField(object->active_, j["active"], ctx_);
    }
    if (j.contains("position")) {
        ctx_.field = "position";
        Vec3 p{0};
        readField(p, j["position"], ctx_);
        t.setLocalPosition(p);
    }
    if (j.contains("rotation")) {
        ctx_.field = "rotation";
        Quat q{1, 0, 0, 0};
        readField(q, j["rotation"], ctx_);
        t.setLocalRotation(q);
    }
    if (j.contains("scale")) {
        ctx_.field = "scale";
        Vec3 s{1};
        readField(s, j["scale"], ctx_);
        t.setLocalScale(s);
    }
    if (j.contains("rect")) {
        ctx_.field = "rect";
        const Json& r = j["rect"];
        if (!r.is_object()) ctx_.fail("expected anchor, pivot, pos and size");
        RectLayout rect;
        for (auto it = r.begin(); it != r.end(); ++it) {
            ctx_.field = "rect." + it.key();
            if (it.key() == "anchor") {
                const Json& a = it.value();
                if (a.is_array() && a.size() == 2) {
                    Vec2 v;
                    readField(v, a, ctx_);
                    rect.anchor = {v.x, v.y, v.x, v.y};
                } else {
                    readField(rect.anchor, a, ctx_);
                }
            } else if (it.key() == "pivot") {
                readField(rect.pivot, it.value(), ctx_);
            } else if (it.key() == "pos") {
                readField(rect.pos, it.value(), ctx_);
            } else if (it.key() == "size") {
                readField(rect.size, it.value(), ctx_);
            } else {
                ctx_.fail("unknown field");
            }
        }
        object->rect_ = rect;
    }

    GameObject* savedPrefabRoot = ctx_.prefabRoot;
    if (isPrefabRoot) ctx_.prefabRoot = object.get();

    if (j.contains("components")) {
        ctx_.field = "components";
        if (!j["components"].is_array()) ctx_.fail("expected a list of components");
        for (const Json& entry : j["components"]) {
            ctx_.objectPath = object->path();
            addComponent(*object, entry);
        }
    }
    if (j.contains("children")) {
        ctx_.objectPath = object->path();
        ctx_.field = "children";
        if (!j["children"].is_array()) ctx_.fail("expected a list of objects");
        for (const Json& c : j["children"]) object->children_.push_back(buildObject(c, object.get(), depth));
    }
    ctx_.prefabRoot = savedPrefabRoot;
    ctx_.objectPath = object->path();
    ctx_.file = savedFile;
    return object;
}

void SceneLoader::addComponent(GameObject& object, const Json& entry) {
    ctx_.field = "components";
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
        ctx_.fail("a component entry names its \"type\"");
    std::string type = entry["type"].get<std::string>();
    std::string objectFile = ctx_.file;
    if (entry.contains(kSourceKey) && entry[kSourceKey].is_string()) ctx_.file = entry[kSourceKey].get<std::string>();
    const TypeInfo* info = ctx_.registry.find(type);
    ctx_.field = "type";
    if (!info) ctx_.fail("unknown component type \"" + type + "\"");
    std::unique_ptr<Component> component = info->create();
    component->object_ = &object;
    component->typeName_ = info->name;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == "type" || it.key() == kSourceKey) continue;
        ctx_.field = type + "." + it.key();
        if (it.key() == "enabled") {
            bool enabled = true;
            readField(enabled, it.value(), ctx_);
            component->enabled_ = enabled;
            continue;
        }
        auto f = info->fields.find(it.key());
        if (f == info->fields.end()) ctx_.fail("unknown field");
        f->second(*component, it.value(), ctx_);
    }
    object.components_.push_back(std::move(component));
    ctx_.file = objectFile;
}

// ---- LoadContext

SceneError::SceneError(std::string file_, std::string objectPath_, std::string field_, std::string message_)
    : std::runtime_error(file_ + (objectPath_.empty() ? "" : ": " + objectPath_) + (field_.empty() ? "" : ": " + field_) +
                         ": " + message_),
      file(std::move(file_)),
      objectPath(std::move(objectPath_)),
      field(std::move(field_)),
      message(std::move(message_)) {}

void LoadContext::fail(const std::string& message) const { throw SceneError(file, objectPath, field, message); }

void LoadContext::defer(std::function<void(LoadContext&)> fn) {
    // Keep where we are, so an error names the field that held the reference.
    std::string f = file, o = objectPath, fl = field;
    GameObject* root = prefabRoot;
    fixups.push_back([this, fn = std::move(fn), f, o, fl, root] {
        file = f;
        objectPath = o;
        field = fl;
        prefabRoot = root;
        fn(*this);
    });
}

GameObject& LoadContext::resolveObject(const std::string& reference) const {
    if (reference.size() < 2 || reference[0] != '@') fail("a reference starts with @");
    std::string_view path(reference);
    path.remove_prefix(1);
    GameObject* found = nullptr;
    if (path[0] == '/') {
        path.remove_prefix(1);
        size_t slash = path.find('/');
        std::string_view rootName = path.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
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
        found = path == "." ? prefabRoot : prefabRoot->findChild(path);
    }
    if (!found) fail("no object at " + reference);
    return *found;
}

Component* resolveComponentRef(const Json& j, LoadContext& ctx, std::type_index wanted,
                               const std::function<bool(Component*)>& isWanted, LivenessToken& token) {
    std::string reference = j.get<std::string>();
    std::string type;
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
    for (auto& c : object.components())
        if (isWanted(c.get())) {
            token = c->liveness();
            return c.get();
        }
    const TypeInfo* info = ctx.registry.find(wanted);
    ctx.fail("no " + (info ? info->name : std::string("component of the field's type")) + " on " + object.path());
}

// ---- codecs

void FieldCodec<bool>::read(bool& out, const Json& j, LoadContext& ctx) {
    if (!j.is_boolean()) ctx.fail("expected true or false");
    out = j.get<bool>();
}

void FieldCodec<std::string>::read(std::string& out, const Json& j, LoadContext& ctx) {
    if (!j.is_string()) ctx.fail("expected a text");
    out = j.get<std::string>();
}

namespace {
template <int N>
void readFloats(float* out, const Json& j, LoadContext& ctx) {
    if (!j.is_array() || j.size() != N) ctx.fail("expected a list of " + std::to_string(N) + " numbers");
    for (int i = 0; i < N; ++i) {
        if (!j[size_t(i)].is_number()) ctx.fail("expected a list of " + std::to_string(N) + " numbers");
        out[i] = j[size_t(i)].get<float>();
    }
}
}  // namespace

void FieldCodec<Vec2>::read(Vec2& out, const Json& j, LoadContext& ctx) { readFloats<2>(&out.x, j, ctx); }
void FieldCodec<Vec3>::read(Vec3& out, const Json& j, LoadContext& ctx) { readFloats<3>(&out.x, j, ctx); }
void FieldCodec<Vec4>::read(Vec4& out, const Json& j, LoadContext& ctx) { readFloats<4>(&out.x, j, ctx); }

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
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            unsigned v = 0;
            auto [p, ec] = std::from_chars(s.data() + 1 + i, s.data() + 3 + i, v, 16);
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
        parts[i] = j[i].get<float>();
    }
    out = {parts[0], parts[1], parts[2], parts[3]};
}

void FieldCodec<Ref<GameObject>>::read(Ref<GameObject>& out, const Json& j, LoadContext& ctx) {
    if (j.is_null()) {
        out.reset();
        return;
    }
    if (!j.is_string()) ctx.fail("expected a reference");
    std::string reference = j.get<std::string>();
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
    const TypeInfo* type = ctx.registry.find(std::string_view(call).substr(0, dot));
    if (!type) ctx.fail("unknown component type in \"" + call + "\"");
    const MethodInfo* method = type->method(std::string_view(call).substr(dot + 1));
    if (!method) ctx.fail("unknown method \"" + call + "\"");
    out.type = type;
    out.method = method;
    out.arg = {};
    if (j.contains("arg")) {
        if (method->arity == 0) ctx.fail("\"" + call + "\" takes no argument");
        auto arg = method->convert(j["arg"]);
        if (!arg) ctx.fail("argument " + j["arg"].dump() + " does not fit \"" + call + "\"");
        out.arg = *arg;
    }
    if (!j["target"].is_string()) ctx.fail("expected a reference as the binding's target");
    std::string reference = j["target"].get<std::string>();
    ctx.defer([&out, reference, call](LoadContext& c) {
        GameObject& o = c.resolveObject(reference);
        if (!o.getComponent(out.type->name)) c.fail("no " + out.type->name + " on " + o.path() + " for \"" + call + "\"");
        out.target = Ref<GameObject>(&o, o.liveness());
    });
}

}  // namespace sky
