/*
 * Keeps a presence document as a pugixml tree and answers every query from that tree. A received
 * body is loaded by parse, while the default constructor builds an empty presence element to fill
 * in. Each getter and setter runs the base class's parse check before it uses the tree, and
 * encodeParsed writes the tree out again. Elements are matched by local name, so a document may
 * use any namespace prefix.
 */
#include "stack/GenericPidfContents.hxx"

#include <pugixml.hpp>

#include <cstring>
#include <ostream>
#include <sstream>

namespace resip {

namespace {

const char* const kPidfNamespace = "urn:ietf:params:xml:ns:pidf";

// Element name without its namespace prefix.
const char* localName(const pugi::xml_node& node) {
  const char* name = node.name();
  // "pidf:tuple" gives "tuple"; a name without a colon is returned whole.
  const char* colon = strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// First child element with that local name, or a null node. pugixml lets a null node be queried
// like an empty one, so lookups can be chained without checks.
pugi::xml_node child(const pugi::xml_node& parent, const char* name) {
  for (pugi::xml_node node : parent.children()) {
    if (strcmp(localName(node), name) == 0) {
      return node;
    }
  }
  return pugi::xml_node();
}

Data text(const pugi::xml_node& node) {
  return Data(node.child_value());
}

void makeEmptyPresence(pugi::xml_document& document) {
  document.reset();
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node presence = document.append_child("presence");
  presence.append_attribute("xmlns") = kPidfNamespace;
  // Present but empty until setEntity gives it a value.
  presence.append_attribute("entity") = "";
}

}  // namespace

GenericPidfContents::GenericPidfContents(const HeaderFieldValue& hfv, const Mime& type)
    : Contents(hfv, type), mDocument(std::make_unique<pugi::xml_document>()) {}

GenericPidfContents::GenericPidfContents()
    : Contents(getStaticType()), mDocument(std::make_unique<pugi::xml_document>()) {
  makeEmptyPresence(*mDocument);
}

GenericPidfContents::GenericPidfContents(const GenericPidfContents& other)
    : Contents(other), mDocument(std::make_unique<pugi::xml_document>()) {
  // Copies the whole tree, so later changes to one object don't show in the other.
  mDocument->reset(*other.mDocument);
}

GenericPidfContents& GenericPidfContents::operator=(const GenericPidfContents& other) {
  if (this != &other) {
    Contents::operator=(other);
    mDocument->reset(*other.mDocument);
  }
  return *this;
}

// Defined here because unique_ptr needs the complete xml_document to delete it, and the header
// only declares that class.
GenericPidfContents::~GenericPidfContents() = default;

const Mime& GenericPidfContents::getStaticType() {
  static const Mime type("application", "pidf+xml");
  return type;
}

std::unique_ptr<Contents> GenericPidfContents::clone() const {
  return std::make_unique<GenericPidfContents>(*this);
}

void GenericPidfContents::parse(ParseBuffer& pb) {
  // load_buffer works on its own copy of the text, so the tree doesn't depend on the message's
  // bytes. parse_declaration keeps the XML declaration as a node, which parse_default alone would
  // drop.
  pugi::xml_parse_result result =
      mDocument->load_buffer(pb.start(), static_cast<size_t>(pb.end() - pb.start()),
                             pugi::parse_default | pugi::parse_declaration);
  if (!result) {
    pb.fail(__FILE__, __LINE__, Data("bad XML: ") + result.description());
  }
  if (strcmp(localName(mDocument->document_element()), "presence") != 0) {
    pb.fail(__FILE__, __LINE__, "no presence element");
  }
  pb.skipToEnd();
}

std::ostream& GenericPidfContents::encodeParsed(std::ostream& str) const {
  mDocument->save(str, "  ", pugi::format_default, pugi::encoding_utf8);
  return str;
}

Data GenericPidfContents::getEntity() const {
  checkParsed();
  return Data(mDocument->document_element().attribute("entity").value());
}

void GenericPidfContents::setEntity(const Data& entity) {
  checkParsedForWrite();
  pugi::xml_node presence = mDocument->document_element();
  pugi::xml_attribute attribute = presence.attribute("entity");
  // A received presence element may lack the attribute, and setting a value on a null attribute
  // would do nothing.
  if (!attribute) {
    attribute = presence.append_attribute("entity");
  }
  attribute.set_value(entity.c_str());
}

std::vector<GenericPidfContents::Tuple> GenericPidfContents::getTuples() const {
  checkParsed();
  std::vector<Tuple> tuples;
  for (pugi::xml_node node : mDocument->document_element().children()) {
    if (strcmp(localName(node), "tuple") != 0) {
      continue;
    }
    Tuple tuple;
    tuple.id = node.attribute("id").value();
    // Surrounding blanks and case are ignored, so " Open " counts as open. A tuple without status
    // or basic yields empty text and thus counts as not open.
    tuple.open = isEqualNoCase(text(child(child(node, "status"), "basic")).trim(), "open");
    tuple.contact = text(child(node, "contact"));
    tuple.note = text(child(node, "note"));
    tuple.timestamp = text(child(node, "timestamp"));
    tuples.push_back(tuple);
  }
  return tuples;
}

bool GenericPidfContents::isOnline() const {
  for (const Tuple& tuple : getTuples()) {
    if (tuple.open) {
      return true;
    }
  }
  return false;
}

void GenericPidfContents::setSimpleStatus(bool online, const Data& note, const Data& contact) {
  checkParsedForWrite();
  pugi::xml_node presence = mDocument->document_element();
  for (pugi::xml_node node = presence.first_child(); node;) {
    // Fetched before the removal, because remove_child destroys the node and its sibling link with
    // it.
    pugi::xml_node next = node.next_sibling();
    if (strcmp(localName(node), "tuple") == 0) {
      presence.remove_child(node);
    }
    node = next;
  }
  // Goes in front of whatever else was kept, such as notes on the presence element, since the PIDF
  // schema puts tuples first.
  pugi::xml_node tuple = presence.prepend_child("tuple");
  tuple.append_attribute("id") = "0";
  tuple.append_child("status").append_child("basic").text() = online ? "open" : "closed";
  // Contact is added before note, the order the schema asks for; an empty argument adds no
  // element.
  if (!contact.empty()) {
    tuple.append_child("contact").text() = contact.c_str();
  }
  if (!note.empty()) {
    tuple.append_child("note").text() = note.c_str();
  }
}

}  // namespace resip
