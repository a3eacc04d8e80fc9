/*
 * Passes the connecting animation's on/off switch to the System singleton.
 */
#include "app/System.h"
#include "online/ApiEnvelope.h"

void ShowConnectingAnimation(bool on) { Singleton<System>::get()->ShowConnecting(on); }
