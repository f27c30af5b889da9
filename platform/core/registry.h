// The registry of component types: name, factory, designer fields and bindable operations.
// Each type registers next to its class, in its folder's register.cpp:
//
//   registry.add<Animatedtext>("Animatedtext")
//       .field("letterPaused", &Animatedtext::letterPaused);
//   registry.add<GameManager>("GameManager")
//       .method("Pause", &GameManager::Pause);          // void Pause(bool)
//   registry.enumeration<AdPosition>({{"Top", 0}, {"Bottom", 1}});
//   registry.add<BoxCollider>("BoxCollider")
//       .field("center", &Collider::center);                  // a base-class field, no cast
//   registry.add<Rigidbody>("Rigidbody")
//       .property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::setKinematic);
//   registry.structure<AnimationKey>()                         // a struct any field may hold
//       .field("t", &AnimationKey::t).field("position", &AnimationKey::position);
//   registry.objectField("rect", &GameObject::rect);          // an object field beside tag
//
// Every field reads scene JSON (numbers checked against the member's range, finite floats,
// enums by their registered names) and writes it back (writeComponent, writeObject), so what
// loads can also be printed.
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"

namespace sky {

class Component;
class Engine;
class GameObject;
class Registry;
using Json = nlohmann::json;

// Parses a data file's text with a nesting cap, so a hostile file cannot exhaust the stack
// (the JSON library copies and frees nested values recursively). Linear in the text's length.
// Throws Json::parse_error or std::runtime_error.
Json parseDataFile(std::string_view text, int maxDepth = 128);

// Reads a data file whole: a regular file only (never a FIFO, device or folder, so the read
// cannot block or run for ever) of at most maxBytes. Throws std::runtime_error with the reason
// ("not a regular file", "larger than N bytes", "cannot open the file").
inline constexpr size_t kMaxDataFileBytes = size_t(64) << 20;
std::string readDataFile(const std::filesystem::path& path, size_t maxBytes = kMaxDataFileBytes);

// A scene or prefab file that cannot be loaded: names the file, the object path and the field.
// Each part is clipped to a few hundred bytes, so a hostile file cannot print a huge line.
class SceneError : public std::runtime_error {
public:
    SceneError(std::string file, std::string objectPath, std::string field, std::string message);
    std::string file, objectPath, field, message;
};

// The state of one load, handed to every field reader.
class LoadContext {
public:
    LoadContext(Engine& engine, Registry& registry) : engine(engine), registry(registry) {}

    Engine& engine;
    Registry& registry;
    std::string file;        // file being read, relative to the assets folder
    std::string objectPath;  // object being read
    std::string field;       // field being read
    GameObject* prefabRoot = nullptr;  // root of the innermost prefab, for "@Relative/Path"
    std::vector<std::function<void()>> fixups;  // run once every object exists
    std::vector<GameObject*> loaderRoots;       // roots built by this load
    bool replacingScene = false;                // a scene build sees survivors, not the scene it replaces
    std::vector<std::string> prefabChain;       // prefab files being expanded, outermost first
    size_t objectsBuilt = 0;                    // by this load, against EngineConfig::maxObjectsPerLoad

    [[noreturn]] void fail(const std::string& message) const;
    // Resolves "@/A/B", "@B/C" (below the enclosing prefab's root) or "@." (that root);
    // ":Type" is stripped by the caller. Fails when absent.
    GameObject& resolveObject(const std::string& reference) const;
    // Registers work that needs every object of the load (references), keeping the context.
    void defer(std::function<void(LoadContext&)> fn);
};

// A fixed argument of a binding, or the value an event passes.
using BindingArg = std::variant<std::monostate, bool, int, float, std::string>;

struct MethodInfo {
    std::string name;
    int arity = 0;  // 0 or 1
    std::function<void(Component&, const BindingArg&)> call;
    // Converts a binding's JSON arg to the argument type; nullopt when it does not fit.
    std::function<std::optional<BindingArg>(const Json&)> convert;
    // Converts a value an event passes (a dropdown's int) to the argument type.
    std::function<BindingArg(const BindingArg&)> adapt;
};

// One designer field of a component or nested struct. The owner is the Component (for component
// types) or the struct itself, passed as void* so one table serves both.
struct FieldInfo {
    std::function<void(void* owner, const Json&, LoadContext&)> read;
    std::function<Json(const void* owner, const Registry&)> write;  // empty: not printable
};
using FieldTable = std::map<std::string, FieldInfo, std::less<>>;

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    FieldTable fields;
    std::vector<std::string> fieldOrder;  // as registered, for printing
    std::map<std::string, MethodInfo, std::less<>> methods;
    const MethodInfo* method(std::string_view name) const;
};

