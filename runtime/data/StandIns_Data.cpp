#include "StandIns_Data.h"
