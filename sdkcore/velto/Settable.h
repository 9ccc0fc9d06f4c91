#ifndef VELTO_SETTABLE_H
#define VELTO_SETTABLE_H

#include <utility>

namespace Velto {

// A settings field the host may leave alone. The value is always there (the
// record's default until the host sets one); isSet tells the receiving
// operation whether the host chose it, so an update can touch only the fields
// the host named.
template <typename T>
struct Settable {
  T value{};
  bool isSet = false;

  void set(T newValue) {
    value = std::move(newValue);
    isSet = true;
  }
};

}  // namespace Velto

#endif
