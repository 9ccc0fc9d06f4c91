/*
 * Holds the lists of what this side supports and answers lookups against them. Names such as
 * option tags, codings, languages and schemes are compared without regard to case and stored once,
 * while body types are kept per method. The constructor fills in the defaults, and later calls add
 * to them or, for body types, also take away. Lookups are linear scans, and nothing here locks.
 */
#include "dum/MasterProfile.hxx"

#include <algorithm>

namespace resip {

namespace {

bool containsNoCase(const std::vector<Data>& list, const Data& item) {
  return std::any_of(list.begin(), list.end(),
                     [&item](const Data& entry) { return isEqualNoCase(entry, item); });
}

// The first spelling stays: adding "Timer" after "timer" leaves the list as it is.
void addOnce(std::vector<Data>& list, const Data& item) {
  if (!containsNoCase(list, item)) {
    list.push_back(item);
  }
}

}  // namespace

MasterProfile::MasterProfile() {
  for (MethodTypes method : {INVITE, ACK, CANCEL, OPTIONS, BYE}) {
    addSupportedMethod(method);
  }
  // Body types and methods are separate tables: PRACK and UPDATE get their body types here, yet
  // the loop above does not make them supported methods.
  for (MethodTypes method : {INVITE, OPTIONS, PRACK, UPDATE}) {
    addSupportedMimeType(method, Mime("application", "sdp"));
    addSupportedMimeType(method, Mime("multipart", "mixed"));
    addSupportedMimeType(method, Mime("multipart", "signed"));
    addSupportedMimeType(method, Mime("multipart", "alternative"));
  }
  // RFC 3428 section 8: every MESSAGE recipient takes text/plain.
  addSupportedMimeType(MESSAGE, Mime("text", "plain"));
  addSupportedScheme("sip");
  addSupportedScheme("sips");
}

MasterProfile::~MasterProfile() = default;

void MasterProfile::addSupportedMimeType(MethodTypes method, const Mime& type) {
  std::vector<Mime>& types = mSupportedMimeTypes[method];
  if (std::find(types.begin(), types.end(), type) == types.end()) {
    types.push_back(type);
  }
}

// Removing a method's last type leaves an empty list behind, which reads the same as a method that
// was never entered.
void MasterProfile::removeSupportedMimeType(MethodTypes method, const Mime& type) {
  const auto found = mSupportedMimeTypes.find(method);
  if (found != mSupportedMimeTypes.end()) {
    std::vector<Mime>& types = found->second;
    types.erase(std::remove(types.begin(), types.end(), type), types.end());
  }
}

bool MasterProfile::isMimeTypeSupported(MethodTypes method, const Mime& type) const {
  const std::vector<Mime>& types = getSupportedMimeTypes(method);
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Looks up with find, so that asking about an unknown method adds no entry; such methods share one
// static empty list. The reference otherwise points into the profile, so later additions and
// removals show through it.
const std::vector<Mime>& MasterProfile::getSupportedMimeTypes(MethodTypes method) const {
  static const std::vector<Mime> kNone;
  const auto found = mSupportedMimeTypes.find(method);
  return found == mSupportedMimeTypes.end() ? kNone : found->second;
}

void MasterProfile::addSupportedOptionTag(const Data& tag) {
  addOnce(mSupportedOptionTags, tag);
}

bool MasterProfile::isOptionTagSupported(const Data& tag) const {
  // A server that sends reliable provisionals supports 100rel whatever the
  // tag list says.
  if (mUasReliableMode != Never && isEqualNoCase(tag, "100rel")) {
    return true;
  }
  return containsNoCase(mSupportedOptionTags, tag);
}

// Keeps the order of the Require list and names a repeated tag once: with only "timer" supported
// and reliable provisionals at Never, "foo, timer, FOO" gives just "foo". An empty result means
// that the request asks for nothing unsupported.
std::vector<Data> MasterProfile::getUnsupportedOptionsTags(
    const ParserContainer<Token>& requires) const {
  std::vector<Data> unsupported;
  for (const Token& tag : requires) {
    if (!isOptionTagSupported(tag.value())) {
      addOnce(unsupported, tag.value());
    }
  }
  return unsupported;
}

void MasterProfile::addSupportedEncoding(const Data& coding) {
  addOnce(mSupportedEncodings, coding);
}

bool MasterProfile::isContentEncodingSupported(const Data& coding) const {
  // Identity means no coding at all, so it passes even with an empty list.
  return isEqualNoCase(coding, "identity") || containsNoCase(mSupportedEncodings, coding);
}

void MasterProfile::addSupportedLanguage(const Data& language) {
  addOnce(mSupportedLanguages, language);
}

bool MasterProfile::isLanguageSupported(const Data& language) const {
  return containsNoCase(mSupportedLanguages, language);
}

void MasterProfile::addSupportedScheme(const Data& scheme) {
  addOnce(mSupportedSchemes, scheme);
}

bool MasterProfile::isSchemeSupported(const Data& scheme) const {
  return containsNoCase(mSupportedSchemes, scheme);
}

}  // namespace resip
