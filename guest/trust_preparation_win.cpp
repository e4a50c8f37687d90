#include "guest/trust_preparation.h"

#include <atomic>
#include <memory>

#include "mail/certificate_trust.h"
#include "mail/openssl_api.h"
#include "runtime/thread_start.h"

namespace guest {
namespace {

std::atomic<bool> g_started{false};

// Thread routine taking over the caFile (an rt::Text made with new).
void prepareTrust(void* argument) {
  const std::unique_ptr<rt::Text> caFile(static_cast<rt::Text*>(argument));
  // Asked first, as before every use of the libraries: without them the
  // preparation would end the program.
  if (!mail::ossl::unavailableLibraries().empty()) return;
  mail::TrustSettings settings;
  settings.trustFile = *caFile;
  settings.rootBundle = mail::programRootBundle();
  mail::prepareTrustMaterial(settings);
}

}  // namespace

void startTrustPreparation(const rt::Text& caFile) {
  if (g_started.exchange(true)) return;
  auto* argument = new rt::Text(caFile);
  if (!rt::startBackgroundThread(prepareTrust, argument)) delete argument;
}

}  // namespace guest
