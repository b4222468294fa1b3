// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_BRAIN_MEMORY_H_
#define VAZ_ENGINE_BRAIN_MEMORY_H_

#include <span>
#include <vector>

class CBrain;

// The bulk of a loaded brain's memory, for a holder that keeps the brain
// to the end of the process and never reads it again to give back to the
// system (base/discard_pages.h): the blocks and mappings of its text arena
// (the base's texts) and the storage of its records array, room to grow
// included. Each range is memory the brain alone holds.
//
// A page of the records array that holds a field owning its text is left
// out: the owned block is reachable only through that field, and a leak
// checker that read zeros there would report it lost. So are the few pages
// where the array is cut into the threads' shares. The answer index's
// memory is not listed.
std::vector<std::span<char>> MemoryToGiveBack(CBrain& brain);

#endif  // VAZ_ENGINE_BRAIN_MEMORY_H_
