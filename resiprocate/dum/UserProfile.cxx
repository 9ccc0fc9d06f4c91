/*
 * Keeps an account's digest credentials and the extra headers and Contact parameters for its
 * registrations. The setters fill plain lists that the getters in the header expose; only Contact
 * parameters are checked on the way in.
 */
#include "dum/UserProfile.hxx"

#include "rutil/Logger.hxx"
#include "rutil/ParseBuffer.hxx"
#include "stack/HeaderTypes.hxx"

namespace resip {

namespace {

// RFC 3261 section 25.1 paramchar: unreserved, param-unreserved and escapes.
bool isParamValue(const Data& value) {
  static constexpr ParseBuffer::CharSet kParamChars(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()[]/:&+$%");
  // skipMembers stops at the first character outside the set, so reaching the end means that all
  // of them are allowed. An empty value passes; "a;b" stops at the semicolon and fails.
  return kParamChars.skipMembers(value.begin(), value.end()) == value.end();
}

}  // namespace

UserProfile::UserProfile(std::shared_ptr<Profile> base) : Profile(std::move(base)) {}

UserProfile::~UserProfile() = default;

void UserProfile::setDigestCredential(const Data& realm, const Data& user, const Data& password) {
  for (DigestCredential& credential : mDigestCredentials) {
    if (credential.realm == realm) {
      credential.user = user;
      credential.password = password;
      return;
    }
  }
  // New realms go to the back, so the first one stored stays the fallback of getDigestCredential.
  mDigestCredentials.push_back(DigestCredential{realm, user, password});
}

// The reference points into the list and is good only until the credentials next change.
const UserProfile::DigestCredential& UserProfile::getDigestCredential(const Data& realm) const {
  static const DigestCredential kNone;
  for (const DigestCredential& credential : mDigestCredentials) {
    if (credential.realm == realm) {
      return credential;
    }
  }
  return mDigestCredentials.empty() ? kNone : mDigestCredentials.front();
}

void UserProfile::setExtraHeaders(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    mExtraHeaders.emplace_back(Data(name), Data(value));
  }
}

void UserProfile::setContactUriParams(const std::map<std::string, std::string>& params) {
  for (const auto& [name, value] : params) {
    const Data paramName(name);
    const Data paramValue(value);
    // A refused pair is skipped and the rest still go in: from {"a;b": "1", "ob": "1"} only ob is
    // kept.
    if (!isToken(paramName) || !isParamValue(paramValue)) {
      WarningLog(<< "Refusing Contact parameter '" << paramName.charEncoded() << "'");
      continue;
    }
    mContactUriParams.emplace_back(paramName, paramValue);
  }
}

}  // namespace resip
