#include "records.h"
// A record that knows the model: the arrow runs up.
#include "appmodel.h"
