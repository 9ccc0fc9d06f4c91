/*
 * Converts media statistics to JSON in two stages. fromWrapper first copies the library's reports
 * into plain structs; streamObjects then picks out the RTP streams, filters their members and
 * joins each stream to its codec through the codec report's id. toJsonArray wraps those objects
 * into one text. The stages share no state, so the formatting also works on reports built by hand.
 */
#include "recon/CallStatsFormatter.hxx"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace recon {

namespace {

// Keeps the members in the order they are added.
using json = nlohmann::ordered_json;

// The members of an RTP stream report the host gets.
const std::set<std::string>& streamMembers() {
  static const std::set<std::string> names = {
      "ssrc",
      "mediaType",
      "jitter",
      "packetsLost",
      "packetsReceived",
      "packetsDiscarded",
      "packetsSent",
      "retransmittedPacketsSent",
      "bytesReceived",
      "headerBytesReceived",
      "bytesSent",
      "headerBytesSent",
      "retransmittedBytesSent",
      "totalSamplesReceived",
      "totalSamplesDuration",
      "fractionLost",
      "roundTripTime",
      "jitterBufferEmittedCount",
      "jitterBufferDelay",
      "jitterBufferMinimumDelay",
      "relativePacketArrivalDelay",
      "targetBitrate",
      "totalPacketSendDelay",
      "nackCount",
      "frameWidth",
      "frameHeight",
      "framesPerSecond",
      "framesDecoded",
      "keyFramesDecoded",
      "framesDropped",
      "framesEncoded",
      "keyFramesEncoded",
      "totalEncodeTime",
      "framesSent",
  };
  return names;
}

const std::set<std::string>& codecMembers() {
  static const std::set<std::string> names = {"payloadType", "mimeType", "sdpFmtpLine"};
  return names;
}

// The member's value as JSON; null when it has none that JSON can carry.
json valueOf(const CallStatsFormatter::Member& member) {
  if (member.isString) {
    return member.value;
  }
  // The false argument turns exceptions off: text such as NaN comes back as a discarded value,
  // which becomes null here and is left out by addMembers.
  json value = json::parse(member.value, nullptr, false);
  if (value.is_discarded() || (value.is_number_float() && !std::isfinite(value.get<double>()))) {
    return nullptr;
  }
  return value;
}

// The allow-listed defined members of a report, in its order.
void addMembers(const CallStatsFormatter::Report& report, const std::set<std::string>& allowed,
                json& object) {
  // Walks the report rather than the allowed set, which is what keeps the report's own order in
  // the output.
  for (const CallStatsFormatter::Member& member : report.members) {
    if (!member.defined || allowed.count(member.name) == 0) {
      continue;
    }
    json value = valueOf(member);
    if (!value.is_null()) {
      object[member.name] = std::move(value);
    }
  }
}

// Other types, such as "remote-inbound-rtp", do not count as streams.
bool isStream(const CallStatsFormatter::Report& report) {
  return report.type == "outbound-rtp" || report.type == "inbound-rtp";
}

std::string codecIdOf(const CallStatsFormatter::Report& report) {
  for (const CallStatsFormatter::Member& member : report.members) {
    if (member.defined && member.name == "codecId") {
      return member.value;
    }
  }
  return {};
}

}  // namespace

std::vector<CallStatsFormatter::Report> CallStatsFormatter::fromWrapper(
    const libwebrtc::vector<libwebrtc::scoped_refptr<libwebrtc::MediaRTCStats>>& reports) {
  std::vector<Report> copies;
  for (const auto& report : reports.std_vector()) {
    Report copy{report->id().std_string(), report->type().std_string(), {}};
    for (const auto& member : report->Members().std_vector()) {
      // Strings are fetched as bare text, because JSON text would bring its own quotes and valueOf
      // would then escape them a second time.
      const bool isString = member->IsString();
      copy.members.push_back(
          {member->GetName().std_string(), member->IsDefined(), isString,
           isString ? member->ValueToString().std_string() : member->ValueToJson().std_string()});
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

std::vector<std::string> CallStatsFormatter::streamObjects(const std::vector<Report>& reports) {
  // Codecs by report id, wherever the media library lists them.
  std::map<std::string, json> codecs;
  // Codecs are gathered in a pass of their own, because a stream report may come before the codec
  // report it refers to.
  for (const Report& report : reports) {
    if (report.type == "codec") {
      json codec = json::object();
      addMembers(report, codecMembers(), codec);
      codecs[report.id] = std::move(codec);
    }
  }
  std::vector<std::string> objects;
  for (const Report& report : reports) {
    if (!isStream(report)) {
      continue;
    }
    // The type goes in first, and the ordered JSON type keeps it at the front.
    json object = {{"type", report.type}};
    addMembers(report, streamMembers(), object);
    const auto codec = codecs.find(codecIdOf(report));
    // A stream whose codec id matches no codec report is still reported, just without the codec
    // member.
    if (codec != codecs.end()) {
      object["codec"] = codec->second;
    }
    // Texts from a peer's SDP (format parameters) need not be UTF-8.
    objects.push_back(object.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return objects;
}

std::string CallStatsFormatter::toJsonArray(const std::vector<Report>& reports) {
  std::string text = "[";
  for (const std::string& object : streamObjects(reports)) {
    // The text is longer than its opening bracket once an object is in, so the first object gets
    // no comma and each later one does: "[{..}" becomes "[{..},{..}]".
    text += (text.size() > 1 ? "," : "") + object;
  }
  return text + "]";
}

}  // namespace recon
