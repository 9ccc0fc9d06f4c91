/*
 * Keeps one presence publication registered with the user agent under its handle, and builds the
 * XML body that such a publication carries. The constructor enters the object in the subscriptions
 * registry and the destructor takes it out, so the registry can find it by handle for as long as
 * it lives. The document builder is static and touches no object state: it checks the status text
 * first, then assembles the tree and writes it out as UTF-8.
 */
#include "recon/UserAgentClientPublication.hxx"

#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "recon/UserAgent.hxx"
#include "recon/UserAgentSubscriptions.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/Uri.hxx"

namespace recon {

namespace {

// A positive answer makes the usage manager wait that many seconds; 0 would mean an immediate
// retry and -1 giving up.
constexpr int kPublicationRetrySeconds = 30;

// The match is exact and case-sensitive. An unknown status gives an empty string rather than null,
// so the caller can look at the first character without a null check.
const char* noteFor(const std::string& status) {
  if (status == "dnd") {
    return "Busy (DND)";
  }
  if (status == "available") {
    return "Online";
  }
  if (status == "away") {
    return "Away";
  }
  return "";
}

// Written as explicit ranges rather than isalpha(), so the locale has no influence and the bytes
// of a multi-byte UTF-8 character fail.
bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// An XML name without a prefix, in the ASCII range: the status text becomes
// an element name, so nothing else may pass.
bool isXmlName(const std::string& text) {
  if (text.empty() || !isNameStart(text[0])) {
    return false;
  }
  // Digits, '-' and '.' are legal after the first character only: "on-the-phone" passes, while
  // "2busy", "a b" and "rpid:away" fail. The colon must fail because the caller adds the prefix
  // itself.
  for (char c : text) {
    if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// The letters in front keep the value a legal XML ID, which may not start with a digit as bare hex
// can.
std::string randomId() {
  return "ID-" + resip::Random::getRandomHex(3).toString();
}

}  // namespace

UserAgentClientPublication::UserAgentClientPublication(UserAgent& userAgent,
                                                       resip::DialogUsageManager& dum,
                                                       uint32_t publicationHandle)
    : resip::AppDialogSet(dum), mUserAgent(userAgent), mPublicationHandle(publicationHandle) {
  // The registry gets a raw pointer, so the destructor must remove the entry before the object is
  // gone.
  mUserAgent.subscriptions().registerPublication(mPublicationHandle, this);
}

UserAgentClientPublication::~UserAgentClientPublication() {
  mUserAgent.subscriptions().unregisterPublication(mPublicationHandle);
}

void UserAgentClientPublication::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mEnded) {
    return;
  }
  // Set before the base call, so an end() that comes in while the base is still working returns at
  // once.
  mEnded = true;
  resip::AppDialogSet::end();
}

resip::Data UserAgentClientPublication::makePresenceDocument(const resip::Data& statusText,
                                                             const resip::Uri& target) {
  const std::string status = statusText.toString();
  // Checked before any node is made, because the status is later joined into an element name,
  // which XML gives no way to escape.
  if (!isXmlName(status)) {
    return resip::Data::Empty;
  }
  pugi::xml_document document;
  // Without this node pugixml would write its own declaration, which names no encoding for UTF-8.
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node presence = document.append_child("presence");
  presence.append_attribute("xmlns") = "urn:ietf:params:xml:ns:pidf";
  presence.append_attribute("xmlns:dm") = "urn:ietf:params:xml:ns:pidf:data-model";
  presence.append_attribute("xmlns:rpid") = "urn:ietf:params:xml:ns:pidf:rpid";
  std::ostringstream entity;
  entity << target;
  presence.append_attribute("entity") = entity.str().c_str();

  pugi::xml_node tuple = presence.append_child("tuple");
  tuple.append_attribute("id") = randomId().c_str();
  tuple.append_child("status").append_child("basic").text() = "open";
  pugi::xml_node contact = tuple.append_child("contact");
  contact.append_attribute("priority") = "1.0";
  // The contact is the scheme and address of record only, whereas the entity attribute above holds
  // the URI as its stream operator prints it.
  contact.text() = (target.scheme() + ":" + target.getAor()).c_str();
  const char* note = noteFor(status);
  if (*note != '\0') {
    tuple.append_child("note").text() = note;
  }

  pugi::xml_node person = presence.append_child("dm:person");
  person.append_attribute("id") = randomId().c_str();
  pugi::xml_node activities = person.append_child("rpid:activities");
  // "available" leaves the activities element empty; "away" adds rpid:away inside it.
  if (status != "available") {
    activities.append_child(("rpid:" + status).c_str());
  }
  std::ostringstream text;
  document.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
  return resip::Data(text.str());
}

void UserAgentClientPublication::onSuccess(resip::ClientPublicationHandle,
                                           const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "UserAgentClientPublication::onSuccess - not implemented");
}

void UserAgentClientPublication::onRemove(resip::ClientPublicationHandle,
                                          const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "UserAgentClientPublication::onRemove - not implemented");
}

void UserAgentClientPublication::onFailure(resip::ClientPublicationHandle,
                                           const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "UserAgentClientPublication::onFailure - not implemented");
}

int UserAgentClientPublication::onRequestRetry(resip::ClientPublicationHandle, int,
                                               const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "UserAgentClientPublication::onRequestRetry - not implemented");
  return kPublicationRetrySeconds;
}

void UserAgentClientPublication::onStaleUpdate(resip::ClientPublicationHandle,
                                               const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "UserAgentClientPublication::onStaleUpdate - not implemented");
}

}  // namespace recon
