#ifndef VELTO_VLTO_RTC_REF_COUNT_INTERFACE_H_
#define VELTO_VLTO_RTC_REF_COUNT_INTERFACE_H_

namespace vlto_rtc {

// An object whose lifetime is its reference count (see RefCountedObject).
class RefCountInterface {
 public:
  virtual int addReference() const = 0;
  // Deletes the object when the count reaches 0.
  virtual int dropReference() const = 0;

 protected:
  virtual ~RefCountInterface() = default;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_REF_COUNT_INTERFACE_H_
