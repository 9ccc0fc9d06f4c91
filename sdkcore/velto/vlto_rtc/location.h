#ifndef VELTO_VLTO_RTC_LOCATION_H_
#define VELTO_VLTO_RTC_LOCATION_H_

namespace vlto_rtc {

// Where a post came from, kept with the message for diagnostics. Holds two
// texts that must live for the whole process (literals); never copies them.
class Location {
 public:
  Location();
  Location(const char* functionName, const char* fileLine);

  const char* functionName() const { return functionName_; }
  // "<source path>:<line>".
  const char* fileLine() const { return fileLine_; }

 private:
  const char* functionName_;
  const char* fileLine_;
};

}  // namespace vlto_rtc

#define VLTO_RTC_STRINGIFY_INNER(x) #x
#define VLTO_RTC_STRINGIFY(x) VLTO_RTC_STRINGIFY_INNER(x)

// The Location of the call site.
#define VLTO_FROM_HERE vlto_rtc::Location(__FUNCTION__, __FILE__ ":" VLTO_RTC_STRINGIFY(__LINE__))

#endif  // VELTO_VLTO_RTC_LOCATION_H_
