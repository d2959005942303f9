// Every instruction family of the handler sets. The generated handler files
// include this header and instantiate handler<...> for their classes.
#pragma once

#include "cpu/handler.h"

#include "cpu/arith.h"
#include "cpu/bcd.h"
#include "cpu/bitfield.h"
#include "cpu/bits.h"
#include "cpu/branch.h"
#include "cpu/control.h"
#include "cpu/line0_020.h"
#include "cpu/logic.h"
#include "cpu/move.h"
#include "cpu/movem.h"
#include "cpu/muldiv.h"
#include "cpu/shift.h"
#include "cpu/srmove.h"
#include "fpu/handlers.h"
