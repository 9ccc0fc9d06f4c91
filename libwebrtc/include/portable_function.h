#ifndef LIBWEBRTC_PORTABLE_FUNCTION_H_
#define LIBWEBRTC_PORTABLE_FUNCTION_H_

#include <cstddef>
#include <type_traits>
#include <utility>

namespace portable {

template <typename Signature>
class function;

// A callable that crosses the library boundary: a context pointer plus two
// plain function pointers, all produced by inline code on the side that
// builds the holder, so the library never needs the caller's std::function.
// Move-only, which lets a handler own a std::promise.
template <typename R, typename... Args>
class function<R(Args...)> {
 public:
  function() noexcept = default;
  function(std::nullptr_t) noexcept {}  // NOLINT: implicit like std::function.
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, function> &&
                                                    std::is_invocable_r_v<R, F&, Args...>>>
  function(F&& callable)  // NOLINT: implicit like std::function.
      : context_(new std::decay_t<F>(std::forward<F>(callable))),
        invoke_(&invokeStored<std::decay_t<F>>),
        destroy_(&destroyStored<std::decay_t<F>>) {}
  function(const function&) = delete;
  function& operator=(const function&) = delete;
  function(function&& other) noexcept { swap(other); }
  function& operator=(function&& other) noexcept {
    function moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~function() {
    if (destroy_ != nullptr) {
      destroy_(context_);
    }
  }

  explicit operator bool() const { return invoke_ != nullptr; }

  // Calling an empty holder is a programming error; test it first.
  R operator()(Args... args) const { return invoke_(context_, std::forward<Args>(args)...); }

 private:
  template <typename F>
  static R invokeStored(void* context, Args... args) {
    return (*static_cast<F*>(context))(std::forward<Args>(args)...);
  }
  template <typename F>
  static void destroyStored(void* context) {
    delete static_cast<F*>(context);
  }
  void swap(function& other) noexcept {
    std::swap(context_, other.context_);
    std::swap(invoke_, other.invoke_);
    std::swap(destroy_, other.destroy_);
  }

  void* context_ = nullptr;
  R (*invoke_)(void*, Args...) = nullptr;
  void (*destroy_)(void*) = nullptr;
};

}  // namespace portable

#endif  // LIBWEBRTC_PORTABLE_FUNCTION_H_
