#include "platform/core/registry.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky {

Json parseDataFile(std::string_view text, int maxDepth) {
    Json::parser_callback_t guard = [maxDepth](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth) throw std::runtime_error("nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    return Json::parse(text, guard);
}

const MethodInfo* TypeInfo::method(std::string_view name) const {
    auto it = methods.find(name);
    return it == methods.end() ? nullptr : &it->second;
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : &it->second;
}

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
    if (j.is_number_integer()) {
        int v = j.get<int>();
        if (it == enums_.end()) return v;
        for (auto& [name, value] : it->second)
            if (value == v) return v;
        return std::nullopt;
    }
    if (j.is_string() && it != enums_.end())
        for (auto& [name, value] : it->second)
            if (name == j.get<std::string>()) return value;
    return std::nullopt;
}

void Binding::invoke(const BindingArg& eventValue) const {
    GameObject* object = target.get();
    if (!object || !type || !method) return;
    Component* c = object->getComponent(type->name);
    if (!c) {
        Log::warning("core: " + object->path() + " has no " + type->name + " for " + method->name);
        return;
    }
    if (method->arity == 0) method->call(*c, {});
    else if (!std::holds_alternative<std::monostate>(arg)) method->call(*c, arg);
    else method->call(*c, method->adapt(eventValue));
}

void invokeAll(const BindingList& bindings, const BindingArg& eventValue) {
    // A copy: a call may change the list (a scene load, a rebinding).
    BindingList copy = bindings;
    for (const Binding& b : copy) b.invoke(eventValue);
}

}  // namespace sky
