#ifndef VELTO_INIDATA_H
#define VELTO_INIDATA_H

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "velto_settings.h"

namespace Velto {

// Settings of Module_Initialize. Filled by the host through the Ini_ setters,
// then owned by initialise, which resolves homeFolder and brandName in place
// and keeps a copy for the module's lifetime.
struct IniData {
  std::string homeFolder;    // existing directory or folder name; resolved at initialise
  std::string brandName;     // application name; cleaned at initialise
  std::string logFileName;   // set at initialise: cleaned brandName + ".log"
  uint8_t logLevelFile = 2;  // 0 most verbose .. 5 off
  uint8_t logLevelIde = 2;   // the lower of the two levels is in force
  bool tlsVerifyServer = true;
  bool copyStrings = false;  // event texts handed to the host as fresh copies
  bool singleCallMode = false;
  bool videoCallEnabled = true;
  bool autoAlert = true;  // incoming calls are alerted automatically
  bool alertEarlyMedia = false;
  bool shareUdpTransport = true;
  bool unregOnDestroy = true;
  bool recordStereo = false;
  bool useExternalRinger = false;  // the host plays the ring tone itself
  bool dmpOnUnhandledExc = true;
  bool useDnsSrv = true;
  bool transpForceIPv4 = false;
  bool aes128Sha32Enabled = false;
  bool vuMeterEnabled = false;
  uint16_t rtpStartPort = 0;  // kept and copied; nothing reads it
  std::set<std::string> dnsServers;
  // The first goes to the media library's initialisation, the other three to
  // its peer-connection factory; no exported setter fills them.
  std::array<void*, 4> platformHandles{};
};

}  // namespace Velto

#endif
