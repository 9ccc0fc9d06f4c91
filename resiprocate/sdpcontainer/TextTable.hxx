#ifndef SDPCONTAINER_TEXTTABLE_HXX
#define SDPCONTAINER_TEXTTABLE_HXX

// Keyword lookups shared by the object model's enumerations.

#include <cstddef>

#include "rutil/Data.hxx"

namespace sdpcontainer {

// The whole of text equals keyword ignoring ASCII letter case; no trimming.
bool equalsIgnoringCase(const char* text, const char* keyword);

// Index of the first entry of table that text matches (see equalsIgnoringCase),
// or fallback. A null text matches nothing.
int lookupText(const char* text, const char* const* table, size_t count, int fallback);

template <size_t N>
int lookupText(const char* text, const char* const (&table)[N], int fallback) {
  return lookupText(text, table, N, fallback);
}

// Name of value in table, "" outside it.
template <size_t N>
const char* textOf(const char* const (&table)[N], int value) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value] : "";
}

// Byte-wise lexicographic order, a proper prefix first: <0, 0 or >0.
int compareText(const resip::Data& lhs, const resip::Data& rhs);

// An empty text for a null pointer.
resip::Data textOrEmpty(const char* text);

}  // namespace sdpcontainer

#endif
