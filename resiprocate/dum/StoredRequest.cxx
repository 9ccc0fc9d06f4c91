/*
 * Keeps a request as encoded text and rebuilds a message from it. store puts a placeholder into
 * empty Via and Contact hosts, encodes, and empties them again; load parses the text, empties the
 * same Contacts by position and replaces the Vias. copy is a store followed by a load.
 */
#include "dum/StoredRequest.hxx"

#include "rutil/Random.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// Stands in for a host the stack has yet to fill in, so that the stored text
// parses; never sent.
const Data kPlaceholderHost("host.invalid");

}  // namespace

void StoredRequest::store(SipMessage& request) {
  mContactsWithoutHost.clear();
  if (request.exists(h_Contacts)) {
    size_t index = 0;
    for (NameAddr& contact : request.header(h_Contacts)) {
      // A Contact of "*" has no URI whose host could be filled in.
      if (!contact.isAllContacts() && contact.uri().host().empty()) {
        contact.uri().host() = kPlaceholderHost;
        mContactsWithoutHost.push_back(index);
      }
      ++index;
    }
  }
  std::vector<size_t> viasWithoutHost;
  if (request.exists(h_Vias)) {
    size_t index = 0;
    for (Via& via : request.header(h_Vias)) {
      if (via.sentHost().empty()) {
        via.sentHost() = kPlaceholderHost;
        viasWithoutHost.push_back(index);
      }
      ++index;
    }
  }
  mText.clear();
  request.encode(mText);
  for (size_t index : viasWithoutHost) {
    request.header(h_Vias)[index].sentHost().clear();
  }
  for (size_t index : mContactsWithoutHost) {
    request.header(h_Contacts)[index].uri().host().clear();
  }
}

std::unique_ptr<SipMessage> StoredRequest::load() const {
  if (mText.empty()) {
    return nullptr;
  }
  // Text that does not parse gives null too, so callers must check the result even after a store.
  std::unique_ptr<SipMessage> request = SipMessage::make(mText);
  if (!request) {
    return nullptr;
  }
  for (size_t index : mContactsWithoutHost) {
    request->header(h_Contacts)[index].uri().host().clear();
  }
  // The fresh branch makes the request a new transaction when it is sent again.
  request->remove(h_Vias);
  Via via;
  via.param(p_branch).reset(Random::getRandomHex(8));
  request->header(h_Vias).push_back(via);
  return request;
}

void StoredRequest::clear() {
  mText.clear();
  mContactsWithoutHost.clear();
}

std::unique_ptr<SipMessage> StoredRequest::copy(SipMessage& request) {
  StoredRequest stored;
  stored.store(request);
  return stored.load();
}

}  // namespace resip
