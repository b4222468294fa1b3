// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_PREFETCH_H_
#define VAZ_ENGINE_PREFETCH_H_

// Asks the memory for the cache line at address, to be read soon.
//
// GCC takes a function that does nothing but prefetch for one without
// effects and drops every call of it that it has not inlined first, so a
// helper such as "prefetch this record's texts" silently did nothing. The
// empty volatile statement is an effect it must keep, and it costs no
// instruction.
inline void PrefetchRead(const void* address) {
  __builtin_prefetch(address);
  asm volatile("");
}

#endif  // VAZ_ENGINE_PREFETCH_H_
