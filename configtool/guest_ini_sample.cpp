#include "configtool/guest_ini_sample.h"

namespace configtool {
namespace {

const unsigned char kSample[] = {
#include "configtool/guest_ini_sample.inc"
};

}  // namespace

const rt::Bytes& guestIniSample() {
  static const rt::Bytes bytes(kSample, kSample + sizeof kSample);
  return bytes;
}

}  // namespace configtool
