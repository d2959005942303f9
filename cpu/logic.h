// (family header: filled in by its unit)
#pragma once

#include "cpu/access.h"
#include "cpu/flags.h"
