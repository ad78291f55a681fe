// The upper stack above pdl_limit and the saves of h that are still live.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace tav::pdl {

// Makes the len bytes at seg:off the newest upper-stack entry: they end just below pdl_limit,
// and the new length word goes under them. The caller has checked the room.
void push_entry(Machine& m, uint16_t seg, uint16_t off, uint16_t len);

// A save of h whose snapshot is still on the machine stack: the stack pointer of the snapshot
// and the 11 words from there up (the snapshot and the saving level's return address). A
// restore accepts only a state found here intact.
struct SavedState {
  uint16_t sp;
  uint16_t words[11];
};
// The live saves, outermost first, kept in the machine's upper-stack slot.
struct UpperSaves {
  static constexpr StateSlot kStateSlot = StateSlot::upper_saves;
  std::vector<SavedState> live;
};
// The live saves; null before the first save.
const std::vector<SavedState>* live_saves(const Machine& m);

}  // namespace tav::pdl
