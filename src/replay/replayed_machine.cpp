#include "replay/replayed_machine.h"

#include <utility>

#include "text/bytes.h"
#include "text/text_view.h"

namespace tarnel {

namespace {

constexpr uint32_t kExtendedBase = 0x80000000;
constexpr RegistryKey kProcessorKey = 0x51;
constexpr const char* kSpeedValueName = kSpeedValueNames[0];  // the name Windows writes
constexpr uint32_t kSpeedValueSize = 4;

}  // namespace

// --- the recorded processor --------------------------------------------------------

ReplayedCpuid::ReplayedCpuid(CpuidDump&& dump) : entries_(std::move(dump.entries)) {
  slots_.Reserve(entries_.Size());
  for (size_t i = 0; i < entries_.Size(); ++i) {
    const CpuidEntry& entry = entries_[i];
    if (!slots_.Empty() && slots_.Back().leaf == entry.leaf && slots_.Back().subLeaf == entry.subLeaf) {
      ++slots_.Back().count;
    } else {
      slots_.Append(Slot{entry.leaf, entry.subLeaf, static_cast<uint32_t>(i), 1, 0});
    }
  }
}

ReplayedCpuid::Slot* ReplayedCpuid::FindSlot(uint32_t leaf, uint32_t subLeaf) {
  size_t low = 0, high = slots_.Size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const Slot& slot = slots_[middle];
    if (ComesBefore(slot.leaf, slot.subLeaf, leaf, subLeaf)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < slots_.Size() && slots_[low].leaf == leaf && slots_[low].subLeaf == subLeaf) return &slots_[low];
  return nullptr;
}

void ReplayedCpuid::NoteAbsent(uint32_t leaf, uint32_t subLeaf) {
  if (leaf == kExtendedBase && subLeaf == 0) return;
  // Kept ascending: the place of the new key, found by halving (a walk of a
  // dump that announces 0xFFFF leaves may miss them all), unless it is there
  // already. Keys mostly come in ascending order, and then go at the end.
  size_t at = absent_.Size();
  if (at > 0 && !ComesBefore(absent_[at - 1].leaf, absent_[at - 1].subLeaf, leaf, subLeaf)) {
    size_t low = 0;
    while (low < at) {
      const size_t middle = low + (at - low) / 2;
      if (ComesBefore(absent_[middle].leaf, absent_[middle].subLeaf, leaf, subLeaf)) {
        low = middle + 1;
      } else {
        at = middle;
      }
    }
  }
  if (at < absent_.Size() && absent_[at].leaf == leaf && absent_[at].subLeaf == subLeaf) return;
  absent_.Append(CpuidKey{});
  for (size_t i = absent_.Size() - 1; i > at; --i) absent_[i] = absent_[i - 1];
  absent_[at] = CpuidKey{leaf, subLeaf};
}

CpuidRegisters ReplayedCpuid::Cpuid(uint32_t leaf, uint32_t subLeaf) {
  Slot* slot = FindSlot(leaf, subLeaf);
  if (slot == nullptr) {
    NoteAbsent(leaf, subLeaf);
    return CpuidRegisters{};
  }
  const uint32_t line = slot->executions < slot->count ? slot->executions : slot->count - 1;
  if (slot->executions < UINT32_MAX) ++slot->executions;
  return entries_[slot->first + line].registers;
}

// --- the registry of a replay ---------------------------------------------------

void GivenSpeedRegistry::RecordSpeed(int32_t mhz) {
  hasSpeed_ = true;
  speed_ = mhz;
}

RegistryStatus GivenSpeedRegistry::OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                                           RegistryKey* key) {
  if (!hasSpeed_ || root != kLocalMachineRoot || TextView(subKey) != kProcessorZeroKeyPath || options != 0 ||
      access != kKeyRead) {
    return kRegistryNotFound;
  }
  *key = kProcessorKey;
  return kRegistrySuccess;
}

RegistryStatus GivenSpeedRegistry::QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                              uint32_t* size) {
  if (key != kProcessorKey) return kInvalidHandle;
  if (TextView(valueName) != kSpeedValueName) return kRegistryNotFound;
  if (type != nullptr) *type = kRegDword;
  if (*size < kSpeedValueSize) {
    *size = kSpeedValueSize;
    return kRegistryMoreData;
  }
  StoreLittleEndian32(data, static_cast<uint32_t>(speed_));
  *size = kSpeedValueSize;
  return kRegistrySuccess;
}

RegistryStatus GivenSpeedRegistry::CloseKey(RegistryKey key) {
  return key == kProcessorKey ? kRegistrySuccess : kInvalidHandle;
}

}  // namespace tarnel
