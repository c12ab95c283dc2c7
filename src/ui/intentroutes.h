#pragma once

#include "kelvopsdbus.h"

class AppModel;

// Shows the route's section; a non-empty prefilled prompt goes into the
// composer (chat section, focus requested) without being sent.
void applyIntentRoute(AppModel &model, const IntentRoute &route);
