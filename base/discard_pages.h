// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_BASE_DISCARD_PAGES_H_
#define VAZ_BASE_DISCARD_PAGES_H_

#include <span>
#include <vector>

// Memory whose owner is done with it for good handed back to the system
// while the process runs on: the pages go back at once and a later read of
// them finds zeros. The system takes such pages back one by one on a single
// thread as the process ends; a holder that gives back hundreds of
// megabytes of them (a large base's texts) does it on several threads first,
// so that the end itself has almost nothing left to tear down.
//
// Only the whole pages that lie strictly inside a range go; the bytes of a
// page the range shares with other memory stay as they are. The caller
// vouches that nothing in those pages is ever read again and that nothing
// else lives in them: a range must be memory one owner alone holds (a
// mapping of its own, the storage of one live heap block) and keeps for the
// rest of the process. The memory itself stays the owner's: its addresses
// stay valid and are not handed out again, so giving them back never frees
// anything.

// Gives back the whole pages inside bytes.
void DiscardPages(std::span<char> bytes);

// The same for every range, the pages shared out over the pool's threads
// when there are enough of them to pay for it.
void DiscardPagesInParallel(const std::vector<std::span<char>>& ranges);

#endif  // VAZ_BASE_DISCARD_PAGES_H_
