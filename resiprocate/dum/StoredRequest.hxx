#pragma once

#include <memory>
#include <vector>

#include "rutil/Data.hxx"

namespace resip {

class SipMessage;

// A request a usage sends again now and then (a refresh, a retry, the answer
// to a challenge), kept between sends as its encoded text: a parsed message
// takes more than ten kilobytes, its text a few hundred bytes, and
// thousands of registrations may wait at once.
//
// A request this side builds leaves the Via's host and the Contacts' host
// for the stack to fill in when it sends; such a request does not survive a
// plain copy (a copy goes through the text, where an empty host does not
// parse). The stored text carries a placeholder there, and a loaded request
// gets the empty hosts back.
class StoredRequest {
 public:
  // Keeps request's text; request is changed only while it is encoded.
  void store(SipMessage& request);
  // A fresh message parsed from the stored text, with one new Via (fresh
  // branch, host left to the stack); null when nothing is stored.
  std::unique_ptr<SipMessage> load() const;
  bool empty() const { return mText.empty(); }
  void clear();

  // A copy of a request about to be sent (with one new Via), for requests
  // that a plain copy would break.
  static std::unique_ptr<SipMessage> copy(SipMessage& request);

 private:
  Data mText;
  // Positions of the Contacts stored with a placeholder host.
  std::vector<size_t> mContactsWithoutHost;
};

}  // namespace resip
