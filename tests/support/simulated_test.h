// A test fixture whose processor is a SimulatedMachine: the record is reset
// before and after every case, so each case sees a fresh process.
#pragma once

#include <gtest/gtest.h>

#include "platform/selectable.h"
#include "platform/simulated/simulated_machine.h"

namespace tarnel {

// Puts the record back into its state at load (all zero, maxLevel -1, not
// detected) and releases the one-time guard.
void ResetProcessorRecord();

class SimulatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessorRecord();
    UseMachine(machine);
  }
  void TearDown() override {
    UseRealMachine();
    ResetProcessorRecord();
  }

  SimulatedMachine machine;
};

}  // namespace tarnel
