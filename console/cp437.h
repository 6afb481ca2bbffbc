// Code page 437's table lives in base/, where the file names use it too.
#pragma once

#include "base/cp437.h"