// A plain struct read from a JSON object of its fields (AnimationKey, RectLayout, ...).
struct StructInfo {
    std::string name;
    FieldTable fields;
    std::vector<std::string> fieldOrder;
};

// An object-level field beside name, tag and the transform (`rect`, from ui/).
struct ObjectFieldInfo {
    std::function<void(GameObject&, const Json&, LoadContext&)> read;
    std::function<Json(const GameObject&, const Registry&)> write;  // null Json: not set
};

// A button's or dropdown's bound call: target object, component type, operation, fixed arg.
class Binding {
public:
    Ref<GameObject> target;
    const TypeInfo* type = nullptr;
    const MethodInfo* method = nullptr;
    BindingArg arg;  // monostate: none given
    // Runs the call; an event's value goes to a one-argument method without a fixed arg.
    void invoke(const BindingArg& eventValue = {}) const;
};
using BindingList = std::vector<Binding>;
void invokeAll(const BindingList& bindings, const BindingArg& eventValue = {});

// ---- field readers and writers

template <class T, class = void>
struct FieldCodec;  // read(T&, const Json&, LoadContext&); write(const T&, const Registry&) -> Json

template <class T>
void readField(T& out, const Json& j, LoadContext& ctx) {
    FieldCodec<T>::read(out, j, ctx);
}

// The scene JSON of a value; null for a type whose codec cannot write.
template <class T>
Json writeField(const T& value, const Registry& registry) {
    if constexpr (requires { FieldCodec<T>::write(value, registry); }) return FieldCodec<T>::write(value, registry);
    else return Json();
}

// The farthest a scene may place anything from its parent, and the largest length or scale
// factor it may give a size: a thousand kilometres, 80 times the island and still resolved to
// 6 cm in float. Beyond it no world of ours can be simulated or drawn, and one such value
// stretches the physics world's bounds (and every query sized by them) to the far object.
inline constexpr float kMaxWorldLength = 1e6f;

namespace detail {
// Fails unless every number of `value` lies within ±max; names the value as the file gives it.
[[noreturn]] void failBound(const std::string& valueText, LoadContext& ctx, double max);
inline bool withinBound(float v, double max) { return std::fabs(v) <= max; }
template <glm::length_t N>
bool withinBound(const glm::vec<N, float>& v, double max) {
    for (glm::length_t i = 0; i < N; ++i)
        if (!withinBound(v[i], max)) return false;
    return true;
}
template <class V>
void checkBound(const V& value, LoadContext& ctx, double max);

// The owner a field table hands its readers: the component itself, or the struct.
template <class T>
T& owner(void* p) {
    if constexpr (std::is_base_of_v<Component, T>) return static_cast<T&>(*static_cast<Component*>(p));
    else return *static_cast<T*>(p);
}
template <class T>
const T& owner(const void* p) {
    if constexpr (std::is_base_of_v<Component, T>) return static_cast<const T&>(*static_cast<const Component*>(p));
    else return *static_cast<const T*>(p);
}

// Builds the field tables of components and structs alike.
template <class T, class Self>
class FieldsBuilder {
public:
    FieldsBuilder(FieldTable& fields, std::vector<std::string>& order) : fields_(fields), order_(order) {}

