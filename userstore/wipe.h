// Wiping memory that held a plain password. Pure code.
#pragma once
#include <cstddef>
#include <type_traits>

namespace qvl {

// Sets the bytes to zero in a way the compiler may not drop as dead stores.
void WipeBytes(void* p, std::size_t n) noexcept;

// Wipes an object (a record, a text buffer) when it goes out of scope, on
// every path out of the scope.
class ScopedWipe {
public:
    template <class T>
    explicit ScopedWipe(T& object) noexcept : p_(&object), n_(sizeof object) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain bytes can be wiped");
    }
    ~ScopedWipe() { WipeBytes(p_, n_); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    void* p_;
    std::size_t n_;
};

} // namespace qvl
