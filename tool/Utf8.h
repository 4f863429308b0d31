#pragma once
// The tool's text type and UTF-8 conversions live in the output layer, which
// the host shares.
#include "output/Utf8.h"
