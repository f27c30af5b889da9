/*
 * Maps JSON to objects, structs and enums and back, through tables keyed by name or by C++ type.
 * parseDataFile bounds the nesting before it parses. The Registry constructor registers fields
 * that GameObject itself holds; readers report bad input through ctx.fail and count on that call
 * not returning, and writeObject walks an object and its children to build the reverse. Bindings
 * use the same type descriptions to find a component and call a method on it when an event fires.
 */
#include "platform/core/registry.h"

#include <charconv>
#include <cstring>

#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"

namespace sky {

namespace {

// Deepest nesting of lists and objects in a JSON text, strings skipped; stops past the cap.
// A linear scan: the parser's own per-event callback rescans each list as it closes.
int nestingDepth(std::string_view text, int cap) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string and
            // brackets after it are still taken as text.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // deepest is raised only when depth passes it, and the scan ends at the first level
            // over the cap: with cap 2, "[[[" returns 3 and the rest goes unread.
            if (++depth > deepest && (deepest = depth) > cap) return deepest;
        } else if (c == ']' || c == '}') {
            // Balance is not checked here; an unmatched closer takes depth below zero and is left
            // for the parser to refuse.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

// The cap itself is allowed: with maxDepth 2, "[[1]]" is parsed and "[[[1]]]" throws. The scan
// comes first so that text nested too deep is never built into a tree of values.
Json parseDataFile(std::string_view text, int maxDepth) {
    if (nestingDepth(text, maxDepth) > maxDepth)
        throw std::runtime_error("nested deeper than " + std::to_string(maxDepth) + " levels");
    return Json::parse(text);
}

std::string readDataFile(const std::filesystem::path& path, size_t maxBytes) {
    return readRegularFileText(path, maxBytes);
}

namespace {
// An object field read as a V and handed to a setter; printed unless it holds the default.
template <class V, class Get, class Set>
ObjectFieldInfo builtIn(V unset, Get get, Set set) {
    // unset must equal what a fresh GameObject holds. The writer returns null for that value and
    // writeObject drops the field, so an object loaded without it has to start out with the same
    // value.
    ObjectFieldInfo info;
    info.read = [unset, set](GameObject& o, const Json& j, LoadContext& ctx) {
        V value = unset;
        readField(value, j, ctx);
        set(o, value, ctx);
    };
    info.write = [unset, get](const GameObject& o, const Registry& r) {
        V value = get(o);
        return value == unset ? Json() : writeField(value, r);
    };
    return info;
}
}  // namespace

Registry::Registry() {
    objectField("tag", builtIn(std::string("Untagged"), [](const GameObject& o) { return o.tag(); },
                               [](GameObject& o, const std::string& v, LoadContext&) { o.setTag(v); }));
    objectField("layer", builtIn(kDefaultLayer, [](const GameObject& o) { return o.layer(); },
                                 [](GameObject& o, int v, LoadContext& ctx) {
                                     // GameObject::setLayer stores whatever it is given, so the
                                     // range is kept here.
                                     if (v < 0 || v > 31) ctx.fail("a layer is 0 to 31");
                                     o.setLayer(v);
                                 }));
    // Set before the object joins a scene: it calls no hook.
    objectField("active", builtIn(true, [](const GameObject& o) { return o.activeSelf(); },
                                  [](GameObject& o, bool v, LoadContext&) { o.setActive(v); }));
    objectField("position", builtIn(Vec3(0), [](const GameObject& o) { return o.transform().localPosition(); },
                                    [](GameObject& o, Vec3 v, LoadContext& ctx) {
                                        detail::checkBound(v, ctx, kMaxWorldLength);
                                        o.transform().setLocalPosition(v);
                                    }));
    // The w part comes first: this is no rotation, the value a Transform starts with.
    objectField("rotation", builtIn(Quat(1, 0, 0, 0), [](const GameObject& o) { return o.transform().localRotation(); },
                                    [](GameObject& o, Quat v, LoadContext&) { o.transform().setLocalRotation(v); }));
    objectField("scale", builtIn(Vec3(1), [](const GameObject& o) { return o.transform().localScale(); },
                                 [](GameObject& o, Vec3 v, LoadContext& ctx) {
                                     detail::checkBound(v, ctx, kMaxWorldLength);
                                     o.transform().setLocalScale(v);
                                 }));
}

const MethodInfo* TypeInfo::method(std::string_view name) const {
    auto it = methods.find(name);
    return it == methods.end() ? nullptr : &it->second;
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : &it->second;
}

// byType_ holds pointers, while the lookup by name takes the address of an entry in types_. Either
// way the registry keeps ownership and the caller tests for null.
const TypeInfo* Registry::find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::unique_ptr<Component> Registry::create(std::string_view name) const {
    const TypeInfo* info = find(name);
    return info ? info->create() : nullptr;
}

std::optional<int> Registry::enumValue(std::type_index type, const Json& j) const {
    auto it = enums_.find(type);
    if (it == enums_.end()) return std::nullopt;
    // An integer counts only if some enumerator has that value: with values 0 and 1 declared, 2
    // gives nullopt. A number with a fraction part, even 1.0, is neither an integer nor a string
    // and also gives nullopt.
    if (j.is_number_integer()) {
        auto v = detail::integerIn<int>(j);
        if (!v) return std::nullopt;
        for (auto& [name, value] : it->second)
            if (value == *v) return *v;
        return std::nullopt;
    }
    if (j.is_string())
        for (auto& [name, value] : it->second)
            if (name == j.get<std::string>()) return value;
    return std::nullopt;
}

// When two names share a value the first one listed is returned, so a value read by its second
// name is written back under the first.
std::optional<std::string> Registry::enumName(std::type_index type, int v) const {
    auto it = enums_.find(type);
    if (it != enums_.end())
        for (auto& [name, value] : it->second)
            if (value == v) return name;
    return std::nullopt;
}

const StructInfo* Registry::findStruct(std::type_index type) const {
    auto it = structs_.find(type);
    return it == structs_.end() ? nullptr : &it->second;
}

const ObjectFieldInfo* Registry::findObjectField(std::string_view name) const {
    auto it = objectFields_.find(name);
    return it == objectFields_.end() ? nullptr : &it->second;
}

// out must point to an object of the C++ type that type names, since the field readers get it as a
// bare pointer. Fields that j does not mention keep the value they had.
void Registry::readStruct(std::type_index type, void* out, const Json& j, LoadContext& ctx) const {
    const StructInfo* info = findStruct(type);
    if (!info) ctx.fail("this field's type has no registered description");
    if (!j.is_object()) {
        std::string names;
        for (const auto& n : info->fieldOrder) names += (names.empty() ? "" : ", ") + n;
        ctx.fail("expected an object of " + names);
    }
    // ctx.field holds the dotted path while a field is read: within "door", key "size" makes
    // "door.size", and a struct nested there extends that in turn. It is put back at the end so
    // the next sibling does not inherit the longer path.
    std::string outer = ctx.field;
    for (auto it = j.begin(); it != j.end(); ++it) {
        ctx.field = outer + "." + it.key();
        auto f = info->fields.find(it.key());
        if (f == info->fields.end()) ctx.fail("unknown field");
        f->second.read(out, it.value(), ctx);
    }
    ctx.field = outer;
}

Json Registry::writeStruct(std::type_index type, const void* value) const {
    const StructInfo* info = findStruct(type);
    if (!info) return Json();
    Json out = Json::object();
    for (const auto& name : info->fieldOrder) {
        // at() throws if fieldOrder names a field that fields lacks, so the two must be kept in
        // step.
        const FieldInfo& f = info->fields.at(name);
        if (f.write) out[name] = f.write(value, *this);
    }
    return out;
}

Json Registry::writeComponent(const Component& component) const {
    // typeid on a reference to a polymorphic type gives the object's real class. The registered
    // name is tried only when that class is not found.
    const TypeInfo* info = find(std::type_index(typeid(component)));
    if (!info) info = find(component.typeName());
    Json out = Json::object();
    out["type"] = info ? info->name : component.typeName();
    if (!component.enabled()) out["enabled"] = false;
    // A component without a description still writes its type name and its disabled state, but no
    // fields.
    if (!info) return out;
    for (const auto& name : info->fieldOrder) {
        const FieldInfo& f = info->fields.at(name);
        // The address is that of the Component part, so a write function must turn it back into a
        // Component pointer before going down to its own class.
        if (f.write) out[name] = f.write(static_cast<const void*>(&component), *this);
    }
    return out;
}

// Empty lists and null values are left out, so an object named Box with only default fields, no
// components and no children becomes just {"name":"Box"}. Destroyed components and children can
// still be in the lists until they are swept, hence the tests.
Json Registry::writeObject(const GameObject& object) const {
    Json out = Json::object();
    out["name"] = object.name();
    for (const auto& [name, field] : objectFields_)
        if (field.write)
            if (Json value = field.write(object, *this); !value.is_null()) out[name] = std::move(value);
    Json components = Json::array();
    for (const auto& c : object.components())
        if (!c->destroyed()) components.push_back(writeComponent(*c));
    if (!components.empty()) out["components"] = std::move(components);
    Json children = Json::array();
    for (const auto& c : object.children())
        if (!c->destroyed()) children.push_back(writeObject(*c));
    if (!children.empty()) out["children"] = std::move(children);
    return out;
}

namespace detail {

void failRange(const Json& j, LoadContext& ctx, long double min, long double max) {
    char lo[64], hi[64];
    auto l = std::to_chars(lo, lo + sizeof lo, int64_t(min)).ptr;
    // A maximum above the int64_t range would overflow that cast, so it is printed as uint64_t. A
    // 64-bit integer needs at most 20 characters, so 64 leaves ample room. For 300 with limits 0
    // and 255 the message reads "300 is out of range (0 to 255)".
    auto h = max > (long double)std::numeric_limits<int64_t>::max() ? std::to_chars(hi, hi + sizeof hi, uint64_t(max)).ptr
                                                                     : std::to_chars(hi, hi + sizeof hi, int64_t(max)).ptr;
    ctx.fail(j.dump() + " is out of range (" + std::string(lo, l) + " to " + std::string(hi, h) + ")");
}

void failBound(const std::string& valueText, LoadContext& ctx, double max) {
    std::string limit = std::to_string(int64_t(max));
    ctx.fail(valueText + " is out of range (each number -" + limit + " to " + limit + ")");
}

void failFinite(const Json& j, LoadContext& ctx) { ctx.fail(j.dump() + " is out of range for a number"); }

// Going through text gives the double nearest to the printed digits: text "0.1" yields 0.1, where
// widening the float directly would give 0.10000000149011612. JSON has no infinity or NaN, so
// those become null.
Json writeFloat(float value) {
    if (!std::isfinite(value)) return Json();
    std::string text = formatNumber(value);
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

}  // namespace detail

void Binding::invoke(const BindingArg& eventValue) const {
    GameObject* object = target.get();
    if (!object || !type || !method) return;
    // Looked up at each call and not kept, so a component added or removed since the last event is
    // taken into account.
    Component* c = object->getComponent(type->name);
    if (!c) {
        Log::warning("core: " + object->path() + " has no " + type->name + " for " + method->name);
        return;
    }
    try {
        // A method without parameters ignores both values. Otherwise an argument stored in the
        // binding wins, and only when there is none is the event's value adapted and passed: a
        // stored 3 is sent even if the event carries 0.5.
        if (method->arity == 0) method->call(*c, {});
        else if (!std::holds_alternative<std::monostate>(arg)) method->call(*c, arg);
        else method->call(*c, method->adapt(eventValue));
    } catch (const std::exception& e) {
        c->engine().componentFailed(*c, e.what());
    } catch (...) {
        c->engine().componentFailed(*c, "unknown exception");
    }
}

void invokeAll(const BindingList& bindings, const BindingArg& eventValue) {
    // A copy: a call may change the list (a scene load, a rebinding).
    BindingList copy = bindings;
    // A binding removed by an earlier call still runs this time, and one added waits for the next
    // event. The copied Refs share their liveness token, so a target destroyed meanwhile reads as
    // empty and is skipped.
    for (const Binding& b : copy) b.invoke(eventValue);
}

}  // namespace sky
