// The registry of component types: name, factory, designer fields and bindable operations.
// Each type registers next to its class, in its folder's register.cpp:
//
//   registry.add<Animatedtext>("Animatedtext")
//       .field("letterPaused", &Animatedtext::letterPaused);
//   registry.add<GameManager>("GameManager")
//       .method("Pause", &GameManager::Pause);          // void Pause(bool)
//   registry.enumeration<AdPosition>({{"Top", 0}, {"Bottom", 1}});
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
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
// (the JSON library copies and frees nested values recursively). Throws Json::parse_error or
// std::runtime_error.
Json parseDataFile(std::string_view text, int maxDepth = 128);

// A scene or prefab file that cannot be loaded: names the file, the object path and the field.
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

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::map<std::string, std::function<void(Component&, const Json&, LoadContext&)>, std::less<>> fields;
    std::map<std::string, MethodInfo, std::less<>> methods;
    const MethodInfo* method(std::string_view name) const;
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

// ---- field readers

template <class T, class = void>
struct FieldCodec;  // read(T&, const Json&, LoadContext&)

template <class T>
void readField(T& out, const Json& j, LoadContext& ctx) {
    FieldCodec<T>::read(out, j, ctx);
}

template <class T>
class TypeBuilder {
public:
    TypeBuilder(Registry& registry, TypeInfo& info) : registry_(registry), info_(info) {}

    template <class M>
    TypeBuilder& field(const std::string& name, M T::*member) {
        info_.fields[name] = [member](Component& c, const Json& j, LoadContext& ctx) {
            readField(static_cast<T&>(c).*member, j, ctx);
        };
        return *this;
    }
    TypeBuilder& custom(const std::string& name, std::function<void(T&, const Json&, LoadContext&)> fn) {
        info_.fields[name] = [fn](Component& c, const Json& j, LoadContext& ctx) { fn(static_cast<T&>(c), j, ctx); };
        return *this;
    }
    TypeBuilder& method(const std::string& name, void (T::*fn)());
    template <class A>
    TypeBuilder& method(const std::string& name, void (T::*fn)(A));

private:
    Registry& registry_;
    TypeInfo& info_;
};

class Registry {
public:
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

    template <class E>
    void enumeration(std::vector<std::pair<std::string, int>> names) {
        enums_[typeid(E)] = std::move(names);
    }
    // Reads an enum value given by name or number; nullopt when it is neither.
    std::optional<int> enumValue(std::type_index type, const Json& j) const;

private:
    std::map<std::string, TypeInfo, std::less<>> types_;
    std::map<std::type_index, TypeInfo*> byType_;
    std::map<std::type_index, std::vector<std::pair<std::string, int>>> enums_;
};

// ---- codecs for the field types scene files use

template <>
struct FieldCodec<bool> {
    static void read(bool& out, const Json& j, LoadContext& ctx);
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void read(T& out, const Json& j, LoadContext& ctx) {
        if (!j.is_number_integer()) ctx.fail("expected a whole number");
        out = j.get<T>();
    }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void read(T& out, const Json& j, LoadContext& ctx) {
        if (!j.is_number()) ctx.fail("expected a number");
        out = j.get<T>();
    }
};
template <>
struct FieldCodec<std::string> {
    static void read(std::string& out, const Json& j, LoadContext& ctx);
};
template <>
struct FieldCodec<Vec2> {
    static void read(Vec2& out, const Json& j, LoadContext& ctx);
};
template <>
struct FieldCodec<Vec3> {
    static void read(Vec3& out, const Json& j, LoadContext& ctx);
};
template <>
struct FieldCodec<Vec4> {
    static void read(Vec4& out, const Json& j, LoadContext& ctx);
};
template <>
struct FieldCodec<Quat> {  // Euler degrees
    static void read(Quat& out, const Json& j, LoadContext& ctx);
};
template <>
struct FieldCodec<Color> {  // [r, g, b] or [r, g, b, a] in 0..1, or "#rrggbb[aa]"
    static void read(Color& out, const Json& j, LoadContext& ctx);
};
template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void read(E& out, const Json& j, LoadContext& ctx);
};
template <class T>
struct FieldCodec<std::vector<T>> {
    static void read(std::vector<T>& out, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) ctx.fail("expected a list");
        out.clear();
        out.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) readField(out[i], j[i], ctx);
    }
};
template <class T>
struct FieldCodec<std::map<std::string, T>> {
    static void read(std::map<std::string, T>& out, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.fail("expected an object");
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) readField(out[it.key()], it.value(), ctx);
    }
};
template <>
struct FieldCodec<Ref<GameObject>> {  // "@/A/B" or "@B/C", or null
    static void read(Ref<GameObject>& out, const Json& j, LoadContext& ctx);
};
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    // "@/A/B" (the object's first component of the field's type) or "@/A/B:Type"
    static void read(Ref<T>& out, const Json& j, LoadContext& ctx);
};
template <>
struct FieldCodec<Binding> {
    static void read(Binding& out, const Json& j, LoadContext& ctx);
};

// Reads a component reference and checks its type; defined in scene.cpp.
Component* resolveComponentRef(const Json& j, LoadContext& ctx, std::type_index wanted,
                               const std::function<bool(Component*)>& isWanted, LivenessToken& token);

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

template <class E>
void FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>>::read(E& out, const Json& j, LoadContext& ctx) {
    auto value = ctx.registry.enumValue(typeid(E), j);
    if (!value) ctx.fail("unknown value " + j.dump());
    out = static_cast<E>(*value);
}

// ---- bindable methods

namespace detail {
template <class A>
std::optional<BindingArg> convertArg(const Json& j) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>) {
        if (j.is_boolean()) return BindingArg(j.get<bool>());
    } else if constexpr (std::is_integral_v<D>) {
        if (j.is_number_integer()) return BindingArg(j.get<int>());
    } else if constexpr (std::is_floating_point_v<D>) {
        if (j.is_number()) return BindingArg(j.get<float>());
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
