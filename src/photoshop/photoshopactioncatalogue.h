#pragma once

#include "photoshopcommand.h"

// What the document must hold before a command can run; the bridge probes
// with "get_status" and refuses (sending nothing) when it does not.
enum class PhotoshopContextNeed {
    none,      // no probe at all
    document,  // an open document
    layer,     // an open document with an active layer
    textLayer, // an active layer that is a text layer
    selection, // an open document with a selection
};

PhotoshopContextNeed photoshopContextNeed(PhotoshopCommandCase kind);
