#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dum/Profile.hxx"
#include "rutil/Data.hxx"
#include "stack/NameAddr.hxx"

namespace resip {

// An identity this side acts as: the default From address, digest
// credentials, the RFC 5626 instance id and reg-id, and the extra REGISTER
// headers and Contact URI parameters of the account. Everything of the base
// Profile falls through to the base profile.
class UserProfile : public Profile {
 public:
  // Credentials answering the digest challenges of one realm. The password
  // stays in memory only and is never logged.
  struct DigestCredential {
    Data realm;
    Data user;
    Data password;
  };
  using NameValueList = std::vector<std::pair<Data, Data>>;

  explicit UserProfile(std::shared_ptr<Profile> base = nullptr);
  ~UserProfile() override;

  void setDefaultFrom(const NameAddr& from) { mDefaultFrom = from; }
  NameAddr& getDefaultFrom() { return mDefaultFrom; }
  const NameAddr& getDefaultFrom() const { return mDefaultFrom; }

  // Replaces the credential of the realm, or adds one.
  void setDigestCredential(const Data& realm, const Data& user, const Data& password);
  void clearDigestCredentials() { mDigestCredentials.clear(); }
  // The credential of exactly that realm, else the first one set, else an
  // empty credential: an account's one credential may be stored under its
  // server text ("127.0.0.1:5060") while the server challenges with its own
  // realm ("127.0.0.1").
  const DigestCredential& getDigestCredential(const Data& realm) const;
  bool hasDigestCredentials() const { return !mDigestCredentials.empty(); }

  // RFC 5626: the instance id ("<urn:uuid:...>") goes into registered
  // Contacts as +sip.instance; with a reg-id other than 0 as well, the
  // registration asks for outbound (reg-id, Supported: outbound) and keeps
  // its flow alive.
  void setInstanceId(const Data& id) { mInstanceId = id; }
  const Data& getInstanceId() const { return mInstanceId; }
  void setRegId(int regId) { mRegId = regId; }
  int getRegId() const { return mRegId; }
  bool clientOutboundEnabled() const { return !mInstanceId.empty() && mRegId != 0; }

  // Headers added to every REGISTER built from scratch, in list order
  // (through SipMessage::addHeaderByName, which refuses what would add SIP
  // of the host's own). setExtraHeaders appends the map's pairs in the map's
  // order (by name).
  void setExtraHeaders(const std::map<std::string, std::string>& headers);
  void clearExtraHeaders() { mExtraHeaders.clear(); }
  const NameValueList& getExtraHeaders() const { return mExtraHeaders; }

  // URI parameters set on every registered Contact, in list order. Appends
  // like setExtraHeaders; a name that is not a token or a value with
  // characters a URI parameter cannot carry is refused with a log line, so
  // host text cannot end the URI or add parameters of its own.
  void setContactUriParams(const std::map<std::string, std::string>& params);
  void clearContactUriParams() { mContactUriParams.clear(); }
  const NameValueList& getContactUriParams() const { return mContactUriParams; }

 private:
  NameAddr mDefaultFrom;
  std::vector<DigestCredential> mDigestCredentials;
  Data mInstanceId;
  int mRegId = 0;
  NameValueList mExtraHeaders;
  NameValueList mContactUriParams;
};

}  // namespace resip
