#ifndef VELTO_MASTERPROFILESETUP_H
#define VELTO_MASTERPROFILESETUP_H

#include <string>

namespace recon {
class UserAgentMasterProfile;
}

namespace Velto {

struct IniData;

// Fills the stack-wide profile at initialise: registration time, what this
// side supports and advertises (methods, body types, option tags, schemes,
// languages), no validation of incoming bodies, and the DNS settings
// (dnsServers as the user agent reads them, "/a, /b").
void setupMasterProfile(recon::UserAgentMasterProfile& profile, const IniData& settings,
                        const std::string& dnsServers);

}  // namespace Velto

#endif
