#include "settings/guest_ini_sample.h"

namespace settings {
namespace {

const unsigned char kSample[] = {
#include "settings/guest_ini_sample.inc"
};

}  // namespace

const rt::Bytes& guestIniSample() {
  static const rt::Bytes bytes(kSample, kSample + sizeof kSample);
  return bytes;
}

SettingValues guestIniSampleValues() { return settingValuesOf(rt::IniReader(guestIniSample())); }

}  // namespace settings
