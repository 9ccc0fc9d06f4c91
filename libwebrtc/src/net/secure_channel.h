#ifndef LIBWEBRTC_SRC_NET_SECURE_CHANNEL_H_
#define LIBWEBRTC_SRC_NET_SECURE_CHANNEL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media_transport.h"

namespace libwebrtc {

// The security layer of one transport between the media and the selected
// ICE path: nothing for plain RTP, SRTP with fixed keys for SDES.
// protect() may run on any thread; everything else on the network thread.
class SecureChannel {
 public:
  // What the channel needs of its transport; calls arrive on the network
  // thread.
  class Link {
   public:
    // Sends a datagram as it is (DTLS records) on a component.
    virtual bool sendDatagram(int component, const uint8_t* data, size_t size) = 0;
    // Media can be protected and unprotected from now on.
    virtual void onSecureChannelReady() = 0;
    virtual void onSecureChannelFailed(const std::string& reason) = 0;

   protected:
    virtual ~Link() = default;
  };

  // `link` must outlive the channel.
  SecureChannel(MediaSecurity security, Link* link);
  ~SecureChannel();
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // Whether the remote parameters can secure this mode (well-formed keys).
  static bool acceptable(MediaSecurity security, const MediaTransportRemote& remote);

  // Takes the remote parameters (acceptable ones).
  void configure(const MediaTransportRemote& remote);
  // The ICE path of every component in use is selected.
  void onPathSelected();
  bool ready() const { return ready_.load(std::memory_order_acquire); }

  // A DTLS record arrived on a component.
  void onDtlsRecord(int component, const uint8_t* data, size_t size);

  // Replaces the packet by what goes on the wire; false to drop it.
  bool protect(std::vector<uint8_t>& packet, bool rtcp);
  // Replaces the received packet in place (size shrinks); false to drop it.
  bool unprotect(uint8_t* data, size_t& size, bool rtcp);

  std::string stateName() const;
  std::string cipherName() const;
  uint64_t srtpFailures() const { return srtp_failures_.load(std::memory_order_relaxed); }
  uint64_t dtlsFailures() const { return dtls_failures_.load(std::memory_order_relaxed); }

 private:
  void becomeReady();

  const MediaSecurity security_;
  Link* const link_;  // not owned
  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> srtp_failures_{0};
  std::atomic<uint64_t> dtls_failures_{0};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_SECURE_CHANNEL_H_
