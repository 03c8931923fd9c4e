// The field tests replace the global allocation functions with ones that count what is
// live, fill every new block with a pattern, and can be told to refuse one large request.
#pragma once

#include <cstddef>

namespace allocation_probe {

// Blocks handed out and not yet given back, by every form of operator new.
long liveBlocks();
// Blocks handed out since the program started.
long blocksHandedOut();
// The next request for at least this many bytes fails (nullptr, or bad_alloc for the
// throwing forms); later requests succeed again.
void failNextRequestOfAtLeast(std::size_t bytes);
// Withdraws a failure that was asked for but never happened.
void clearFailure();

// Every byte of a new block holds this until the caller writes it.
constexpr unsigned char kFillByte = 0xA5;

}  // namespace allocation_probe