    // A data member of T or of one of its base classes.
    template <class M, class B>
        requires(std::is_base_of_v<B, T> && !std::is_function_v<M>)
    Self& field(const std::string& name, M B::*member) {
        return add(name,
                   {[member](void* o, const Json& j, LoadContext& ctx) { readField(owner<T>(o).*member, j, ctx); },
                    [member](const void* o, const Registry& r) { return writeField(owner<T>(o).*member, r); }});
    }
    // A position, length or scale factor: as field(), and each number within ±max.
    template <class M, class B>
        requires(std::is_base_of_v<B, T> && !std::is_function_v<M>)
    Self& bounded(const std::string& name, M B::*member, double max = kMaxWorldLength) {
        return add(name, {[member, max](void* o, const Json& j, LoadContext& ctx) {
                              M value = owner<T>(o).*member;
                              readField(value, j, ctx);
                              checkBound(value, ctx, max);
                              owner<T>(o).*member = std::move(value);
                          },
                          [member](const void* o, const Registry& r) { return writeField(owner<T>(o).*member, r); }});
    }
    // A value read and written through a getter and a setter (member functions or callables
    // taking T&). The setter sees the current value with the file's fields applied.
    template <class Get, class Set>
    Self& property(const std::string& name, Get get, Set set) {
        using V = std::decay_t<std::invoke_result_t<Get, T&>>;
        return add(name, {[get, set](void* o, const Json& j, LoadContext& ctx) {
                              T& t = owner<T>(o);
                              auto value = std::make_shared<V>(std::invoke(get, t));
                              size_t pending = ctx.fixups.size();
                              readField(*value, j, ctx);
                              // A value holding references is set once they are resolved.
                              if (ctx.fixups.size() == pending) std::invoke(set, t, std::move(*value));
                              else ctx.defer([&t, set, value](LoadContext&) { std::invoke(set, t, std::move(*value)); });
                          },
                          [get](const void* o, const Registry& r) {
                              // A getter need not be const; printing changes nothing.
                              return writeField(V(std::invoke(get, const_cast<T&>(owner<T>(o)))), r);
                          }});
    }
    // A hand-written reader, and optionally its writer.
    Self& custom(const std::string& name, std::function<void(T&, const Json&, LoadContext&)> read,
                 std::function<Json(const T&, const Registry&)> write = {}) {
        FieldInfo info;
        info.read = [read](void* o, const Json& j, LoadContext& ctx) { read(owner<T>(o), j, ctx); };
        if (write) info.write = [write](const void* o, const Registry& r) { return write(owner<T>(o), r); };
        return add(name, std::move(info));
    }

private:
    Self& add(const std::string& name, FieldInfo info) {
        if (!fields_.count(name)) order_.push_back(name);
        fields_[name] = std::move(info);
        return static_cast<Self&>(*this);
    }
    FieldTable& fields_;
    std::vector<std::string>& order_;
};
}  // namespace detail

template <class T>
class TypeBuilder : public detail::FieldsBuilder<T, TypeBuilder<T>> {
public:
    TypeBuilder(Registry& registry, TypeInfo& info)
        : detail::FieldsBuilder<T, TypeBuilder<T>>(info.fields, info.fieldOrder), registry_(registry), info_(info) {}

    TypeBuilder& method(const std::string& name, void (T::*fn)());
    template <class A>
    TypeBuilder& method(const std::string& name, void (T::*fn)(A));

private:
    Registry& registry_;
    TypeInfo& info_;
};

template <class S>
class StructBuilder : public detail::FieldsBuilder<S, StructBuilder<S>> {
public:
    explicit StructBuilder(StructInfo& info) : detail::FieldsBuilder<S, StructBuilder<S>>(info.fields, info.fieldOrder) {}
};

class Registry {
public:
    Registry();  // knows the object fields of every object: tag, layer, active, position, rotation, scale

