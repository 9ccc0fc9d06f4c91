// Host-supplied destination texts and received messages for the registry:
// destination resolution against a few accounts and the header look-up. A
// resolved destination must parse again as the target it names, and a header
// value never holds a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stack/NameAddr.hxx"
#include "velto/SipHeaderText.h"
#include "velto/Validator.h"

namespace {

Velto::AccData account(const char* server, VeltoTransportProtocol protocol) {
  Velto::AccData acc;
  acc.sipServer.set(server);
  acc.sipExtension.set("100");
  acc.transpProtocol.set(protocol);
  return acc;
}

Velto::Validator& registry() {
  static Velto::Validator* made = [] {
    auto* validator = new Velto::Validator();
    validator->addAccount(account("pbx.example.com", VELTO_TRANSPORT_UDP), 1, 51);
    validator->addAccount(account("10.0.0.5:5070", VELTO_TRANSPORT_TCP), 2, 52);
    validator->addAccount(account("[2001:db8::1]:5080", VELTO_TRANSPORT_TLS), 3, 53);
    return validator;
  }();
  return *made;
}

void resolve(const std::string& text, uint32_t accId) {
  std::string target;
  resip::NameAddr nameAddr;
  if (registry().makeDestination(text, accId, target, nameAddr, true) != VELTO_SUCCESS) {
    return;
  }
  if (target.empty() || !registry().hasAccount(accId)) {
    abort();
  }
  resip::NameAddr again{resip::Data(target)};
  if (!(again.uri().host() == nameAddr.uri().host())) {
    abort();
  }
}

void lookUp(const std::string& message, const std::string& name) {
  std::string value;
  if (Velto::findHeaderValue(message, name, value) &&
      (value.empty() || value.find_first_of("\r\n") != std::string::npos)) {
    abort();
  }
}

}  // namespace

// The first byte picks the account (0 to 3); the text up to the first NUL is
// the destination and the header name, the rest the message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint32_t accId = data[0] % 4;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto split = rest.find('\0');
  const std::string first = rest.substr(0, split);
  const std::string message = split == std::string::npos ? rest : rest.substr(split + 1);
  resolve(first, accId);
  lookUp(message, first);
  return 0;
}
