// Weak handles to objects and components: they read as empty once the target is destroyed.
#pragma once

#include <memory>

namespace sky {

// Shared by an object (or component) and every handle to it; cleared when it is destroyed.
struct Liveness {
    bool alive = true;
};
using LivenessToken = std::shared_ptr<Liveness>;

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target);  // defined where T's liveness() is known
    Ref(T* target, LivenessToken token) : target_(target), token_(std::move(token)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : target_(other.getUnchecked()), token_(other.token()) {}

    T* get() const { return (token_ && token_->alive) ? target_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }
    void reset() { target_ = nullptr; token_.reset(); }

    T* getUnchecked() const { return target_; }
    const LivenessToken& token() const { return token_; }

private:
    T* target_ = nullptr;
    LivenessToken token_;
};

template <class T>
Ref<T>::Ref(T* target) : target_(target), token_(target ? target->liveness() : nullptr) {}

}  // namespace sky
