#include "platform/simulated/simulated_machine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "text/bytes.h"

namespace tarnel {

namespace {
constexpr RegistryKey kSimulatedKey = 0x51;
constexpr ThreadHandle kSimulatedThread = 0xFFFFFFFE;  // like Win32's pseudo-handle
}  // namespace

uint32_t SimulatedMachine::CpuidCount(uint32_t leaf) const {
  std::lock_guard<SimulatedLock> lock(mutex_);
  uint32_t count = 0;
  for (const auto& [key, executions] : executions_) {
    if (key.first == leaf) count += executions;
  }
  return count;
}

uint32_t SimulatedMachine::CpuidTotal() const {
  std::lock_guard<SimulatedLock> lock(mutex_);
  return static_cast<uint32_t>(cpuidCalls.size());
}

void SimulatedMachine::ClearCounts() {
  std::lock_guard<SimulatedLock> lock(mutex_);
  executions_.clear();
  cpuidCalls.clear();
  idTests = acTests = timingLoops = frequencyQueries = counterReads = 0;
  registryOpens = registryOpenAttempts = registryCloses = priorityReads = 0;
  registryQueries.clear();
  prioritySets.clear();
  events.clear();
}

void SimulatedMachine::SetVendor(const char* vendor, uint32_t maxLevel) {
  char padded[12] = {};
  std::memcpy(padded, vendor, std::min<size_t>(std::strlen(vendor), sizeof padded));
  // The vendor string is EBX, EDX, ECX in that order.
  SetLeaf(0, maxLevel, LoadLittleEndian32(padded), LoadLittleEndian32(padded + 8), LoadLittleEndian32(padded + 4));
}

void SimulatedMachine::SetLeaf(uint32_t leaf, CpuidRegisters registers) { cpuid[leaf] = {registers}; }

void SimulatedMachine::SetLeaf(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  SetLeaf(leaf, CpuidRegisters{eax, ebx, ecx, edx});
}

void SimulatedMachine::SetSubLeaf(uint32_t leaf, uint32_t subLeaf, CpuidRegisters registers) {
  subLeaves[{leaf, subLeaf}] = {registers};
}

void SimulatedMachine::SetBrand(const char* brand48) {
  char bytes[48] = {};
  std::memcpy(bytes, brand48, std::min<size_t>(std::strlen(brand48), sizeof bytes));
  for (uint32_t i = 0; i < 3; ++i) {
    const char* chunk = bytes + 16 * i;
    SetLeaf(0x80000002 + i, LoadLittleEndian32(chunk), LoadLittleEndian32(chunk + 4), LoadLittleEndian32(chunk + 8),
            LoadLittleEndian32(chunk + 12));
  }
}

bool SimulatedMachine::IdBitChangeable() {
  std::lock_guard<SimulatedLock> lock(mutex_);
  ++idTests;
  return idBitChangeable;
}

bool SimulatedMachine::AcBitChangeable() {
  std::lock_guard<SimulatedLock> lock(mutex_);
  ++acTests;
  return acBitChangeable;
}

CpuidRegisters SimulatedMachine::Cpuid(uint32_t leaf, uint32_t subLeaf) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  cpuidCalls.push_back({leaf, subLeaf});
  const uint32_t execution = executions_[{leaf, subLeaf}]++;
  const std::vector<CpuidRegisters>* answers = nullptr;
  if (auto found = subLeaves.find({leaf, subLeaf}); found != subLeaves.end()) {
    answers = &found->second;
  } else if (auto everySubLeaf = cpuid.find(leaf); everySubLeaf != cpuid.end()) {
    answers = &everySubLeaf->second;
  }
  if (answers == nullptr || answers->empty()) return CpuidRegisters{};
  return (*answers)[std::min<size_t>(execution, answers->size() - 1)];
}

void SimulatedMachine::RunTimingLoop() {
  std::lock_guard<SimulatedLock> lock(mutex_);
  ++timingLoops;
}

bool SimulatedMachine::QueryCounterFrequency(uint64_t* countsPerSecond) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  ++frequencyQueries;
  events.emplace_back("frequency");
  if (!counterFrequency) return false;
  *countsPerSecond = *counterFrequency;
  return true;
}

uint64_t SimulatedMachine::NextCounter() {
  ++counterReads;
  if (!counterScript.empty()) {
    lastCounter_ = counterScript.front();
    counterScript.pop_front();
  } else {
    lastCounter_ += counterStep;
  }
  return lastCounter_;
}

uint64_t SimulatedMachine::QueryCounter() {
  std::lock_guard<SimulatedLock> lock(mutex_);
  return NextCounter();
}

CounterAndStamp SimulatedMachine::QueryCounterThenStamp() {
  std::lock_guard<SimulatedLock> lock(mutex_);
  CounterAndStamp reading;
  reading.counter = NextCounter();
  if (!stampScript.empty()) {
    lastStamp_ = stampScript.front();
    stampScript.pop_front();
  } else {
    lastStamp_ += stampStep;
  }
  reading.stamp = lastStamp_;
  return reading;
}

RegistryStatus SimulatedMachine::OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                                         RegistryKey* key) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  ++registryOpenAttempts;
  events.emplace_back("open");
  // Anything but the exact call the library should make finds no key, so a
  // wrong path or access mask shows up as a test failure.
  if (!registryKeyPresent || registryOpenAttempts <= failingOpens || root != kLocalMachineRoot || std::strcmp(subKey, kProcessorZeroKeyPath) != 0 ||
      options != 0 || access != kKeyRead) {
    return kRegistryNotFound;
  }
  ++registryOpens;
  ++openKeys_;
  *key = kSimulatedKey;
  return kRegistrySuccess;
}

RegistryStatus SimulatedMachine::QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                            uint32_t* size) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  events.push_back(std::string("query ") + valueName);
  if (key != kSimulatedKey || openKeys_ == 0) return kInvalidHandle;
  registryQueries.emplace_back(valueName);
  auto found = registryValues.find(valueName);
  if (found == registryValues.end()) return kRegistryNotFound;
  const RegistryValue& value = found->second;
  if (type != nullptr) *type = value.type;
  if (value.data.size() > *size) {
    *size = static_cast<uint32_t>(value.data.size());
    return kRegistryMoreData;
  }
  std::copy(value.data.begin(), value.data.end(), data);
  *size = static_cast<uint32_t>(value.data.size());
  return kRegistrySuccess;
}

RegistryStatus SimulatedMachine::CloseKey(RegistryKey key) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  events.emplace_back("close");
  if (key != kSimulatedKey || openKeys_ == 0) return kInvalidHandle;
  --openKeys_;
  ++registryCloses;
  return kRegistrySuccess;
}

ThreadHandle SimulatedMachine::CurrentThread() { return kSimulatedThread; }

int32_t SimulatedMachine::GetThreadPriority(ThreadHandle thread) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  ++priorityReads;
  if (thread != kSimulatedThread || priorityReadFails || failingPriorityReads.count(priorityReads) != 0) {
    events.emplace_back("get priority fails");
    return kPriorityErrorReturn;
  }
  events.emplace_back("get priority");
  return threadPriority;
}

bool SimulatedMachine::SetThreadPriority(ThreadHandle thread, int32_t priority) {
  std::lock_guard<SimulatedLock> lock(mutex_);
  events.push_back("set priority " + std::to_string(priority));
  if (thread != kSimulatedThread) return false;
  prioritySets.push_back(priority);
  threadPriority = priority;
  return true;
}

void SimulatedMachine::YieldThread() { std::this_thread::yield(); }

}  // namespace tarnel
