// Test fixtures on a SimulatedMachine.
//
// SimulatedTest gives a case its own simulated processor, for the tests that
// call the library's functions directly: Detect(machine), the naming and
// speed functions of a record.
//
// ExportsTest makes that machine the one the exports talk to, with the
// process state as it was at load before and after every case, for the tests
// of what holds per process: detection once on the first call of any export,
// the cached speed, overlapping first calls.
#pragma once

#include <gtest/gtest.h>

#include "interface/process_state.h"
#include "platform/selectable.h"
#include "platform/simulated/simulated_machine.h"

namespace tarnel {

class SimulatedTest : public ::testing::Test {
 protected:
  SimulatedMachine machine;
};

class ExportsTest : public SimulatedTest {
 protected:
  void SetUp() override {
    ForgetProcessState();
    UseMachine(machine.AsMachine());
  }
  void TearDown() override {
    UseRealMachine();
    ForgetProcessState();
  }
};

}  // namespace tarnel
