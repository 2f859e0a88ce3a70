#pragma once

// A holder whose object is built in place and never destroyed. The process-wide instances live in
// one: threads that are abandoned at Quit (a tracker still publishing, a remote-log listener) may
// still use them while the process ends, so exit-time destructors must never run under them.

#include <new>
#include <type_traits>
#include <utility>

namespace orvane {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  // Never runs T's destructor: the storage is simply left as it is.
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace orvane