    template <class T>
    TypeBuilder<T> add(const std::string& name) {
        static_assert(std::is_base_of_v<Component, T>);
        auto& info = types_[name];
        info.name = name;
        info.type = typeid(T);
        info.create = [] { return std::unique_ptr<Component>(new T()); };
        byType_[typeid(T)] = &info;
        return TypeBuilder<T>(*this, info);
    }
    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index type) const;
    std::unique_ptr<Component> create(std::string_view name) const;  // nullptr when unknown

    // Names for an enum's values. A field of an enum type without names is a load error.
    template <class E>
    void enumeration(std::vector<std::pair<std::string, int>> names) {
        static_assert(std::is_enum_v<E>);
        enums_[typeid(E)] = std::move(names);
    }
    // Reads an enum value given by name or number; nullopt when it is neither.
    std::optional<int> enumValue(std::type_index type, const Json& j) const;
    bool hasEnumeration(std::type_index type) const { return enums_.count(type) > 0; }
    // The registered name of a value, or nullopt.
    std::optional<std::string> enumName(std::type_index type, int value) const;

    // A struct read from (and written as) a JSON object of these fields; unknown keys are errors.
    template <class S>
    StructBuilder<S> structure(std::string name = {}) {
        static_assert(std::is_default_constructible_v<S>);
        StructInfo& info = structs_[typeid(S)];
        info.name = name.empty() ? info.name : std::move(name);
        return StructBuilder<S>(info);
    }
    const StructInfo* findStruct(std::type_index type) const;

    // An object field that another module owns: `rect` is ui/'s. The accessor gives the
    // object's optional slot; the value reads like any field of type V.
    template <class V>
    void objectField(const std::string& name, std::optional<V>& (GameObject::*slot)()) {
        ObjectFieldInfo info;
        info.read = [slot](GameObject& o, const Json& j, LoadContext& ctx) {
            std::optional<V>& target = (o.*slot)();
            if (!target) target.emplace();
            readField(*target, j, ctx);  // in place: references inside resolve later
        };
        info.write = [slot](const GameObject& o, const Registry& r) {
            const std::optional<V>& value = (const_cast<GameObject&>(o).*slot)();
            return value ? writeField(*value, r) : Json();
        };
        objectFields_[name] = std::move(info);
    }
    void objectField(const std::string& name, ObjectFieldInfo info) { objectFields_[name] = std::move(info); }
    const ObjectFieldInfo* findObjectField(std::string_view name) const;
    const std::map<std::string, ObjectFieldInfo, std::less<>>& objectFields() const { return objectFields_; }

    // ---- read-back: the scene JSON of what is loaded
    // { "type": ..., fields... } with every registered field (and "enabled" when off).
    Json writeComponent(const Component& component) const;
    // The object's own fields, its components and its children, as a scene file holds them.
    Json writeObject(const GameObject& object) const;

    // Runs a struct's field table over a JSON object (used by the struct codec).
    void readStruct(std::type_index type, void* out, const Json& j, LoadContext& ctx) const;
    Json writeStruct(std::type_index type, const void* value) const;

private:
    std::map<std::string, TypeInfo, std::less<>> types_;
    std::map<std::type_index, TypeInfo*> byType_;
    std::map<std::type_index, std::vector<std::pair<std::string, int>>> enums_;
    std::map<std::type_index, StructInfo> structs_;
    std::map<std::string, ObjectFieldInfo, std::less<>> objectFields_;
};

// ---- codecs for the field types scene files use

// Any other class type: a struct described with Registry::structure<T>().
template <class T, class>
struct FieldCodec {
    static_assert(std::is_class_v<T>, "no scene codec for this field type");
    static void read(T& out, const Json& j, LoadContext& ctx) { ctx.registry.readStruct(typeid(T), &out, j, ctx); }
    static Json write(const T& value, const Registry& r) { return r.writeStruct(typeid(T), &value); }
};

template <>
struct FieldCodec<bool> {
    static void read(bool& out, const Json& j, LoadContext& ctx);
    static Json write(bool value, const Registry&) { return value; }
};

