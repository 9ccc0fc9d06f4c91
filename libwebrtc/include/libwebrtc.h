#ifndef LIBWEBRTC_LIBWEBRTC_H_
#define LIBWEBRTC_LIBWEBRTC_H_

#include "portable_function.h"
#include "rtc_export.h"
#include "rtc_factory_configuration.h"
#include "rtc_peerconnection_factory.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// Entry points of the library. Every function may be called from any thread.
class LIBWEBRTC_API LibWebRTC {
 public:
  // Receives one finished log line (ending in '\n') with its severity, on the
  // library's log thread, one line at a time.
  using LogMessageHandler = portable::function<void(RTCLoggingSeverity, const string&)>;

  // Prepares the library for use; platform_handle is the host's handle for
  // platform services (null on Linux). Calling it again while initialised
  // does nothing and returns true.
  static bool Initialize(void* platform_handle);
  // Ends what Initialize started. Objects the caller still holds stay valid
  // but no new factory can be created until the next Initialize.
  static void Terminate();
  static bool IsInitialized();

  // Installs the one log handler (replacing any previous one) for lines of
  // `threshold` and above. May be called before Initialize.
  static void SetLogMessageHandler(LogMessageHandler handler, RTCLoggingSeverity threshold);
  // Removes the handler. When it returns the handler is no longer running
  // and will not be called again, so its captures may be destroyed.
  static void RemoveLogMessageHandler();

  // Null before Initialize.
  static scoped_refptr<RTCPeerConnectionFactory> CreateRTCPeerConnectionFactory(
      const RTCFactoryConfiguration& configuration);

  // Writes a zip archive at `destination` that holds the file `source`
  // under the name `entry_name` (the source's file name when empty).
  // Returns 0 on success and -1 on any failure.
  static int ZipFile(const string& source, const string& destination, const string& entry_name);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_LIBWEBRTC_H_
