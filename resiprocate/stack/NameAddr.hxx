#pragma once

#include "stack/ParserCategory.hxx"
#include "stack/Uri.hxx"

namespace resip {

// [display-name] <uri> ;params, or a bare addr-spec, or "*" (Contact: *).
// Parameters after the URI belong to the header; those inside the angle
// brackets belong to the URI.
class NameAddr : public ParserCategory {
 public:
  NameAddr(const HeaderFieldValue& hfv, Headers::Type type, Pool* pool = nullptr);
  explicit NameAddr(Pool* pool = nullptr);
  // Parses text now; throws ParseException when malformed.
  explicit NameAddr(const Data& text);
  explicit NameAddr(const Uri& uri);
  NameAddr(const NameAddr&) = default;
  NameAddr& operator=(const NameAddr&) = default;

  ParserCategory* clone() const override { return new NameAddr(*this); }

  Uri& uri();
  const Uri& uri() const;
  // The display name without quotes or escapes.
  Data& displayName();
  const Data& displayName() const;
  bool isAllContacts() const;
  void setAllContacts();

  bool operator==(const NameAddr& other) const { return uri() == other.uri(); }
  bool operator<(const NameAddr& other) const { return uri() < other.uri(); }

 protected:
  void parse(ParseBuffer& pb) override;
  void encodeParsed(Data& out) const override;

 private:
  void parseDisplayName(ParseBuffer& pb);
  bool parseQuotedNameBeforeBracket(ParseBuffer& pb);
  bool parseTokenNameBeforeBracket(ParseBuffer& pb);
  void parseBracketedUri(ParseBuffer& pb);

  Uri mUri;
  Data mDisplayName;
  bool mAllContacts = false;
};

std::ostream& operator<<(std::ostream& os, const NameAddr& nameAddr);

// The party's tag, or empty before a dialog gave it one.
inline const Data& tagOf(const NameAddr& party) {
  return party.exists(p_tag) ? party.param(p_tag) : Data::Empty;
}

}  // namespace resip
