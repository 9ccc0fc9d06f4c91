#ifndef LIBWEBRTC_RTC_REF_COUNT_H_
#define LIBWEBRTC_RTC_REF_COUNT_H_

namespace libwebrtc {

// Base of every object the library hands out. The object deletes itself when
// the last reference is released; callers hold it through scoped_refptr.
// Both operations are thread-safe and return the count after the change.
class RefCountInterface {
 public:
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;

 protected:
  virtual ~RefCountInterface() = default;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_REF_COUNT_H_