namespace detail {
// The integer a JSON number holds, when it is one and fits T.
template <class T>
std::optional<T> integerIn(const Json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
        return T(v);
    }
    auto v = j.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || uint64_t(v) > uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
    } else {
        if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max())) return std::nullopt;
    }
    return T(v);
}
// The floating value a JSON number holds, when it is finite in T.
template <class T>
std::optional<T> finiteIn(const Json& j) {
    if (!j.is_number()) return std::nullopt;
    double v = j.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<T>::max())) return std::nullopt;
    return T(v);
}
[[noreturn]] void failRange(const Json& j, LoadContext& ctx, long double min, long double max);
[[noreturn]] void failFinite(const Json& j, LoadContext& ctx);
Json writeFloat(float value);  // the shortest text that reads back to the same float
}  // namespace detail

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void read(T& out, const Json& j, LoadContext& ctx) {
        if (!j.is_number_integer()) ctx.fail("expected a whole number");
        auto v = detail::integerIn<T>(j);
        if (!v) detail::failRange(j, ctx, (long double)std::numeric_limits<T>::min(), (long double)std::numeric_limits<T>::max());
        out = *v;
    }
    static Json write(T value, const Registry&) { return value; }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void read(T& out, const Json& j, LoadContext& ctx) {
        if (!j.is_number()) ctx.fail("expected a number");
        auto v = detail::finiteIn<T>(j);
        if (!v) detail::failFinite(j, ctx);
        out = *v;
    }
    static Json write(T value, const Registry&) {
        if constexpr (std::is_same_v<T, float>) return detail::writeFloat(value);
        else return std::isfinite(value) ? Json(value) : Json();
    }
};
template <>
struct FieldCodec<std::string> {
    static void read(std::string& out, const Json& j, LoadContext& ctx);
    static Json write(const std::string& value, const Registry&) { return value; }
};
template <>
struct FieldCodec<Vec2> {
    static void read(Vec2& out, const Json& j, LoadContext& ctx);
    static Json write(const Vec2& v, const Registry&);
};
template <>
struct FieldCodec<Vec3> {
    static void read(Vec3& out, const Json& j, LoadContext& ctx);
    static Json write(const Vec3& v, const Registry&);
};
template <>
struct FieldCodec<Vec4> {
    static void read(Vec4& out, const Json& j, LoadContext& ctx);
    static Json write(const Vec4& v, const Registry&);
};
template <>
struct FieldCodec<Quat> {  // Euler degrees
    static void read(Quat& out, const Json& j, LoadContext& ctx);
    static Json write(const Quat& q, const Registry&);
};
template <>
struct FieldCodec<Color> {  // [r, g, b] or [r, g, b, a] in 0..1, or "#rrggbb[aa]"
    static void read(Color& out, const Json& j, LoadContext& ctx);
    static Json write(const Color& c, const Registry&);
};
template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void read(E& out, const Json& j, LoadContext& ctx);
    static Json write(E value, const Registry& r) {
        int v = int(value);
        if (auto name = r.enumName(typeid(E), v)) return *name;
        return v;
    }
};
template <class T>
struct FieldCodec<std::vector<T>> {
    static void read(std::vector<T>& out, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) ctx.fail("expected a list");
        out.clear();
        out.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) readField(out[i], j[i], ctx);
    }
    static Json write(const std::vector<T>& values, const Registry& r) {
        Json out = Json::array();
        for (const T& v : values) out.push_back(writeField(v, r));
        return out;
    }
};
template <class T>
struct FieldCodec<std::map<std::string, T>> {
    static void read(std::map<std::string, T>& out, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.fail("expected an object");
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) readField(out[it.key()], it.value(), ctx);
    }
    static Json write(const std::map<std::string, T>& values, const Registry& r) {
        Json out = Json::object();
        for (const auto& [k, v] : values) out[k] = writeField(v, r);
        return out;
    }
};
template <class T>
struct FieldCodec<std::optional<T>> {  // null or absent: none
    static void read(std::optional<T>& out, const Json& j, LoadContext& ctx) {
        if (j.is_null()) {
            out.reset();
            return;
        }
        if (!out) out.emplace();
        readField(*out, j, ctx);  // in place: references inside resolve later
    }
    static Json write(const std::optional<T>& value, const Registry& r) { return value ? writeField(*value, r) : Json(); }
};
template <>
struct FieldCodec<Ref<GameObject>> {  // "@/A/B" or "@B/C", or null
    static void read(Ref<GameObject>& out, const Json& j, LoadContext& ctx);
    static Json write(const Ref<GameObject>& ref, const Registry&);  // "@/A/B" or null
};
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    // "@/A/B" (the object's first component of the field's type) or "@/A/B:Type"
    static void read(Ref<T>& out, const Json& j, LoadContext& ctx);
    static Json write(const Ref<T>& ref, const Registry& r);  // "@/A/B:Type" or null
};
template <>
struct FieldCodec<Binding> {
    static void read(Binding& out, const Json& j, LoadContext& ctx);
    static Json write(const Binding& b, const Registry&);
};

