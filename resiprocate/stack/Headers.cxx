/*
 * Turns a header type into an empty container in the pool, with the category taken from the list
 * in Headers.hxx.
 */
#include "stack/Headers.hxx"

namespace resip {

ParserContainerBase* makeHeaderContainer(Headers::Type type, ArenaResource& pool) {
  switch (type) {
#define RESIP_MAKE_CONTAINER(typeName, name, kind, category)                 \
  case Headers::typeName: {                                                  \
    using Container = ParserContainer<category>;                             \
    void* memory = pool.allocateHere(sizeof(Container), alignof(Container)); \
    return new (memory) Container(type, &pool);                              \
  }
    RESIP_SIP_HEADERS(RESIP_MAKE_CONTAINER)
#undef RESIP_MAKE_CONTAINER
    default:
      break;
  }
  // Types outside the list get plain string values; placement new in pool memory means the
  // container must not be released with delete.
  void* memory = pool.allocate(sizeof(ParserContainer<StringCategory>),
                               alignof(ParserContainer<StringCategory>));
  return new (memory) ParserContainer<StringCategory>(type, &pool);
}

}  // namespace resip
