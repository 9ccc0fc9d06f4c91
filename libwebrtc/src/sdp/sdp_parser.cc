/*
 * Turns the text of a session description into a SessionDescription, stopping at the first line it
 * refuses. Lines before the first m= describe the session; later attributes belong to the newest
 * entry in description.media. Some results must wait for the last line, so finish then copies
 * session-level transport attributes into media without their own, spreads wildcard feedback and
 * puts codecs in format order. The list of wildcard feedback has one entry per m-line, and finish
 * pairs the two by index.
 */
#include "sdp/sdp_parser.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "text_words.h"

namespace libwebrtc {
namespace sdp {

namespace {

// The static audio payload types of RFC 3551 that peers send without rtpmap.
struct StaticPayload {
  int payload_type;
  const char* name;
  int clock_rate;
};
// orderCodecs looks here for a listed format that has no codec name.
constexpr StaticPayload kStaticPayloads[] = {
    {0, "PCMU", 8000}, {3, "GSM", 8000}, {4, "G723", 8000},  {8, "PCMA", 8000},
    {9, "G722", 8000}, {13, "CN", 8000}, {18, "G729", 8000},
};

// The bound is 127 because an RTP payload type has seven bits. An out-of-range number such as 200
// may still be left in payload_type, so callers test the result before using it.
bool isPayloadType(const std::string& text, int& payload_type) {
  return readNumber(text, payload_type) && payload_type >= 0 && payload_type <= 127;
}

// Splits "first rest" at its first blank; false when either part is empty.
bool splitFirstWord(const std::string& text, std::string& first, std::string& rest) {
  const size_t space = text.find(' ');
  // With no blank, start takes over npos, so the test below covers a missing rest as well as one
  // made of blanks. "96  nack pli" gives "96" and "nack pli", while "96 " is refused.
  const size_t start = space == std::string::npos ? space : text.find_first_not_of(' ', space);
  if (space == 0 || start == std::string::npos) {
    return false;
  }
  first = text.substr(0, space);
  rest = text.substr(start);
  return true;
}

// Splits "name:value" at the first colon; the value is empty without one.
void splitAttribute(const std::string& text, std::string& name, std::string& value) {
  const size_t colon = text.find(':');
  // Without a colon, npos makes this take the whole text. With "fingerprint:sha-256 AB:CD" the
  // later colon stays in the value.
  name = text.substr(0, colon);
  value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

// Reads one description line by line. Every handler returns an empty text
// or the reason the line is refused.
class Parser {
 public:
  explicit Parser(SessionDescription& description) : description_(description) {}

  // Serves one description per Parser, because the collected session attributes and wildcard lists
  // are not reset between runs.
  bool run(const std::string& text, std::string& error);

 private:
  std::string line(char type, const std::string& value);
  std::string origin(const std::string& value);
  // The caller chooses where the address goes: the session's field or that of the current m-line.
  std::string connection(const std::string& value, std::string& address);
  std::string mediaLine(const std::string& value);
  std::string attribute(const std::string& text);
  std::string sessionAttribute(const std::string& name, const std::string& value);
  std::string mediaAttribute(MediaDescription& media, const std::string& name,
                             const std::string& value);
  // Attributes valid at session and media level; true when `name` is one.
  bool transportAttribute(const std::string& name, const std::string& value, std::string& ufrag,
                          std::string& pwd, std::string& options, std::string& algorithm,
                          std::string& fingerprint, std::string& setup, std::string& error);
  std::string rtpmap(MediaDescription& media, const std::string& value);
  std::string fmtp(MediaDescription& media, const std::string& value);
  std::string rtcpFeedback(MediaDescription& media, const std::string& value);
  std::string crypto(MediaDescription& media, const std::string& value);
  std::string rtcp(MediaDescription& media, const std::string& value);
  std::string extmap(MediaDescription& media, const std::string& value);
  std::string ssrc(MediaDescription& media, const std::string& value);
  // The reference points into media.codecs, so it is good only until another codec is added there.
  Codec& codecFor(MediaDescription& media, int payload_type);
  void finish();

  // Held by reference and filled as lines are read, so it must outlive the parser.
  SessionDescription& description_;
  // Session-level transport attributes, inherited by media without their own.
  std::string ufrag_, pwd_, ice_options_, algorithm_, fingerprint_, setup_;
  // rtcp-fb lines for "*" wait until every codec of the m-line is known.
  std::vector<std::vector<std::string>> wildcard_feedback_;
};

bool Parser::run(const std::string& text, std::string& error) {
  std::istringstream stream(text);
  std::string raw;
  int number = 0;
  bool seen_version = false;
  while (std::getline(stream, raw)) {
    // Blank lines are counted too, so the number in an error matches the line in the text.
    ++number;
    // getline splits at the newline, so CRLF input leaves a carriage return that would otherwise
    // end up in the value.
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
    }
    if (raw.empty()) {
      continue;
    }
    std::string reason;
    // Two characters are enough: "s=" is a valid line with an empty value, and substr(2) then
    // yields an empty string.
    if (raw.size() < 2 || raw[1] != '=') {
      reason = "not of the form <type>=<value>";
    } else if (!seen_version && raw[0] != 'v') {
      reason = "the description does not start with v=";
    } else {
      seen_version = true;
      reason = line(raw[0], raw.substr(2));
    }
    if (!reason.empty()) {
      error = "Invalid SDP line " + std::to_string(number) + " (" + raw + "): " + reason;
      return false;
    }
  }
  // Reached with empty text or nothing but blank lines, since any other first line must be v= or
  // be refused above.
  if (!seen_version) {
    error = "Invalid SDP: no v= line";
    return false;
  }
  finish();
  return true;
}

std::string Parser::line(char type, const std::string& value) {
  switch (type) {
    case 'v':
      return value == "0" ? std::string() : "unsupported version";
    case 'o':
      return origin(value);
    case 's':
      // A session name that appears after an m-line is ignored without an error.
      if (description_.media.empty()) {
        description_.session_name = value;
      }
      return {};
    case 'c':
      // Before the first m-line the address belongs to the session, afterwards to the newest media
      // entry.
      return description_.media.empty()
                 ? connection(value, description_.connection_address)
                 : connection(value, description_.media.back().connection_address);
    case 'b':
      // rfind with position 0 tests for a prefix. "AS:500" stores 500, while other modifiers and
      // session-level bandwidth are passed over.
      if (!description_.media.empty() && value.rfind("AS:", 0) == 0) {
        int kbps = 0;
        if (!readNumber(value.substr(3), kbps) || kbps < 0) {
          return "the bandwidth is not a number";
        }
        description_.media.back().bandwidth_as_kbps = kbps;
      }
      return {};
    case 'm':
      return mediaLine(value);
    case 'a':
      return attribute(value);
    default:
      return {};  // t=, i=, u=, e=, p=, r=, z=, k= carry nothing offer/answer reads
  }
}

std::string Parser::origin(const std::string& value) {
  const auto words = splitWords(value);
  // The network and address type, words 3 and 4, are counted but neither checked nor kept.
  if (words.size() != 6) {
    return "an origin has six fields";
  }
  description_.origin_username = words[0];
  description_.session_id = words[1];
  if (!readNumber(words[2], description_.session_version)) {
    return "the session version is not a number";
  }
  description_.origin_address = words[5];
  return {};
}

std::string Parser::connection(const std::string& value, std::string& address) {
  const auto words = splitWords(value);
  if (words.size() != 3 || words[0] != "IN" || (words[1] != "IP4" && words[1] != "IP6")) {
    return "a connection is IN IP4 or IN IP6 and an address";
  }
  // Without a slash, find returns npos and the whole word is kept.
  address = words[2].substr(0, words[2].find('/'));  // without a multicast TTL
  return {};
}

std::string Parser::mediaLine(const std::string& value) {
  const auto words = splitWords(value);
  if (words.size() < 3) {
    return "a media line has a kind, a port and a profile";
  }
  MediaDescription media;
  media.kind = words[0];
  // "audio 9/2 RTP/AVP 111 0" gives port 9, and the port count after the slash is dropped.
  if (!readNumber(words[1].substr(0, words[1].find('/')), media.port) || media.port < 0 ||
      media.port > 65535) {
    return "the port is not a number from 0 to 65535";
  }
  media.protocol = words[2];
  // The formats stay as text, since an m-line that is not RTP may list names here. With three
  // words the list is empty.
  media.formats.assign(words.begin() + 3, words.end());
  // From here on this entry is media.back(), the target of the a=, b= and c= lines that follow.
  description_.media.push_back(std::move(media));
  // Must grow together with description_.media: rtcpFeedback writes to the last list and finish
  // reads list i for media i.
  wildcard_feedback_.emplace_back();
  return {};
}

std::string Parser::attribute(const std::string& text) {
  std::string name;
  std::string value;
  splitAttribute(text, name, value);
  if (description_.media.empty()) {
    return sessionAttribute(name, value);
  }
  return mediaAttribute(description_.media.back(), name, value);
}

std::string Parser::sessionAttribute(const std::string& name, const std::string& value) {
  std::string error;
  // The values go to the parser's own fields, because the media entries that may inherit them do
  // not exist yet.
  if (transportAttribute(name, value, ufrag_, pwd_, ice_options_, algorithm_, fingerprint_, setup_,
                         error)) {
    return error;
  }
  if (name == "group") {
    auto words = splitWords(value);
    if (!words.empty() && words[0] == "BUNDLE") {
      // "BUNDLE 0 1" is stored as the mids "0" and "1". Groups with other semantics are skipped.
      words.erase(words.begin());
      description_.bundle_groups.push_back(std::move(words));
    }
  } else if (name == "extmap-allow-mixed") {
    description_.extmap_allow_mixed = true;
  } else if (name == "msid-semantic") {
    description_.has_msid_semantic = true;
    description_.msid_semantic = value;
  } else if (name == "ice-lite") {
    description_.ice_lite = true;
  }
  // Unknown attributes are accepted, so a description with extra lines still parses.
  return {};
}

bool Parser::transportAttribute(const std::string& name, const std::string& value,
                                std::string& ufrag, std::string& pwd, std::string& options,
                                std::string& algorithm, std::string& fingerprint,
                                std::string& setup, std::string& error) {
  if (name == "ice-ufrag") {
    ufrag = value;
  } else if (name == "ice-pwd") {
    pwd = value;
  } else if (name == "ice-options") {
    options = value;
  } else if (name == "fingerprint") {
    const auto words = splitWords(value);
    if (words.size() != 2) {
      // The function still returns true here: the name was recognised and the value is bad.
      // Callers therefore have to return error when they see true, and it is empty on success.
      error = "a fingerprint is an algorithm and a value";
    } else {
      // The algorithm name is lowered so that its spelling does not depend on the peer; the
      // fingerprint keeps its case.
      algorithm = lowerCase(words[0]);
      fingerprint = words[1];
    }
  } else if (name == "setup") {
    setup = value;
  } else {
    return false;
  }
  return true;
}

std::string Parser::mediaAttribute(MediaDescription& media, const std::string& name,
                                   const std::string& value) {
  std::string error;
  // The same handler as at session level, aimed at this m-line's fields, so that finish can tell
  // from an empty field that nothing was given.
  if (transportAttribute(name, value, media.ice_ufrag, media.ice_pwd, media.ice_options,
                         media.fingerprint_algorithm, media.fingerprint, media.setup, error)) {
    return error;
  }
  if (name == "rtpmap") {
    return rtpmap(media, value);
  }
  if (name == "fmtp") {
    return fmtp(media, value);
  }
  if (name == "rtcp-fb") {
    return rtcpFeedback(media, value);
  }
  if (name == "crypto") {
    return crypto(media, value);
  }
  if (name == "rtcp") {
    return rtcp(media, value);
  }
  if (name == "extmap") {
    return extmap(media, value);
  }
  if (name == "ssrc") {
    return ssrc(media, value);
  }
  if (name == "mid") {
    media.mid = value;
  } else if (name == "sendrecv") {
    // If several direction attributes appear, the last one wins.
    media.direction = Direction::kSendRecv;
  } else if (name == "sendonly") {
    media.direction = Direction::kSendOnly;
  } else if (name == "recvonly") {
    media.direction = Direction::kRecvOnly;
  } else if (name == "inactive") {
    media.direction = Direction::kInactive;
  } else if (name == "rtcp-mux") {
    media.rtcp_mux = true;
  } else if (name == "rtcp-rsize") {
    media.rtcp_rsize = true;
  } else if (name == "msid") {
    media.msid = value;
  } else if (name == "candidate") {
    // Kept as raw text without the "candidate:" prefix; nothing here checks its fields.
    media.candidates.push_back(value);
  } else if (name == "end-of-candidates") {
    media.end_of_candidates = true;
  } else if (name == "ptime") {
    if (!readNumber(value, media.ptime_ms) || media.ptime_ms <= 0) {
      return "the packet time is not a positive number";
    }
  }
  return {};
}

// Finds or creates the entry for a payload type. An fmtp or rtcp-fb line can therefore come before
// its rtpmap and still end up in the same codec, which has no name until then.
Codec& Parser::codecFor(MediaDescription& media, int payload_type) {
  for (Codec& codec : media.codecs) {
    if (codec.payload_type == payload_type) {
      return codec;
    }
  }
  media.codecs.emplace_back();
  media.codecs.back().payload_type = payload_type;
  return media.codecs.back();
}

std::string Parser::rtpmap(MediaDescription& media, const std::string& value) {
  const auto words = splitWords(value);
  int payload_type = -1;
  if (words.size() != 2 || !isPayloadType(words[0], payload_type)) {
    return "an rtpmap is a payload type and an encoding";
  }
  std::istringstream encoding(words[1]);
  std::string name, rate, channels;
  // "opus/48000/2" splits into name, rate and channels. For "PCMU/8000" the last read finds
  // nothing, channels stays empty and the codec keeps its default count.
  std::getline(encoding, name, '/');
  std::getline(encoding, rate, '/');
  std::getline(encoding, channels);
  Codec& codec = codecFor(media, payload_type);
  // Filling the codec before the checks does no harm to later steps, since a refused line ends the
  // parse before finish.
  codec.name = name;
  if (name.empty() || !readNumber(rate, codec.clock_rate) || codec.clock_rate <= 0) {
    return "the encoding lacks a name or a clock rate";
  }
  if (!channels.empty() && (!readNumber(channels, codec.channels) || codec.channels <= 0)) {
    return "the channel count is not a positive number";
  }
  return {};
}

std::string Parser::fmtp(MediaDescription& media, const std::string& value) {
  std::string target, parameters;
  int payload_type = -1;
  if (!splitFirstWord(value, target, parameters) || !isPayloadType(target, payload_type)) {
    return "an fmtp is a payload type and parameters";
  }
  // A second fmtp for the same payload type replaces the first, unlike feedback lines, which add
  // up.
  codecFor(media, payload_type).fmtp = parameters;
  return {};
}

std::string Parser::rtcpFeedback(MediaDescription& media, const std::string& value) {
  std::string target, feedback;
  if (!splitFirstWord(value, target, feedback)) {
    return "an rtcp-fb is a payload type and a feedback type";
  }
  if (target == "*") {
    // Later lines may still add codecs, so the feedback waits in this m-line's list until
    // orderCodecs appends it to each of them.
    wildcard_feedback_.back().push_back(feedback);
    return {};
  }
  int payload_type = -1;
  if (!isPayloadType(target, payload_type)) {
    return "the payload type is not a number from 0 to 127";
  }
  codecFor(media, payload_type).feedback.push_back(feedback);
  return {};
}

std::string Parser::crypto(MediaDescription& media, const std::string& value) {
  const auto words = splitWords(value);
  Crypto entry;
  if (words.size() < 3 || !readNumber(words[0], entry.tag) || entry.tag < 0) {
    return "a crypto line is a tag, a suite and key parameters";
  }
  entry.suite = words[1];
  entry.key_params = words[2];
  // Words from the fourth on are joined again with single blanks: "A" and "B" become "A B".
  for (size_t i = 3; i < words.size(); ++i) {
    entry.session_params += (i > 3 ? " " : "") + words[i];
  }
  media.cryptos.push_back(std::move(entry));
  return {};
}

std::string Parser::rtcp(MediaDescription& media, const std::string& value) {
  const auto words = splitWords(value);
  if (words.empty() || !readNumber(words[0], media.rtcp_port) || media.rtcp_port < 0 ||
      media.rtcp_port > 65535) {
    return "the RTCP port is not a number from 0 to 65535";
  }
  // Four words are the port, network type, address type and address. A port alone is also accepted
  // and leaves the address unset.
  if (words.size() == 4) {
    media.rtcp_address = words[3];
  }
  return {};
}

std::string Parser::extmap(MediaDescription& media, const std::string& value) {
  const auto words = splitWords(value);
  Extmap entry;
  // "3/recvonly" is read as id 3 and the direction is dropped. Words after the URI are ignored.
  if (words.size() < 2 || !readNumber(words[0].substr(0, words[0].find('/')), entry.id) ||
      entry.id < 1 || entry.id > 255) {
    return "an extmap is an id from 1 to 255 and a URI";
  }
  entry.uri = words[1];
  media.extmaps.push_back(std::move(entry));
  return {};
}

std::string Parser::ssrc(MediaDescription& media, const std::string& value) {
  std::string number, attribute;
  SsrcAttribute entry;
  if (!splitFirstWord(value, number, attribute) || !readNumber(number, entry.ssrc)) {
    return "an ssrc line is a number and an attribute";
  }
  // "1234 cname:abc" gives attribute "cname" and value "abc". Each line adds its own entry, so one
  // SSRC can appear several times in the list.
  splitAttribute(attribute, entry.attribute, entry.value);
  media.ssrcs.push_back(std::move(entry));
  return {};
}

// An empty field counts as not given, so an attribute sent with an empty value also takes the
// session's.
void inheritIfEmpty(std::string& field, const std::string& session_value) {
  if (field.empty()) {
    field = session_value;
  }
}

// Orders each m-line's codecs as its format list and adds the static
// payload types that came without rtpmap.
void orderCodecs(MediaDescription& media, const std::vector<std::string>& wildcard_feedback) {
  std::vector<Codec> ordered;
  for (const std::string& format : media.formats) {
    int payload_type = -1;
    // Skips formats that are not payload types and repeats of one already placed, so the first
    // position in the list counts.
    if (!isPayloadType(format, payload_type) ||
        std::any_of(ordered.begin(), ordered.end(),
                    [&](const Codec& codec) { return codec.payload_type == payload_type; })) {
      continue;
    }
    // Lookup runs from the format list, so a codec that had an rtpmap but is not listed in the
    // m-line is left out of the result.
    const Codec* known = media.findCodec(payload_type);
    // Works on a copy, which leaves media.codecs whole for the lookups still to come.
    Codec codec = known ? *known : Codec();
    codec.payload_type = payload_type;
    // Format 0 without an rtpmap becomes PCMU at 8000. A type missing from the table, such as 96,
    // stays in the list without a name.
    if (codec.name.empty()) {
      for (const StaticPayload& entry : kStaticPayloads) {
        if (entry.payload_type == payload_type) {
          codec.name = entry.name;
          codec.clock_rate = entry.clock_rate;
        }
      }
    }
    // Wildcard entries go after the codec's own ones and are not checked for duplicates.
    codec.feedback.insert(codec.feedback.end(), wildcard_feedback.begin(), wildcard_feedback.end());
    ordered.push_back(std::move(codec));
  }
  media.codecs = std::move(ordered);
}

// Runs once, after the last line has been accepted; a refused description never gets here.
void Parser::finish() {
  for (size_t i = 0; i < description_.media.size(); ++i) {
    MediaDescription& media = description_.media[i];
    inheritIfEmpty(media.ice_ufrag, ufrag_);
    inheritIfEmpty(media.ice_pwd, pwd_);
    inheritIfEmpty(media.ice_options, ice_options_);
    // Algorithm and value are inherited as a pair, so a media fingerprint is never combined with
    // the session's algorithm.
    if (media.fingerprint.empty()) {
      media.fingerprint_algorithm = algorithm_;
      media.fingerprint = fingerprint_;
    }
    inheritIfEmpty(media.setup, setup_);
    // For other media the formats are not payload types, so rebuilding the codecs from them would
    // make no sense.
    if (media.isRtp()) {
      orderCodecs(media, wildcard_feedback_[i]);
    }
  }
}

}  // namespace

bool parse(const std::string& text, SessionDescription& description, std::string& error) {
  // Clears earlier contents first, since the parser appends to the lists it finds. If parsing
  // fails, the description holds what was read up to the refused line, without the work of finish.
  description = SessionDescription();
  return Parser(description).run(text, error);
}

}  // namespace sdp
}  // namespace libwebrtc
