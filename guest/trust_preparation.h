// The trust material of the guest's sends (mail/certificate_trust.h: the
// ROOT snapshot, caFile, inc\cacert.pem) loaded ahead of the first send.
#pragma once
#include "runtime/text.h"

namespace guest {

// Starts loading the material for this caFile on a thread of the lowest
// priority and returns at once: from the main window's shown event, so that
// it is ready long before a guest has typed a message (a send that comes
// sooner waits for it). Nothing happens when the TLS libraries cannot be used
// (the send then says so). Once per process.
void startTrustPreparation(const rt::Text& caFile);

}  // namespace guest