// Reads a component reference and checks its type; defined in scene.cpp.
Component* resolveComponentRef(const Json& j, LoadContext& ctx, std::type_index wanted,
                               const std::function<bool(Component*)>& isWanted, LivenessToken& token);
// "@/A/B:Type" for a live component, null otherwise.
Json writeComponentRef(const Component* component);

template <class T>
void FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>>::read(Ref<T>& out, const Json& j,
                                                                                  LoadContext& ctx) {
    if (j.is_null()) {
        out.reset();
        return;
    }
    if (!j.is_string()) ctx.fail("expected a reference");
    ctx.defer([&out, j](LoadContext& c) {
        LivenessToken token;
        Component* found = resolveComponentRef(
            j, c, typeid(T), [](Component* p) { return dynamic_cast<T*>(p) != nullptr; }, token);
        out = Ref<T>(dynamic_cast<T*>(found), token);
    });
}

template <class T>
Json FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>>::write(const Ref<T>& ref, const Registry&) {
    return writeComponentRef(ref.get());
}

template <class E>
void FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>>::read(E& out, const Json& j, LoadContext& ctx) {
    if (!ctx.registry.hasEnumeration(typeid(E))) ctx.fail("this field's enum has no registered names");
    auto value = ctx.registry.enumValue(typeid(E), j);
    if (!value) ctx.fail("unknown value " + j.dump());
    out = static_cast<E>(*value);
}

template <class V>
void detail::checkBound(const V& value, LoadContext& ctx, double max) {
    if constexpr (requires { value.size(); value[0]; }) {
        for (const auto& v : value) checkBound(v, ctx, max);
    } else if (!withinBound(value, max)) {
        failBound(writeField(value, ctx.registry).dump(), ctx, max);
    }
}

// ---- bindable methods

namespace detail {
template <class A>
std::optional<BindingArg> convertArg(const Json& j) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>) {
        if (j.is_boolean()) return BindingArg(j.get<bool>());
    } else if constexpr (std::is_integral_v<D>) {
        auto i = integerIn<int>(j);  // events carry an int
        if (integerIn<D>(j) && i) return BindingArg(*i);
    } else if constexpr (std::is_floating_point_v<D>) {
        if (auto v = finiteIn<float>(j)) return BindingArg(*v);
    } else if constexpr (std::is_same_v<D, std::string>) {
        if (j.is_string()) return BindingArg(j.get<std::string>());
    }
    return std::nullopt;
}
template <class A>
std::decay_t<A> argValue(const BindingArg& arg) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, std::string>) {
        if (auto* s = std::get_if<std::string>(&arg)) return *s;
        return {};
    } else {
        if (auto* b = std::get_if<bool>(&arg)) return D(*b);
        if (auto* i = std::get_if<int>(&arg)) return D(*i);
        if (auto* f = std::get_if<float>(&arg)) return D(*f);
        return D{};
    }
}
}  // namespace detail

template <class T>
TypeBuilder<T>& TypeBuilder<T>::method(const std::string& name, void (T::*fn)()) {
    MethodInfo m;
    m.name = name;
    m.arity = 0;
    m.call = [fn](Component& c, const BindingArg&) { (static_cast<T&>(c).*fn)(); };
    m.convert = [](const Json&) { return std::optional<BindingArg>(); };
    m.adapt = [](const BindingArg&) { return BindingArg(); };
    info_.methods[name] = std::move(m);
    return *this;
}

template <class T>
template <class A>
TypeBuilder<T>& TypeBuilder<T>::method(const std::string& name, void (T::*fn)(A)) {
    MethodInfo m;
    m.name = name;
    m.arity = 1;
    m.call = [fn](Component& c, const BindingArg& arg) { (static_cast<T&>(c).*fn)(detail::argValue<A>(arg)); };
    m.convert = [](const Json& j) { return detail::convertArg<A>(j); };
    m.adapt = [](const BindingArg& arg) { return BindingArg(detail::argValue<A>(arg)); };
    info_.methods[name] = std::move(m);
    return *this;
}

}  // namespace sky
