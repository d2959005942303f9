// Constant tables of the instruction handlers.
#include "cpu/access.h"

const int byte_step_by_areg[8] = {1, 1, 1, 1, 1, 1, 1, 2};
const int quick_value_table[8] = {8, 1, 2, 3, 4, 5, 6, 7};
