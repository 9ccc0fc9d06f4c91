#pragma once

#include <memory>
#include <vector>

#include "stack/Contents.hxx"

namespace pugi {
class xml_document;
}

namespace resip {

// application/pidf+xml (RFC 3863). The document is kept whole, so elements
// of extensions survive a parse and encode; the accessors cover the common
// presence fields.
class GenericPidfContents : public Contents {
 public:
  struct Tuple {
    Data id;
    bool open = false;
    Data contact;
    Data note;
    Data timestamp;
  };

  GenericPidfContents(const HeaderFieldValue& hfv, const Mime& type);
  GenericPidfContents();
  GenericPidfContents(const GenericPidfContents& other);
  GenericPidfContents& operator=(const GenericPidfContents& other);
  ~GenericPidfContents() override;

  static const Mime& getStaticType();
  std::unique_ptr<Contents> clone() const override;

  Data getEntity() const;
  void setEntity(const Data& entity);
  std::vector<Tuple> getTuples() const;
  // Replaces the tuples by one basic status (RFC 3863 section 4.1.4).
  void setSimpleStatus(bool online, const Data& note = Data::Empty,
                       const Data& contact = Data::Empty);
  // True when any tuple's basic status is open.
  bool isOnline() const;

 protected:
  void parse(ParseBuffer& pb) override;
  std::ostream& encodeParsed(std::ostream& str) const override;

 private:
  std::unique_ptr<pugi::xml_document> mDocument;
};

}  // namespace resip
