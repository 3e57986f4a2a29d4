// Command handlers whose commands are not built yet: each does nothing and lets the runner go
// on. The handlers' own modules replace them one by one.
#include "CommandHandlers.h"

