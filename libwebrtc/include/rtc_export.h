#ifndef LIBWEBRTC_RTC_EXPORT_H_
#define LIBWEBRTC_RTC_EXPORT_H_

// Marks the classes and functions that libwebrtc.so exports. Everything else
// in the library stays hidden, so a host can swap in another build unchanged.
#define LIBWEBRTC_API __attribute__((visibility("default")))

#endif  // LIBWEBRTC_RTC_EXPORT_H_
