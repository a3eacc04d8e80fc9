// The start-up handshake with the account service: returns only when the
// service opens its gate to this client; a closed gate, a refused client or
// any unexpected answer ends the game with its message.
#pragma once

void WelcomeAuthentication();
