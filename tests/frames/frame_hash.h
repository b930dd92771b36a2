// The frame fingerprint the runners print: the machine library's own, so
// the test runner and quillon-run --hash agree.
#pragma once

#include "video/framehash.h"
