// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_MACHINE_MEMORY_H_
#define VAZ_BASE_MACHINE_MEMORY_H_

#include <cstddef>
#include <cstdint>

// The most memory this process can be given: the machine's physical memory,
// or less when the process's address-space or data limit is lower. What a
// load of a base may use at most unless the profile says otherwise.
uint64_t MachineMemoryBytes();

// Bytes of one page of memory, as the system maps and gives back memory.
size_t PageBytes();

#endif  // VAZ_BASE_MACHINE_MEMORY_H_
