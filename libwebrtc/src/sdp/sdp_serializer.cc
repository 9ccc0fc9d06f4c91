/*
 * Turns a SessionDescription into SDP text. serialize() creates one Writer and hands it first to
 * the session-level part, then to writeMedia for each section in stored order. All output goes to
 * that single stream, so the order of the calls is the order of the lines. Optional fields are
 * tested before writing, and an empty string or a default number mostly stands for an absent
 * attribute.
 */
#include "sdp/sdp_serializer.h"

#include <sstream>

namespace libwebrtc {
namespace sdp {

namespace {

class Writer {
 public:
  // The one place that ends a line, so callers pass text without a terminator.
  void line(const std::string& text) { out_ << text << "\r\n"; }
  void attribute(const std::string& name) { line("a=" + name); }
  void attribute(const std::string& name, const std::string& value) {
    line("a=" + name + ":" + value);
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

std::string addressLine(const std::string& address) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return std::string(ipv6 ? "IN IP6 " : "IN IP4 ") + address;
}

// Puts a space before each word, the first included, so the result can be appended directly: {"0",
// "1"} turns "BUNDLE" into "BUNDLE 0 1", and an empty list adds nothing.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += " " + word;
  }
  return text;
}

void writeSession(const SessionDescription& description, Writer& out) {
  out.line("v=0");
  out.line("o=" + description.origin_username + " " + description.session_id + " " +
           std::to_string(description.session_version) + " " +
           addressLine(description.origin_address));
  out.line("s=" + description.session_name);
  if (!description.connection_address.empty()) {
    out.line("c=" + addressLine(description.connection_address));
  }
  out.line("t=0 0");
  for (const auto& group : description.bundle_groups) {
    out.attribute("group", "BUNDLE" + joined(group));
  }
  if (description.extmap_allow_mixed) {
    out.attribute("extmap-allow-mixed");
  }
  // The flag decides, not the text, so an empty value still writes the attribute.
  if (description.has_msid_semantic) {
    out.attribute("msid-semantic", description.msid_semantic);
  }
}

void writeTransport(const MediaDescription& media, Writer& out) {
  for (const std::string& candidate : media.candidates) {
    out.attribute("candidate", candidate);
  }
  if (media.end_of_candidates) {
    out.attribute("end-of-candidates");
  }
  if (!media.ice_ufrag.empty()) {
    out.attribute("ice-ufrag", media.ice_ufrag);
  }
  if (!media.ice_pwd.empty()) {
    out.attribute("ice-pwd", media.ice_pwd);
  }
  if (!media.ice_options.empty()) {
    out.attribute("ice-options", media.ice_options);
  }
  if (!media.fingerprint.empty()) {
    out.attribute("fingerprint", media.fingerprint_algorithm + " " + media.fingerprint);
  }
  if (!media.setup.empty()) {
    out.attribute("setup", media.setup);
  }
}

void writeCodec(const Codec& codec, Writer& out) {
  const std::string payload_type = std::to_string(codec.payload_type);
  std::string encoding = codec.name + "/" + std::to_string(codec.clock_rate);
  // The channel count is written only above one, the value rtpmap implies when it is absent:
  // "opus/48000/2", but "PCMU/8000".
  if (codec.channels > 1) {
    encoding += "/" + std::to_string(codec.channels);
  }
  out.attribute("rtpmap", payload_type + " " + encoding);
  for (const std::string& feedback : codec.feedback) {
    out.attribute("rtcp-fb", payload_type + " " + feedback);
  }
  if (!codec.fmtp.empty()) {
    out.attribute("fmtp", payload_type + " " + codec.fmtp);
  }
}

// The m-line takes its payload types from `formats`, while the rtpmap lines come from `codecs`.
// Nothing here reconciles the two, so code that changes one list must change the other.
void writeMedia(const MediaDescription& media, Writer& out) {
  out.line("m=" + media.kind + " " + std::to_string(media.port) + " " + media.protocol +
           joined(media.formats));
  out.line("c=" +
           addressLine(media.connection_address.empty() ? "0.0.0.0" : media.connection_address));
  // Zero is a limit that gets written; only a negative value means the line is absent.
  if (media.bandwidth_as_kbps >= 0) {
    out.line("b=AS:" + std::to_string(media.bandwidth_as_kbps));
  }
  if (media.rtcp_port > 0) {
    out.attribute("rtcp",
                  std::to_string(media.rtcp_port) + " " +
                      addressLine(media.rtcp_address.empty() ? "0.0.0.0" : media.rtcp_address));
  }
  // Transport attributes and the mid are written before the rejection test, so a section with port
  // 0 still carries those that are set.
  writeTransport(media, out);
  if (!media.mid.empty()) {
    out.attribute("mid", media.mid);
  }
  if (media.isRejected()) {
    return;  // a rejected m-line keeps only what names it
  }
  for (const Extmap& extmap : media.extmaps) {
    out.attribute("extmap", std::to_string(extmap.id) + " " + extmap.uri);
  }
  out.attribute(directionName(media.direction));
  if (!media.msid.empty()) {
    out.attribute("msid", media.msid);
  }
  if (media.rtcp_mux) {
    out.attribute("rtcp-mux");
  }
  if (media.rtcp_rsize) {
    out.attribute("rtcp-rsize");
  }
  for (const Crypto& crypto : media.cryptos) {
    // The parentheses are needed because + binds tighter than ?:. The separating space belongs to
    // the optional part, which avoids a trailing space without session parameters.
    out.attribute("crypto", std::to_string(crypto.tag) + " " + crypto.suite + " " +
                                crypto.key_params +
                                (crypto.session_params.empty() ? "" : " " + crypto.session_params));
  }
  for (const Codec& codec : media.codecs) {
    writeCodec(codec, out);
  }
  if (media.ptime_ms > 0) {
    out.attribute("ptime", std::to_string(media.ptime_ms));
  }
  for (const SsrcAttribute& ssrc : media.ssrcs) {
    // An attribute without a value is written without the colon.
    out.attribute("ssrc", std::to_string(ssrc.ssrc) + " " + ssrc.attribute +
                              (ssrc.value.empty() ? "" : ":" + ssrc.value));
  }
}

}  // namespace

std::string serialize(const SessionDescription& description) {
  Writer out;
  writeSession(description, out);
  for (const MediaDescription& media : description.media) {
    writeMedia(media, out);
  }
  return out.text();
}

}  // namespace sdp
}  // namespace libwebrtc
