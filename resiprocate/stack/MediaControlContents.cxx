/*
 * Converts between a media_control XML body, used to ask a video sender for a fresh picture, and a
 * list of primitives plus an error text. The accessors make sure the body has been parsed before
 * they hand out a field; parse fills both fields and encodeParsed writes them back as a new
 * document.
 */
#include "stack/MediaControlContents.hxx"

#include <pugixml.hpp>

#include <ostream>

namespace resip {

MediaControlContents::MediaControlContents(const HeaderFieldValue& hfv, const Mime& type)
    : Contents(hfv, type) {}

MediaControlContents::MediaControlContents() : Contents(getStaticType()) {}

const Mime& MediaControlContents::getStaticType() {
  static const Mime type("application", "media_control+xml");
  return type;
}

std::unique_ptr<Contents> MediaControlContents::clone() const {
  return std::make_unique<MediaControlContents>(*this);
}

std::vector<MediaControlContents::VcPrimitive>& MediaControlContents::primitives() {
  // The caller may change the list through the returned reference, hence the check for writing. It
  // must come before the return, as parse clears the list.
  checkParsedForWrite();
  return mPrimitives;
}

const std::vector<MediaControlContents::VcPrimitive>& MediaControlContents::primitives() const {
  checkParsed();
  return mPrimitives;
}

Data& MediaControlContents::generalError() {
  checkParsedForWrite();
  return mGeneralError;
}

const Data& MediaControlContents::generalError() const {
  checkParsed();
  return mGeneralError;
}

// One primitive asking for it is enough; an empty list gives false.
bool MediaControlContents::hasPictureFastUpdate() const {
  for (const VcPrimitive& primitive : primitives()) {
    if (primitive.pictureFastUpdate) {
      return true;
    }
  }
  return false;
}

void MediaControlContents::parse(ParseBuffer& pb) {
  mPrimitives.clear();
  mGeneralError.clear();
  pugi::xml_document document;
  pugi::xml_parse_result result =
      document.load_buffer(pb.start(), static_cast<size_t>(pb.end() - pb.start()));
  pugi::xml_node root = document.child("media_control");
  // Both tests are needed: well-formed XML with another root element loads without error.
  if (!result || !root) {
    pb.fail(__FILE__, __LINE__, "not a media_control document");
  }
  for (pugi::xml_node node : root.children("vc_primitive")) {
    VcPrimitive primitive;
    for (pugi::xml_node stream : node.children("stream_id")) {
      primitive.streamIds.emplace_back(stream.child_value());
    }
    // A missing to_encoder yields a null node, whose child is null too, so the flag is simply
    // false.
    primitive.pictureFastUpdate =
        static_cast<bool>(node.child("to_encoder").child("picture_fast_update"));
    mPrimitives.push_back(primitive);
  }
  // Without a general_error element, child_value gives an empty string, the mark for no error.
  mGeneralError = root.child("general_error").child_value();
  pb.skipToEnd();
}

std::ostream& MediaControlContents::encodeParsed(std::ostream& str) const {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = document.append_child("media_control");
  for (const VcPrimitive& primitive : mPrimitives) {
    pugi::xml_node node = root.append_child("vc_primitive");
    // Written even without a request, leaving an empty to_encoder that parse reads back as false.
    pugi::xml_node encoder = node.append_child("to_encoder");
    if (primitive.pictureFastUpdate) {
      encoder.append_child("picture_fast_update");
    }
    for (const Data& id : primitive.streamIds) {
      node.append_child("stream_id").text() = id.c_str();
    }
  }
  // Left out when empty, so a plain request does not carry an error element.
  if (!mGeneralError.empty()) {
    root.append_child("general_error").text() = mGeneralError.c_str();
  }
  document.save(str, "  ", pugi::format_default, pugi::encoding_utf8);
  return str;
}

}  // namespace resip
